#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "platform/Exception.h"
#include "platform/plugin/PluginLibrary.h"
#include "server/engine/BrumkorInterface.h"

namespace jov {

// An engine call that returned a failing result code; the message is the engine's
// description of it (empty when it gave none).
JOV_DECLARE_EXCEPTION(EOleException, Exception);

// The server's one binding to the outside workflow engine. It creates the engine on first
// use, keeps it for the rest of the process, and turns the engine's error reports into
// exceptions: a failing result code raises EOleException, a last-error text left after a
// call raises a plain Exception with exactly that text. Nothing here catches.
//
// Text results come in two forms: returned, or written into the caller's variable, which
// keeps what the engine wrote even when the last-error check then raises.
class TBrumkorDllTalk {
 public:
  using WordBool = plugin::Bool16;
  using Engine = TPluginObject<IBrumkorObjectInterface>;
  // Makes the engine object; may raise (the next call then tries again). An empty object
  // means that there is no engine: every wrapper then gives its default.
  using EngineFactory = std::function<Engine()>;

  static TBrumkorDllTalk& GetInstance();
  // Test seam: the global binding drops the engine it holds and makes the next one with factory.
  static void SetEngineFactoryForTesting(EngineFactory factory);
  // The engine registered in the classes hive under the engine's class id.
  static Engine CreateRegisteredEngine();

  explicit TBrumkorDllTalk(EngineFactory factory = &TBrumkorDllTalk::CreateRegisteredEngine);
  TBrumkorDllTalk(const TBrumkorDllTalk&) = delete;
  TBrumkorDllTalk& operator=(const TBrumkorDllTalk&) = delete;

  bool Connect();
  void CheckLastError();

  void GetAssemblyVersion(QString& result);
  void NewProject(const QString& templateDataFileName, const QString& year, const QString& signature,
                  const QString& ssn, QString& projectFileId);
  void OpenProject(const QString& userDataFileName, const QString& templateDataFileName, const QString& year,
                   const QString& signature, QString& projectFileId);
  void HookOntoProject(const QString& projectFileName, QString& result);
  int CloseProject(const QString& projectFileId);
  WordBool IsProjectOpen(const QString& projectFileName, const QString& year);
  WordBool SaveDataToFile(const QString& projectFileId, const QString& userDataFileName);
  int LoadFile(const QString& projectFileId, const QString& userDataFileName, const QString& year);
  void SetCurrentYear(const QString& projectFileId, const QString& year);
  void GetCurrentYear(const QString& projectFileId, QString& year);
  void GetListOfYears(const QString& projectFileId, QString& result);
  void ReplaceCurrentYear(const QString& projectFileId, const QString& replaceWithYear);
  WordBool DeleteYear(const QString& projectFileId, const QString& year);
  void SetUsedFile(const QString& projectFileId, const QString& usedFile, const QString& typeOfFile);
  void GetUsedFile(const QString& projectFileId, const QString& typeOfFile, QString& usedFile);
  int BrowserClick(const QString& address, const QString& data);
  void GetXml(const QString& projectFileId, const QString& tempPath, const QString& browserId,
              QString& result);
  void GetCustomerName(const QString& projectFileId, QString& result);
  void GetCustomerSSN(const QString& projectFileId, QString& result);
  void GetCustomerClientId(const QString& projectFileId, QString& result);
  void SetCustomerName(const QString& projectFileId, const QString& customerName);
  void SetCustomerSSN(const QString& projectFileId, const QString& customerSSN);
  void SetCustomerClientId(const QString& projectFileId, const QString& customerClientId);
  void ChangeCustomerData(const QString& projectFileId);
  void GetUserSignature(const QString& projectFileId, QString& result);
  void GetTemplateName(const QString& projectFileId, QString& result);
  void SetTemplate(const QString& projectFileId, const QString& templateReference);
  void GetUserDataFileName(const QString& projectFileId, QString& result);
  void SetNodeCommandParam(const QString& projectFileId, const QString& nodeId, const QString& parameter);
  void SetNodeLinkedFile(const QString& projectFileId, const QString& nodeId, const QString& fileNameAndPath,
                         const QString& description, WordBool embedded, QString& fileId);
  void DeleteNodeLinkedFile(const QString& projectFileId, const QString& nodeId, const QString& fileId);
  void GetLastErrorMessage(QString& message);
  void GetNodeGroupName(const QString& projectFileId, const QString& nodeId, QString& result);

  // The same text results, returned.
  QString GetAssemblyVersion() { return Returned(&TBrumkorDllTalk::GetAssemblyVersion); }
  QString NewProject(const QString& templateDataFileName, const QString& year, const QString& signature,
                     const QString& ssn) {
    return Returned(&TBrumkorDllTalk::NewProject, templateDataFileName, year, signature, ssn);
  }
  QString OpenProject(const QString& userDataFileName, const QString& templateDataFileName,
                      const QString& year, const QString& signature) {
    return Returned(&TBrumkorDllTalk::OpenProject, userDataFileName, templateDataFileName, year, signature);
  }
  QString HookOntoProject(const QString& projectFileName) {
    return Returned(&TBrumkorDllTalk::HookOntoProject, projectFileName);
  }
  QString GetCurrentYear(const QString& id) { return Returned(&TBrumkorDllTalk::GetCurrentYear, id); }
  QString GetListOfYears(const QString& id) { return Returned(&TBrumkorDllTalk::GetListOfYears, id); }
  QString GetUsedFile(const QString& id, const QString& typeOfFile) {
    return Returned(&TBrumkorDllTalk::GetUsedFile, id, typeOfFile);
  }
  QString GetXml(const QString& id, const QString& tempPath, const QString& browserId) {
    return Returned(&TBrumkorDllTalk::GetXml, id, tempPath, browserId);
  }
  QString GetCustomerName(const QString& id) { return Returned(&TBrumkorDllTalk::GetCustomerName, id); }
  QString GetCustomerSSN(const QString& id) { return Returned(&TBrumkorDllTalk::GetCustomerSSN, id); }
  QString GetCustomerClientId(const QString& id) {
    return Returned(&TBrumkorDllTalk::GetCustomerClientId, id);
  }
  QString GetUserSignature(const QString& id) { return Returned(&TBrumkorDllTalk::GetUserSignature, id); }
  QString GetTemplateName(const QString& id) { return Returned(&TBrumkorDllTalk::GetTemplateName, id); }
  QString GetUserDataFileName(const QString& id) {
    return Returned(&TBrumkorDllTalk::GetUserDataFileName, id);
  }
  QString SetNodeLinkedFile(const QString& id, const QString& nodeId, const QString& fileNameAndPath,
                            const QString& description, WordBool embedded) {
    return Returned(&TBrumkorDllTalk::SetNodeLinkedFile, id, nodeId, fileNameAndPath, description, embedded);
  }
  QString GetLastErrorMessage() { return Returned(&TBrumkorDllTalk::GetLastErrorMessage); }
  QString GetNodeGroupName(const QString& id, const QString& nodeId) {
    return Returned(&TBrumkorDllTalk::GetNodeGroupName, id, nodeId);
  }

 private:
  template <class... Params, class... Args>
  QString Returned(void (TBrumkorDllTalk::*method)(Params...), Args&&... args) {
    QString result;
    (this->*method)(std::forward<Args>(args)..., result);
    return result;
  }

  // Runs one engine call: a failing result code raises; otherwise the last error is checked.
  template <class Call>
  void Invoke(Call&& call);
  template <class Call>
  void InvokeText(QString& result, Call&& call);
  [[noreturn]] void RaiseResult(plugin::Result result);

  EngineFactory factory_;
  Engine engine_;
};

}  // namespace jov
