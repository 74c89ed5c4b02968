/*
 * Puts the in-process engine behind one shared object that turns Qt strings into UTF-8 arguments
 * and engine failures into exceptions. GetInstance creates the object on first use, and the
 * factory makes the engine on the first call that needs it. Each call follows the same path:
 * Connect, the engine method, RaiseResult when the result code reports failure, then
 * CheckLastError, which throws when the engine left an error message even after success. When no
 * engine can be made, the calls return without reaching it: text results come back empty and the
 * others give a fixed default.
 */
#include "server/engine/BrumkorDllTalk.h"

#include <memory>
#include <string>

namespace jov {

namespace {

// Texts cross to the engine as UTF-8; the buffer lives until the end of the full
// expression that makes the call.
QByteArray U(const QString& text) { return text.toUtf8(); }

// A function-local static, so the holder exists before GetInstance or SetEngineFactoryForTesting
// first touches it.
std::unique_ptr<TBrumkorDllTalk>& GlobalInstance() {
  // Freed at process end: the engine is released and its library closed then.
  static std::unique_ptr<TBrumkorDllTalk> instance;
  return instance;
}

}  // namespace

TBrumkorDllTalk& TBrumkorDllTalk::GetInstance() {
  auto& instance = GlobalInstance();
  // Built only once with no arguments; every later call returns the same object until
  // SetEngineFactoryForTesting replaces it.
  if (!instance) instance = std::make_unique<TBrumkorDllTalk>();
  return *instance;
}

void TBrumkorDllTalk::SetEngineFactoryForTesting(EngineFactory factory) {
  // The old instance and its engine are destroyed here, so a reference taken from GetInstance
  // before this call must not be used afterwards.
  GlobalInstance() = std::make_unique<TBrumkorDllTalk>(std::move(factory));
}

TBrumkorDllTalk::Engine TBrumkorDllTalk::CreateRegisteredEngine() {
  // The engine is made as an in-process object from the fixed class and interface ids.
  return CreateInprocObject<IBrumkorObjectInterface>(QString::fromLatin1(kBrumkorClassId),
                                                     QString::fromLatin1(kBrumkorObjectInterfaceId));
}

TBrumkorDllTalk::TBrumkorDllTalk(EngineFactory factory) : factory_(std::move(factory)) {}

bool TBrumkorDllTalk::Connect() {
  // A failed creation leaves nothing held, so the next call tries again.
  if (!engine_ && factory_) engine_ = factory_();
  return static_cast<bool>(engine_);
}

// The message comes from the engine's GetErrorInfo, not from the result code. Callers reach this
// only after a call on engine_, so engine_ is set.
void TBrumkorDllTalk::RaiseResult(plugin::Result) {
  std::string description;
  engine_->GetErrorInfo(description);
  throw EOleException(QString::fromStdString(description));
}

// Invoke does not connect by itself and dereferences engine_, so each caller runs Connect first
// and returns its default when that fails.
template <class Call>
void TBrumkorDllTalk::Invoke(Call&& call) {
  const plugin::Result r = call(*engine_);
  if (plugin::Failed(r)) RaiseResult(r);
  CheckLastError();
}

template <class Call>
void TBrumkorDllTalk::InvokeText(QString& result, Call&& call) {
  // Cleared first, so the caller sees an empty text when there is no engine or when the call's
  // result reports failure.
  result.clear();
  if (!Connect()) return;
  std::string text;
  const plugin::Result r = call(*engine_, text);
  if (plugin::Failed(r)) RaiseResult(r);
  // Assigned before CheckLastError, so the text stays in result even when a later error message
  // raises.
  result = QString::fromStdString(text);
  CheckLastError();
}

// A call can succeed by its result code and still leave a message behind; a non-empty message
// becomes an Exception, while a failed result code becomes an EOleException.
void TBrumkorDllTalk::CheckLastError() {
  if (!Connect()) return;
  std::string text;
  const plugin::Result r = engine_->GetLastErrorMessage(text);
  if (plugin::Failed(r)) RaiseResult(r);
  if (!text.empty()) throw Exception(QString::fromStdString(text));
}

void TBrumkorDllTalk::GetAssemblyVersion(QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) { return e.GetAssemblyVersion(out); });
}

void TBrumkorDllTalk::NewProject(const QString& templateDataFileName, const QString& year,
                                 const QString& signature, const QString& ssn, QString& projectFileId) {
  InvokeText(projectFileId, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.NewProject(U(templateDataFileName).constData(), U(year).constData(), U(signature).constData(),
                        U(ssn).constData(), out);
  });
}

void TBrumkorDllTalk::OpenProject(const QString& userDataFileName, const QString& templateDataFileName,
                                  const QString& year, const QString& signature, QString& projectFileId) {
  InvokeText(projectFileId, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.OpenProject(U(userDataFileName).constData(), U(templateDataFileName).constData(),
                         U(year).constData(), U(signature).constData(), out);
  });
}

void TBrumkorDllTalk::HookOntoProject(const QString& projectFileName, QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.HookOntoProject(U(projectFileName).constData(), out);
  });
}

// The engine's value comes back unchanged; -1 stands only for "no engine".
int TBrumkorDllTalk::CloseProject(const QString& projectFileId) {
  if (!Connect()) return -1;
  std::int32_t result = -1;
  Invoke([&](IBrumkorObjectInterface& e) { return e.CloseProject(U(projectFileId).constData(), result); });
  return result;
}

TBrumkorDllTalk::WordBool TBrumkorDllTalk::IsProjectOpen(const QString& projectFileName,
                                                         const QString& year) {
  // kFalse16 is both the no-engine answer and the value the engine's answer overwrites.
  if (!Connect()) return plugin::kFalse16;
  WordBool result = plugin::kFalse16;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.IsProjectOpen(U(projectFileName).constData(), U(year).constData(), result);
  });
  return result;
}

TBrumkorDllTalk::WordBool TBrumkorDllTalk::SaveDataToFile(const QString& projectFileId,
                                                          const QString& userDataFileName) {
  if (!Connect()) return plugin::kFalse16;
  WordBool result = plugin::kFalse16;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.SaveDataToFile(U(projectFileId).constData(), U(userDataFileName).constData(), result);
  });
  return result;
}

int TBrumkorDllTalk::LoadFile(const QString& projectFileId, const QString& userDataFileName,
                              const QString& year) {
  // Returns 4 when no engine can be made, the same value result holds before the engine sets it.
  if (!Connect()) return 4;
  std::int32_t result = 4;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.LoadFile(U(projectFileId).constData(), U(userDataFileName).constData(), U(year).constData(),
                      result);
  });
  return result;
}

void TBrumkorDllTalk::SetCurrentYear(const QString& projectFileId, const QString& year) {
  // Setters return silently without an engine, so a caller cannot tell a skipped call from a
  // successful one.
  if (!Connect()) return;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.SetCurrentYear(U(projectFileId).constData(), U(year).constData());
  });
}

void TBrumkorDllTalk::GetCurrentYear(const QString& projectFileId, QString& year) {
  InvokeText(year, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetCurrentYear(U(projectFileId).constData(), out);
  });
}

void TBrumkorDllTalk::GetListOfYears(const QString& projectFileId, QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetListOfYears(U(projectFileId).constData(), out);
  });
}

void TBrumkorDllTalk::ReplaceCurrentYear(const QString& projectFileId, const QString& replaceWithYear) {
  if (!Connect()) return;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.ReplaceCurrentYear(U(projectFileId).constData(), U(replaceWithYear).constData());
  });
}

TBrumkorDllTalk::WordBool TBrumkorDllTalk::DeleteYear(const QString& projectFileId, const QString& year) {
  if (!Connect()) return plugin::kFalse16;
  WordBool result = plugin::kFalse16;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.DeleteYear(U(projectFileId).constData(), U(year).constData(), result);
  });
  return result;
}

void TBrumkorDllTalk::SetUsedFile(const QString& projectFileId, const QString& usedFile,
                                  const QString& typeOfFile) {
  if (!Connect()) return;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.SetUsedFile(U(projectFileId).constData(), U(usedFile).constData(), U(typeOfFile).constData());
  });
}

void TBrumkorDllTalk::GetUsedFile(const QString& projectFileId, const QString& typeOfFile,
                                  QString& usedFile) {
  InvokeText(usedFile, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetUsedFile(U(projectFileId).constData(), U(typeOfFile).constData(), out);
  });
}

// The address and data go to the engine as they are. StatusClick refreshes the project's other
// views only when this returns 0, and -1 also means no engine.
int TBrumkorDllTalk::BrowserClick(const QString& address, const QString& data) {
  if (!Connect()) return -1;
  std::int32_t result = -1;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.BrowserClick(U(address).constData(), U(data).constData(), result);
  });
  return result;
}

void TBrumkorDllTalk::GetXml(const QString& projectFileId, const QString& tempPath, const QString& browserId,
                             QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetXml(U(projectFileId).constData(), U(tempPath).constData(), U(browserId).constData(), out);
  });
}

void TBrumkorDllTalk::GetCustomerName(const QString& projectFileId, QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetCustomerName(U(projectFileId).constData(), out);
  });
}

void TBrumkorDllTalk::GetCustomerSSN(const QString& projectFileId, QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetCustomerSSN(U(projectFileId).constData(), out);
  });
}

void TBrumkorDllTalk::GetCustomerClientId(const QString& projectFileId, QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetCustomerClientId(U(projectFileId).constData(), out);
  });
}

void TBrumkorDllTalk::SetCustomerName(const QString& projectFileId, const QString& customerName) {
  if (!Connect()) return;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.SetCustomerName(U(projectFileId).constData(), U(customerName).constData());
  });
}

void TBrumkorDllTalk::SetCustomerSSN(const QString& projectFileId, const QString& customerSSN) {
  if (!Connect()) return;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.SetCustomerSSN(U(projectFileId).constData(), U(customerSSN).constData());
  });
}

void TBrumkorDllTalk::SetCustomerClientId(const QString& projectFileId, const QString& customerClientId) {
  if (!Connect()) return;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.SetCustomerClientId(U(projectFileId).constData(), U(customerClientId).constData());
  });
}

void TBrumkorDllTalk::ChangeCustomerData(const QString& projectFileId) {
  if (!Connect()) return;
  Invoke([&](IBrumkorObjectInterface& e) { return e.ChangeCustomerData(U(projectFileId).constData()); });
}

void TBrumkorDllTalk::GetUserSignature(const QString& projectFileId, QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetUserSignature(U(projectFileId).constData(), out);
  });
}

void TBrumkorDllTalk::GetTemplateName(const QString& projectFileId, QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetTemplateName(U(projectFileId).constData(), out);
  });
}

void TBrumkorDllTalk::SetTemplate(const QString& projectFileId, const QString& templateReference) {
  if (!Connect()) return;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.SetTemplate(U(projectFileId).constData(), U(templateReference).constData());
  });
}

void TBrumkorDllTalk::GetUserDataFileName(const QString& projectFileId, QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetUserDataFileName(U(projectFileId).constData(), out);
  });
}

void TBrumkorDllTalk::SetNodeCommandParam(const QString& projectFileId, const QString& nodeId,
                                          const QString& parameter) {
  if (!Connect()) return;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.SetNodeCommandParam(U(projectFileId).constData(), U(nodeId).constData(),
                                 U(parameter).constData());
  });
}

// The engine answers with the id of the linked file; it reaches the caller through fileId, which
// is empty when no engine is present.
void TBrumkorDllTalk::SetNodeLinkedFile(const QString& projectFileId, const QString& nodeId,
                                        const QString& fileNameAndPath, const QString& description,
                                        WordBool embedded, QString& fileId) {
  InvokeText(fileId, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.SetNodeLinkedFile(U(projectFileId).constData(), U(nodeId).constData(),
                               U(fileNameAndPath).constData(), U(description).constData(), embedded, out);
  });
}

void TBrumkorDllTalk::DeleteNodeLinkedFile(const QString& projectFileId, const QString& nodeId,
                                           const QString& fileId) {
  if (!Connect()) return;
  Invoke([&](IBrumkorObjectInterface& e) {
    return e.DeleteNodeLinkedFile(U(projectFileId).constData(), U(nodeId).constData(), U(fileId).constData());
  });
}

// Reads the same message CheckLastError tests, but hands it back instead of raising, and it skips
// CheckLastError afterwards. Only a failed result code raises here.
void TBrumkorDllTalk::GetLastErrorMessage(QString& message) {
  message.clear();
  if (!Connect()) return;
  std::string text;
  const plugin::Result r = engine_->GetLastErrorMessage(text);
  if (plugin::Failed(r)) RaiseResult(r);
  message = QString::fromStdString(text);
}

// Like the other text getters, an empty result means no engine or an empty answer; the two cannot
// be told apart here.
void TBrumkorDllTalk::GetNodeGroupName(const QString& projectFileId, const QString& nodeId, QString& result) {
  InvokeText(result, [&](IBrumkorObjectInterface& e, std::string& out) {
    return e.GetNodeGroupName(U(projectFileId).constData(), U(nodeId).constData(), out);
  });
}

}  // namespace jov
