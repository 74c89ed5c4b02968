#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <memory>
#include <variant>

#include "desktop/workflow/PageFetch.h"
#include "desktop/workflow/PloverkCommands.h"
#include "desktop/workflow/QuillonClient.h"
#include "shared/framework/EventObserver.h"
#include "shared/framework/JovDate.h"
#include "shared/framework/ValueObjects.h"

namespace jov {

using client::WordBool;

// The three texts of the customer dialog, in its order.
struct TWorkflowCompanyInfoRec {
  QString CompanyName;
  QString CompanySSN;
  QString ClientId;
};

// The dialogs the workflow manager opens. The program installs the real ones (desktop/forms);
// without them every question takes its safe answer (No, Cancel), as on a machine without a display.
class IWorkflowDialogs {
 public:
  virtual ~IWorkflowDialogs() = default;
  // The customer dialog; true on OK with the edited record.
  virtual bool EditCompanyInfo(TWorkflowCompanyInfoRec& record) = 0;
  // The file-connection question; true for "Yes, continue".
  virtual bool ShowFileConnectionMissing() = 0;
  // An open-file dialog; empty when cancelled.
  virtual QString OpenFileName() = 0;
  // The "Attach external file" dialog for a picked file; true when confirmed.
  virtual bool AttachExternalFile(const QString& fileName, QString& description, bool& asLink) = 0;
  // True while a modal dialog of the program is open (the main window is disabled).
  virtual bool MainWindowDisabled() = 0;
};

// The desktop's one link to the workflow server: checked operations that raise the server's kept
// message, the server's six events, and the project observers that spread project events to the
// views. One instance per process (Init); tests may install their own with SetInstanceForTesting.
class TWorkflowManager {
 public:
  enum ProjectEventKind : int {
    kProjectChanged = 0,
    kExecuteCommand = 1,
    kUserDataFileName = 2,
    kProjectBusy = 3,
    kMatchRightBrowser = 4,
  };

  // A command from the page that names no program.
  class TExecuteCommandData {
   public:
    TExecuteCommandData(QString application, QString projectFileId, QString nodeId, QString command,
                        QString parameter, WordBool handled)
        : Application(std::move(application)),
          ProjectFileId(std::move(projectFileId)),
          NodeId(std::move(nodeId)),
          Command(std::move(command)),
          Parameter(std::move(parameter)),
          Handled(handled) {}
    QString Application;
    QString ProjectFileId;
    QString NodeId;
    QString Command;
    QString Parameter;
    WordBool Handled;
  };

  // Which view owns a browser id: the view whose id it is sets Matched.
  class TMatchRightBrowser {
   public:
    explicit TMatchRightBrowser(QString browserId) : BrowserId(std::move(browserId)) {}
    QString BrowserId;
    bool Matched = false;
  };

  // The parameter object of a project event, by kind: none (0), the command data (1), a string
  // holder (2), a Boolean holder (3), the browser match (4).
  using ProjectEventParam = std::variant<std::monostate, TExecuteCommandData*, TStringObject*,
                                         TBooleanObject*, TMatchRightBrowser*>;
  using TProjectObserver = TEventObserver<const QString&, int, ProjectEventParam>;
  using ProjectSubscription = TProjectObserver::TSubscription;

  static inline const QString kMinimumServerVersion = QStringLiteral("1.4");

  // Creates the singleton, hooks the events and connects; swallows every failure (Connected
  // stays false). A second Init replaces the first instance.
  static void Init(const QString& AppId, QDBusConnection connection = QDBusConnection::sessionBus());
  // Raises "TWorkflowManager.GetInstance called before TWorkflowManager.Init" without one.
  static TWorkflowManager& GetInstance();
  static bool HasInstance();
  // Frees the singleton (disconnecting from the server), as at program end.
  static void Finalize();
  // Installs an instance (a fake in tests); returns the previous one.
  static std::unique_ptr<TWorkflowManager> SetInstanceForTesting(std::unique_ptr<TWorkflowManager> instance);

  // A manager without a client connects to nothing and reports Connected false.
  TWorkflowManager(QString AppId, std::unique_ptr<client::TWFApplicationClient> applicationCom);
  virtual ~TWorkflowManager();
  TWorkflowManager(const TWorkflowManager&) = delete;
  TWorkflowManager& operator=(const TWorkflowManager&) = delete;

  // Connects the client (Init does this); raises on failure and then stays not Connected.
  void Connect();
  const QString& AppId() const { return appId_; }
  bool Connected() const { return connected_; }
  client::TWFApplicationClient* ApplicationCom() const { return applicationCom_.get(); }
  TPloverkCommands& Commands() { return *commands_; }
  IWorkflowDialogs* Dialogs() const { return dialogs_.get(); }
  void SetDialogs(std::shared_ptr<IWorkflowDialogs> dialogs) { dialogs_ = std::move(dialogs); }

  // Server operations; each raises the server's kept message when it reports a failure.
  virtual QString GetServerVersion();
  virtual bool IsWorkflowAvailable(bool ShowErrors);
  // Period goes in and receives the project's active year; returns the project id.
  virtual QString OpenProject(const QString& FileName, const QString& Signature, QString& Period);
  virtual QString NewProject(const QString& TemplateFile, const QString& Period, const QString& Signature,
                             const QString& SSN);
  virtual void CloseProject(const QString& ProjectId);
  virtual void SaveDataToFile(const QString& ProjectId, const QString& FileName, bool Notify);
  virtual void SetCustomerData(const QString& ProjectId, const QString& CompanyName, const QString& SSN,
                               const QString& ClientId);
  virtual void EditCompanyInfo(const QString& ProjectId);
  virtual QString BuildUserDataFileName(const QString& ProjectId, const QString& Suffix);
  virtual void SetCurrentYear(const QString& ProjectId, const QString& Period, bool Notify);
  virtual void GetCurrentYear(const QString& ProjectId, TDateTime& FirstDay, TDateTime& LastDay);
  virtual void ReplaceCurrentYear(const QString& ProjectId, const QString& Period, bool Notify);
  virtual void GetListOfYears(const QString& ProjectId, QStringList& List);
  virtual bool DeleteYear(const QString& ProjectId, const QString& Period);
  virtual QString GetUsedFile(const QString& ProjectId, const QString& ProgramKey);
  virtual void SetUsedFile(const QString& ProjectId, const QString& ProgramKey, const QString& FileName);
  virtual QString GetHtmlFile(const QString& ProjectId, const QString& BrowserId);
  virtual QString GetHtmlFileEx(const QString& ProjectId, const QString& BrowserId, int PrintSettings);
  // The page fetched without a wait (a refresh): the answer comes as the fetch's signal. Raises when
  // there is no server to ask.
  virtual PageFetch* GetHtmlFileLater(const QString& ProjectId, const QString& BrowserId, QObject* parent);
  virtual QString GetExternalDocumentsSnapshot(const QString& ProjectId);
  virtual void SetExternalDocumentsSnapshot(const QString& ProjectId, const QString& FileName);
  // What the observers answer to kind 3; nobody in this program answers, so false.
  virtual bool IsProjectBusy(const QString& ProjectId);
  // The customer's identity number and name as the server keeps them (checked).
  virtual QString GetCustomerSSN(const QString& ProjectId);
  virtual QString GetCustomerName(const QString& ProjectId);
  virtual void SetNodeCommandParam(const QString& ProjectId, const QString& NodeId, const QString& Parameter);
  // The online updates with the running server's version as the installed one: the automatic check
  // (Manual false) or the Update command. True when the updater was started and the program is
  // ending.
  virtual bool CheckForWorkflowUpdate(bool PreserveSettings, bool Manual);

  // Kind 0 for the project: its views reload.
  void NotifyProjectChanged(const QString& ProjectId);
  void RefreshProject(const QString& ProjectId) { NotifyProjectChanged(ProjectId); }
  void NotifyProject(const QString& ProjectId, int Kind, ProjectEventParam Param = {});

  static QString DatesToPeriod(TDateTime FirstDay, TDateTime LastDay);
  static void PeriodToDates(const QString& Period, TDateTime& FirstDay, TDateTime& LastDay);

  // The subscription ends the registration when it goes; the same method of the same object is
  // registered once.
  template <class T>
  [[nodiscard]] ProjectSubscription AddProjectObserver(T* object, void (T::*method)(const QString&, int,
                                                                                    ProjectEventParam)) {
    return projectObserver_.Add(object, method);
  }
  [[nodiscard]] ProjectSubscription AddProjectObserver(TProjectObserver::THandler handler) {
    return projectObserver_.Add(std::move(handler));
  }
  template <class T>
  void RemoveProjectObserver(T* object, void (T::*method)(const QString&, int, ProjectEventParam)) {
    projectObserver_.Remove(object, method);
  }

  // The server's events (hooked by Init).
  void ExecuteCommandEvent(const QString& Application, const QString& projectFileId, const QString& NodeId,
                           const QString& Command, const QString& Parameter, WordBool& Handled);
  void RefreshEvent(const QString& projectFileId);
  void IsApplicationRunningEvent(const QString& Application, WordBool& IsRunning);
  void RequestingUserDataFilenameEvent(const QString& projectFileId, QString& result);
  void OkToExecuteCommand(const QString& BrowserId, const QString& ProgramName, const QString& projectFileId,
                          WordBool& IsOK);
  void AddFileEvent(const QString& BrowserId, const QString& ProjectId, WordBool& Handled, QString& FileName,
                    QString& FileDescription, WordBool& AsLink, WordBool& FileAdded);

  void TraceStart(const QString& EventName, const QString& Details) const;
  void TraceEnd(const QString& EventName, const QString& Details) const;

 protected:
  // The client, connecting first; raises when there is none.
  client::TWFApplicationClient& Client();
  // Tells the user once that the server has gone.
  virtual void ServerLost();

 private:
  QString appId_;
  TProjectObserver projectObserver_;
  std::unique_ptr<client::TWFApplicationClient> applicationCom_;
  std::unique_ptr<TPloverkCommands> commands_;
  std::shared_ptr<IWorkflowDialogs> dialogs_;
  bool connected_ = false;
  bool lostShown_ = false;
};

// Raises the server's kept message when it has one (connected managers only).
void CheckServerError();
// Takes the server's kept message without raising: empty when none was kept, without a connected
// manager, or when the server cannot be asked.
QString TakeServerMessage();
// Takes the server's kept message and shows it once the event that runs has answered and no call of
// this program waits on the server (the caller of such a call takes what its call kept). A server
// without a display tells with a refresh that names no project that it kept a message after the call
// had answered. One take waits at a time.
void TellServerMessageLater();

// Runs the page commands the program knows itself (kind 1 of the window's own project).
void ExecuteBuiltInCommand(const QString& ProjectId, TWorkflowManager::TExecuteCommandData& Data);
// Opens the file connected to a workflow node, on a numbered copy when the command asks.
void ExecuteAssociatedToFile(TWorkflowManager::TExecuteCommandData& Data);

// Installs a manager for as long as it lives (tests); the previous one comes back afterwards.
class ScopedWorkflowManager {
 public:
  explicit ScopedWorkflowManager(std::unique_ptr<TWorkflowManager> manager)
      : previous_(TWorkflowManager::SetInstanceForTesting(std::move(manager))) {}
  ~ScopedWorkflowManager() { TWorkflowManager::SetInstanceForTesting(std::move(previous_)); }
  ScopedWorkflowManager(const ScopedWorkflowManager&) = delete;
  ScopedWorkflowManager& operator=(const ScopedWorkflowManager&) = delete;

 private:
  std::unique_ptr<TWorkflowManager> previous_;
};

}  // namespace jov
