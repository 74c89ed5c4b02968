#pragma once

#include <QCoroTask>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <list>
#include <map>
#include <vector>

#include "platform/files/TempFileGuard.h"
#include "server/com/AutomationServer.h"
#include "server/com/CallEvents.h"
#include "server/com/CommandQueue.h"
#include "server/com/DeferredReply.h"
#include "server/com/NodePage.h"
#include "server/com/ProjectFiles.h"
#include "server/com/ProtectedFiles.h"
#include "server/com/StateChanges.h"
#include "server/storage/TemplateSaver.h"
#include "shared/framework/MessageRoute.h"
#include "shared/templates/TemplateMetadataCache.h"

namespace jov {

class TBrumkorDllTalk;

// The server's application object: every method of the automation interface runs inside one
// frame that logs its start and end, keeps a failure's message for GetLastException and reports
// success to the caller. A call that changes a project's state says so; its outermost frame then
// refreshes every opening of that state once, whether the call ended well or not.
class TWFApplicationCom : public QObject, public IAutomationObject, protected QDBusContext {
  Q_OBJECT
 public:
  TWFApplicationCom();
  ~TWFApplicationCom() override;

  void Initialize(TAutomationServer& server, const QString& path) override;
  const QString& Path() const { return path_; }

  // One reply of a sink to an event.
  struct SinkReply {
    QString client;
    QVariantList values;  // the return value and every by-reference argument, in order
  };
  // Asks the advised sinks one event in turn, in the order they were advised, until stop says so.
  // A sink that answers with an error counts as not handled and the event goes on to the others; one
  // whose object or method is missing is unadvised, and one whose client left the bus drops that
  // client's sinks and references. The call suspends while a sink is asked; other programs' sinks
  // share the call's one wait (its events' deadline), the caller's own is waited for as long as the
  // caller waits. A sink whose answer is still out when its wait ends is passed over until its
  // client answers an event within the wait again. Each sink is looked up again after every answer.
  // Without call events the call is the server's own.
  QCoro::Task<QList<SinkReply>> CallSinks(CallEvents call, QString event, QVariantList args,
                                          std::function<bool(const SinkReply&)> stop = {});
  // Sends an event that every sink gets to all of them at once and waits for them together, within
  // the call's wait as in CallSinks; the replies come in the order the sinks were advised. A refresh
  // still reaches a passed-over client, one at a time, merged with the refreshes waiting for it.
  QCoro::Task<QList<SinkReply>> CallAllSinks(CallEvents call, QString event, QVariantList args);
  // The same for one event sent once with each argument list, all in one wait: each sink gets them
  // in the order given. The replies per argument list.
  QCoro::Task<QList<QList<SinkReply>>> CallAllSinks(CallEvents call, QString event,
                                                    QList<QVariantList> argLists);
  // The events of a new call of the client (empty: the server's own).
  static CallEvents NewCallEvents(const QString& caller);
  // The events of a call that raised none.
  static QCoro::Task<> NoEvents();

  using TCommandObj = jov::TCommandObj;
  using TProjectFile = jov::TProjectFile;

  // The project files this object holds open.
  const TProjectList& Projects() const { return projects_; }
  // The project file ids this object gave out and that are not closed yet.
  const TOpenings& Openings() const { return openings_; }
  // The file of the workflow template with that name in the common template folders; empty when
  // the setting is empty or no template matches.
  QString FindTemplateFileName(const QString& Name);
  // Extracts the template's "Data.xml" into a new temp file (the caller's to delete) and gives the
  // template's name. On failure nothing is left in the temp folder.
  static void ExtractTemplateData(const QString& TemplateFileName, QString& Name, QString& DataFile);
  // The description of the installed template with that name; empty when none is found. Template
  // files are opened again only once they changed.
  QString FindTemplateDescription(const QString& Name);

  // For the page object; failures raise to the caller.
  // Raises the kept message for an id that is closed or was never given by this object.
  void RequireOpening(const QString& projectFileId) const;
  // Runs a page object's call that changes projects as one call: the changes it reports with
  // StateChanged refresh every opening of them once when it ends, also when it fails after them.
  // The refresh is handed to refresh before a failure goes on.
  void CollectChanges(const std::function<void()>& body, const CallEvents& call, QCoro::Task<>& refresh);
  // The call that runs changed the project's state, which other openings may share: they are
  // refreshed when its outermost frame ends (at once outside every frame); the opening itself too
  // unless its page shows the change already.
  void StateChanged(const QString& projectFileId,
                    TStateChanges::Refresh refresh = TStateChanges::Refresh::Every);
  // What a client that attaches a file to a page node answered: handled, and the file if it gave one.
  struct TAddedFile {
    bool handled = false;
    QString fileName;
    QString description;
    bool asLink = false;
    bool fileAdded = false;
  };
  // Links the file a client's AddFile answer gave to the page node, in the project found again by
  // id; true when the request was handled.
  bool AddFile(const TAddedFile& added, const QString& ProjectFileId, const QString& NodeId);
  // Opens the project's document with that file id; false for an unknown project or no document.
  bool OpenExternalDocument(const QString& ProjectFileId, const QString& FileId);
  // Drops the node's link in the engine and the project's document with that file id; true when
  // the project is known.
  bool DeleteLinkedFile(const QString& ProjectFileId, const QString& NodeId, const QString& FileId);

  // The dialogs of template saving; the program's own unless a test replaced them (not owned).
  void SetTemplateSaveUi(ITemplateSaveUi* ui) { templateSaveUi_ = ui; }

  // The six events: a refresh and the user data file name go to every sink at once, the others ask
  // the sinks in turn until their stop rule applies. Each suspends its call, never the server.
  QCoro::Task<> DoExecuteCommand(QString Application, QString ProjectFileId, QString NodeId, QString Command,
                                 QString Parameters, CallEvents call = {});
  // Also refreshes the other openings of the project, which share its state, in the same event.
  QCoro::Task<> DoRefresh(QString ProjectFileId, CallEvents call = {});
  QCoro::Task<bool> DoIsApplicationRunning(QString Application, CallEvents call = {});
  QCoro::Task<QString> DoRequestingUserDataFilename(QString ProjectFileId, CallEvents call = {});
  QCoro::Task<bool> OkToExecuteCommand(QString BrowserId, QString ProgramName, QString ProjectFileId,
                                       CallEvents call = {});
  // Every value of the answer starts defined, so that no sink at all reads as "nothing added".
  QCoro::Task<TAddedFile> DoAddFile(QString BrowserId, QString ProjectId, CallEvents call = {});

  // A page command: delivered at once when its program runs (or it names none), else the program is
  // started and the command waits in the queue. A program that cannot be started raises.
  QCoro::Task<> ExecuteCommand(QString Application, QString ProjectFileId, QString NodeId, QString Command,
                               QString Parameters, CallEvents call = {});
  void AddCommandInQueue(const QString& Application, const QString& ProjectFileId, const QString& NodeId,
                         const QString& Command, const QString& Parameters);
  // One pass over the waiting commands: delivers at most one, to a program that reports running.
  // Done stays true only when the queue is empty afterwards; the pass answers it.
  QCoro::Task<bool> ApplicationIdle(bool Done);
  const TCommandQueue& CommandQueue() const { return queue_; }
  // Waiting commands are polled this often (a busy loop would hold a processor core).
  static constexpr int kQueuePollMs = 250;

  // Shows a failure of the queue's delivery to the user (the server's message box).
  void SetShowMessage(std::function<void(const QString&)> show) { showMessage_ = std::move(show); }

  // How long one event waits for the sinks of other clients than the caller, all together: the
  // setting "EventWaitSeconds" of the common settings' section "Server", else 5 s.
  static int EventWaitMs();
  static constexpr int kDefaultEventWaitSeconds = 5;

  // The connection point. Advise answers at once; a path that turns out not to serve the events
  // interface on the caller's connection is dropped afterwards, with a message kept for the caller.
  // A client that has the most sinks allowed is refused (cookie 0) with a kept message.
  uint Advise(const QDBusObjectPath& sinkPath);
  void Unadvise(uint cookie);

  // Automation interface.
  QString GetAssemblyVersion();
  int BrowserClick(const QString& address, const QString& data);
  int LoadFile(const QString& projectFileId, const QString& userDataFileName, const QString& year);
  void SetCurrentYear(const QString& projectFileId, const QString& year);
  QString GetCurrentYear(const QString& projectFileId);
  QString OpenProject(const QString& projectFileName, const QString& templateFileName, const QString& year,
                      const QString& signature, QString& yearOut);
  bool SaveDataToFile(const QString& projectFileId, const QString& userDataFileName);
  QString NewProject(const QString& templateFileName, const QString& year, const QString& signature,
                     const QString& SSN);
  QString HookOntoProject(const QString& projectFileName);
  int CloseProject(const QString& projectFileId);
  bool IsProjectOpen(const QString& projectFileName, const QString& year);
  QString GetListOfYears(const QString& projectFileId);
  bool DeleteYear(const QString& projectFileId, const QString& year);
  void SetUsedFile(const QString& projectFileId, const QString& usedFile, const QString& typeOfFile);
  QString GetUsedFile(const QString& projectFileId, const QString& typeOfFile);
  QString GetXml(const QString& projectFileId, const QString& tempPath, const QString& BrowserId);
  QString GetCustomerName(const QString& projectFileId);
  QString GetCustomerSSN(const QString& projectFileId);
  void ChangeCustomerData(const QString& projectFileId);
  QString GetUserSignature(const QString& projectFileId);
  QString GetTemplateName(const QString& projectFileId);
  QString GetUserDataFileName(const QString& projectFileId);
  void SetCustomerName(const QString& projectFileId, const QString& customerName);
  void SetCustomerSSN(const QString& projectFileId, const QString& customerSSN);
  QString GetHtmlFile(const QString& projectFileId, const QString& BrowserId, bool forPrintOut);
  void SetNodeCommandParam(const QString& projectFileId, const QString& NodeId, const QString& Parameter);
  QString LoadTemplate(const QString& templateFileName);
  QString SaveTemplate(const QString& XmlFilename, const QString& OldTemplateFileName, bool SaveAs,
                       bool IsMaster);
  void ReplaceCurrentYear(const QString& projectFileId, const QString& replaceWithYear);
  QString GetServerVersion();
  bool GetLastException(QString& ErrorMsg);
  QString SetNodeLinkedFile(const QString& projectFileId, const QString& NodeId,
                            const QString& fileNameAndPath, const QString& description, bool embedded);
  void DeleteNodeLinkedFile(const QString& projectFileId, const QString& NodeId, const QString& fileId);
  void SetExternalDocumentsSnapshot(const QString& projectFileId, const QString& docFileName);
  QString GetExternalDocumentsSnapshot(const QString& projectFileId);
  QString GetHtmlFileEx(const QString& projectFileId, const QString& BrowserId, bool forPrintOut,
                        int printSettings);
  void SetCustomerClientId(const QString& projectFileId, const QString& customerClientId);
  QString GetCustomerClientId(const QString& projectFileId);

  // The message kept for a client (the empty name stands for calls from inside the process).
  QString KeptMessage(const QString& client) const { return kept_.value(client); }
  // A client that left: its kept message, its pages, its template copies and its openings go.
  void ForgetClient(const QString& client);
  // Keeps a message for the client, replacing any earlier one.
  void KeepMessage(const QString& client, const QString& text) {
    kept_.insert(client, text);
    ++keptCount_[client];
  }
  // Where the late messages of an action that a call of the client started go: kept for the client,
  // who then hears a refresh. Ends with this object.
  MessageRoute::Road LateMessageRoad(const QString& client);

  // The text a BOOL takes in log lines: 0 or -1.
  static QString BoolText(bool value) { return value ? QStringLiteral("-1") : QStringLiteral("0"); }

 protected:
  // The frame of every method: start line, body, exception line and kept message, end line.
  void Frame(const QString& label, const QString& startText, const std::function<void()>& body,
             const std::function<QString()>& endText);
  // The frame of a call of another client or of the server itself (empty caller), for calls that
  // continue after a suspension: the refresh of its changes, for the caller to await.
  QCoro::Task<> FrameCall(const QString& caller, const CallEvents& call, const QString& label,
                          const QString& startText, const std::function<void()>& body,
                          const std::function<QString()>& endText);
  // The frame of the three methods that answer a failure with an error instead of a kept message.
  void UnframedOrError(const std::function<void()>& body);
  // The method's return value and out arguments, for a reply that waits for the call's events.
  template <typename R, typename... Outs>
  R Answer(R result, const Outs&... outs) {
    return later_.Answer(result, outs...);
  }
  QString Caller() const;
  // Raises the kept message for a temp file that could not be made.
  [[noreturn]] static void RaiseNoTempFile();
  // A getter the engine answers for one project, framed with the id and the result in the log.
  QString ForwardedGetter(const QString& label, const QString& projectFileId,
                          void (TBrumkorDllTalk::*get)(const QString&, QString&));
  // Thrown by a body that ends early without a result and without a failure: the frame then
  // writes no end line.
  struct TQuietReturn {};
  static void StepLine(const QString& label, const QString& text);

 private:
  // SetNodeLinkedFile's frame, for a path a client gave (it must be absolute) or for a name the
  // project's documents hold that is no path: an embedded file's bare name, which the engine only
  // shows, or the empty name of a web address.
  enum class LinkedName { ClientPath, DocumentName };
  // Asks the client's sink whether it serves the events, without waiting for the answer.
  void CheckSink(const QString& client, const QString& sinkPath, uint cookie);
  QString LinkNodeFile(const QString& projectFileId, const QString& NodeId, const QString& name,
                       LinkedName kind, const QString& description, bool embedded);
  // The customer setters: the value must fit into the project file's metadata beside the values
  // that get does not read, then set gives it to the engine.
  using CustomerGetter = QString (TBrumkorDllTalk::*)(const QString&);
  using CustomerSetter = void (TBrumkorDllTalk::*)(const QString&, const QString&);
  void SetCustomerValue(const QString& label, const QString& valueName, const QString& projectFileId,
                        const QString& value, CustomerGetter get, CustomerSetter set);
  // Refreshes the openings of each changed project that is still open, all in one event.
  QCoro::Task<> RefreshChanged(const TStateChanges::Changed& changed, const CallEvents& call);
  // Keeps a message that arrived after the client's call had answered, and sends the client's sinks
  // a refresh that names no project, without waiting for them: the client asks for the message
  // then. A client that left hears nothing and gets nothing kept.
  void KeepLateMessage(const QString& client, const QString& text);
  std::vector<TStateChanges*> changeScopes_;  // the frames open now, innermost last

  TAutomationServer* server_ = nullptr;
  QString path_;
  QHash<QString, QString> kept_;       // kept message per calling client
  QHash<QString, quint64> keptCount_;  // messages kept so far per client: tells a new one from an old

  TProjectList projects_;
  TOpenings openings_;
  // Makes the engine's new id an opening of the calling client, and the record's id too (a project
  // file's, or a new project's without a file). When it cannot be one, the engine closes it and the
  // id is cleared.
  void AddOpening(QString& projectFileId, TProjectFile* record);
  // True when the client of the call that runs made the opening, or the call comes from inside the
  // process.
  bool OpenedByCaller(const QString& projectFileId) const;
  // Ends the opening in the records: its file's lock count goes down, and the record with it
  // when it was the file's last opening. The engine is not asked.
  void EndOpening(const QString& projectFileId);
  // SaveDataToFile once its record is there: the engine's save, the file written and locked, the
  // opening made the file's. The engine's answer.
  bool SaveOpening(const QString& projectFileId, const QString& key, bool created);
  // True when an opening other than this one, of any application object, works on its state.
  bool StateShared(const QString& projectFileId) const;
  // The record of a project file that this or another application object of the server holds open.
  struct TOpenRecord {
    TProjectFile* record = nullptr;
    bool own = false;
  };
  TOpenRecord FindOpenRecord(const QString& projectFileName) const;
  // The project files and working files of every application object of the server: no path the
  // server writes for a client may be one of them.
  ProtectedFiles HeldFiles() const;
  // What the guard saw of the held files, kept from one write to the next.
  mutable SeenHeldFiles seenFiles_;
  // The application objects of the server, this one first.
  QList<const TWFApplicationCom*> ServerObjects() const;
  // The page file of a browser id for the client, taken as its own: the id's own name unless
  // another client's page carries that id, which would be written over and deleted with that
  // client; then a name of this client's own.
  QString PageFileFor(const QString& caller, const QString& folder, const QString& BrowserId,
                      bool forPrintOut);
  // The id and the ids of the project's other openings after it.
  QStringList WithOtherOpenings(const QString& ProjectFileId) const;
  // Refreshes the openings as one event.
  QCoro::Task<> RefreshOpenings(QStringList ids, CallEvents call);
  // The page made once the user data file name is known: the sinks are asked that first.
  QCoro::Task<QString> MakePage(QString caller, QString projectFileId, QString BrowserId, bool forPrintOut,
                                int printSettings);
  TLaterReplies later_{*this};
  // Temp files handed to the engine or a client that another program may read after the call: they
  // go with their project's record, those of no project with this object.
  void KeepTempFile(const QString& projectFileId, const QString& path);
  QStringList tempFiles_;
  // The pages written per client: they hold the client's data and go with the client.
  QHash<QString, QSet<QString>> pageFiles_;
  // The template data copies handed to each client: the client may read them until it leaves.
  std::map<QString, std::list<TempFileGuard>> templateCopies_;
  TemplateMetadataCache templates_;
  nodepage::StyleSheetCache styleSheets_;

  void PollQueue();
  QCoro::Task<> RunQueuePass();
  TCommandQueue queue_;
  QTimer queueTimer_;
  bool inQueuePass_ = false;
  QString lastQueueFailure_;  // shown once; again only after a pass without a failure
  std::function<void(const QString&)> showMessage_;
  ITemplateSaveUi* templateSaveUi_ = nullptr;
};

}  // namespace jov
