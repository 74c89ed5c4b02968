/*
 * Links the program to the workflow server over D-Bus. TWFApplicationClient asks the server's
 * factory for an application object, exports an EventsSink at a fresh path and passes that path to
 * Advise. It then sends each method as a call to the unique name of the server that answered.
 * Events reach the sink, which checks their sender and hands them to InvokeEvent as a list whose
 * by-reference entries handlers may change. A service watcher marks the server lost when it leaves
 * the bus. CoWFWebBrowser makes page objects through the same factory; each is released when its
 * proxy is destroyed.
 */
#include "desktop/workflow/QuillonClient.h"

#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>

#include "desktop/workflow/WorkflowTexts.h"
#include "platform/debuglog/DebugLog.h"
#include "server/contract/QuillonContract.h"
#include "server/contract/WFApplicationComEventsSink.h"

namespace jov::client {

namespace {

// Any nonzero int stays nonzero, and the callers compare the result with 0, never with 1.
WordBool WordOf(const QVariant& v) { return static_cast<WordBool>(v.toInt()); }

QVariant VariantOf(WordBool value) { return QVariant::fromValue(static_cast<int>(value)); }

// The counter only grows within a run, so the first sink path ends in Sink1, the next in Sink2. A
// reconnect never reuses a path the bus may still route to an old sink.
QString NextSinkPath() {
  static int counter = 0;
  return QStringLiteral("/se/tessdallexfors/Ploverk/Sink%1").arg(++counter);
}

// The error raised for any call after the server left. It carries the bus's no-reply name and the
// server-stopped text.
automation::EAutomationError ServerLostError() {
  return automation::EAutomationError(QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                      msg::ServerStopped());
}

// Asks a server's factory for an object of a class: the object's path, and in server the unique
// name of the server that answered. Raises the bus error.
QString CallFactory(const QDBusConnection& connection, const QString& service, const QString& method,
                    const QString& progId, QString& server) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(service, quillon::kFactoryPath, quillon::kFactoryInterface, method);
  call.setArguments({progId});
  // Blocks until the factory answers or the call fails.
  const QDBusMessage reply = automation::CallBlocking(connection, call);
  if (reply.type() == QDBusMessage::ErrorMessage)
    throw automation::EAutomationError(reply.errorName(), reply.errorMessage());
  // A reply's sender is the unique bus name of the process that answered, not the well-known name
  // asked for. Later calls go to that one process.
  server = reply.service();
  // A reply without an object path gives an empty path, which every caller treats as a failure.
  return qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
}

// Gives an object back to the server's factory without waiting for the answer.
void SendRelease(const QDBusConnection& connection, const QString& server, const QString& path) {
  QDBusMessage release = QDBusMessage::createMethodCall(
      server, quillon::kFactoryPath, quillon::kFactoryInterface, QStringLiteral("Release"));
  release.setArguments({QVariant::fromValue(QDBusObjectPath(path))});
  // No reply is awaited, so a failed release goes unreported.
  connection.send(release);
}

}  // namespace

// Turns the server's event calls into InvokeEvent and answers only the server the component
// advised: events open files and start programs, so no other program on the bus may drive them.
class EventsSink : public TWFApplicationComEventsSink, protected QDBusContext {
  // Q_OBJECT lets QtDBus find the call's context through the class's own cast.
  Q_OBJECT
 public:
  // The client owns the sink through sink_, so owner_ outlives every dispatch.
  explicit EventsSink(TWFApplicationClient& owner) : owner_(owner) {}

  bool OnExecuteCommand(const QString& Application, const QString& projectFileId, const QString& NodeId,
                        const QString& Command, const QString& Parameter, bool Handled) override {
    // Entries follow the event's parameter order. Handled, at index 5, may be changed by the
    // handler and is read back.
    QVariantList p{Application, projectFileId, NodeId, Command, Parameter, VariantOf(ToWordBool(Handled))};
    // On a refused or failed dispatch the value passed in is returned unchanged.
    if (!Dispatch(201, p)) return Handled;
    return WordOf(p.value(5)) != 0;
  }
  void OnRefresh(const QString& projectFileId) override {
    QVariantList p{projectFileId};
    Dispatch(202, p);
  }
  bool OnIsApplicationRunning(const QString& Application, bool IsRunning) override {
    QVariantList p{Application, VariantOf(ToWordBool(IsRunning))};
    if (!Dispatch(203, p)) return IsRunning;
    return WordOf(p.value(1)) != 0;
  }
  QString OnRequestingUserDataFilename(const QString& projectFileId) override {
    // The second entry is the [out] file name, filled by InvokeEvent.
    QVariantList p{projectFileId, QString()};
    if (!Dispatch(204, p)) return {};
    return p.value(1).toString();
  }
  bool OnOkToExecuteCommand(const QString& BrowserId, const QString& ProgramName,
                            const QString& projectFileId, bool IsOK) override {
    QVariantList p{BrowserId, ProgramName, projectFileId, VariantOf(ToWordBool(IsOK))};
    if (!Dispatch(205, p)) return IsOK;
    return WordOf(p.value(3)) != 0;
  }
  bool OnAddFile(const QString& BrowserId, const QString& ProjectId, bool Handled, QString& FileName,
                 QString& FileDescription, bool& AsLink, bool& FileAdded) override {
    // Seven entries: browser, project, Handled, file name, description, AsLink and FileAdded.
    QVariantList p{BrowserId,
                   ProjectId,
                   VariantOf(ToWordBool(Handled)),
                   FileName,
                   FileDescription,
                   VariantOf(ToWordBool(AsLink)),
                   VariantOf(ToWordBool(FileAdded))};
    // The by-reference outputs are overwritten only after a successful dispatch; otherwise the
    // caller's values stay.
    if (!Dispatch(206, p)) return Handled;
    FileName = p.value(3).toString();
    FileDescription = p.value(4).toString();
    AsLink = WordOf(p.value(5)) != 0;
    FileAdded = WordOf(p.value(6)) != 0;
    return WordOf(p.value(2)) != 0;
  }

 private:
  // False when the call was refused or failed; the error reply is then already set.
  bool Dispatch(int dispId, QVariantList& params) {
    // A direct call, not from the bus, skips the sender check.
    if (calledFromDBus()) {
      const QString sender = message().service();
      // Only the unique name recorded when the factory answered may send events. A message without
      // a sender is refused too.
      if (sender.isEmpty() || sender != owner_.ServerName()) {
        OutputDebugString(QStringLiteral("Ploverk: event %1 from %2 refused: not the advised server")
                              .arg(dispId)
                              .arg(sender));
        // An error reply set through QDBusContext replaces the normal reply, so the return value
        // the caller sends back is then ignored.
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the advised server may send events."));
        return false;
      }
    }
    try {
      owner_.InvokeEvent(dispId, params);
      return true;
    } catch (const std::exception& e) {
      // A handler's failure fails the server's call, as a failed sink.
      if (calledFromDBus()) sendErrorReply(QDBusError::Failed, QString::fromUtf8(e.what()));
      // A direct caller sees only false, with no error reply.
      return false;
    }
  }

  TWFApplicationClient& owner_;
};

// QDBusConnection is a shared handle, so the move keeps the same bus link.
TWFApplicationClient::TWFApplicationClient(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

// Unadvise and Release go out without waiting, as Disconnect notes.
TWFApplicationClient::~TWFApplicationClient() { Disconnect(); }

QString TWFApplicationClient::FactoryCall(const QString& method, QString& server) {
  // Always the well-known name; the answering process's unique name comes back in server.
  return CallFactory(connection_, quillon::kBusName, method, quillon::kApplicationProgId, server);
}

void TWFApplicationClient::Connect() {
  // Does not look at lost_: a direct Connect after the server left reconnects, and ConnectOnce
  // clears lost_.
  if (IsConnected()) return;
  // A bus that is not reachable at all is reported with the not-installed text.
  if (!connection_.isConnected())
    throw automation::EAutomationError(QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
                                       msg::WorkflowNotInstalled());
  try {
    ConnectOnce();
  } catch (const automation::EAutomationError& e) {
    // A server that was ending when it was asked never answers; asked again, the bus starts a
    // new one.
    static const QStringList kGone = {QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                      QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                      QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")};
    // Any other error passes through unchanged.
    if (!kGone.contains(e.Name())) throw;
    OutputDebugString(
        QStringLiteral("Ploverk: the workflow server ended while connecting (%1); once more").arg(e.Name()));
    // One retry only; its error is not caught here.
    ConnectOnce();
  }
}

void TWFApplicationClient::ConnectOnce() {
  QString server;
  QString path;
  switch (ConnectKind) {
    case ConnectionKind::RunningInstance:
      path = FactoryCall(QStringLiteral("GetActiveObject"), server);
      break;
    case ConnectionKind::NewInstance:
      path = FactoryCall(QStringLiteral("CreateObject"), server);
      break;
    // Any failure of GetActiveObject, not just the lack of a running server, falls through to
    // CreateObject.
    case ConnectionKind::RunningOrNew:
      try {
        path = FactoryCall(QStringLiteral("GetActiveObject"), server);
      } catch (const automation::EAutomationError&) {
        path = FactoryCall(QStringLiteral("CreateObject"), server);
      }
      break;
  }
  // Both are needed: every later call is addressed by unique name and object path.
  if (path.isEmpty() || server.isEmpty())
    throw automation::EAutomationError(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                       QStringLiteral("TWFApplicationCom.Connect: no object"));

  server_ = server;
  objectPath_ = path;
  // Cleared only once a factory has answered, so a failed reconnect leaves a lost client lost.
  lost_ = false;
  // Watch before advising, so that a server that dies from here on is noticed.
  watcher_ = std::make_unique<QDBusServiceWatcher>(server_, connection_,
                                                   QDBusServiceWatcher::WatchForUnregistration);
  // Unique bus names are not reused within a bus session, so this signal can only mean this server
  // left.
  connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] { ServerGone(); });
  try {
    sink_ = std::make_unique<EventsSink>(*this);
    // A fresh path for each connect.
    sinkPath_ = NextSinkPath();
    if (!sink_->Export(connection_, sinkPath_))
      throw automation::EAutomationError(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                         QStringLiteral("TWFApplicationCom.Connect: cannot export the sink"));
    const QVariantList reply =
        automation::CallMethod(connection_, server_, objectPath_, quillon::kApplicationInterface,
                               QStringLiteral("Advise"), {QVariant::fromValue(QDBusObjectPath(sinkPath_))});
    // A missing cookie reads as 0, which Disconnect takes to mean no Unadvise is needed.
    cookie_ = reply.value(0).toUInt();
  } catch (...) {
    // Everything set up since the factory answered is undone before the error goes on to the
    // caller.
    Disconnect();
    throw;
  }
}

void TWFApplicationClient::Disconnect() {
  if (!IsConnected()) return;
  // Copies are kept because Forget clears objectPath_ and cookie_, and the messages below still
  // need them.
  const QString server = server_;
  const QString path = objectPath_;
  const quint32 cookie = cookie_;
  Forget();
  // Not waited for: this runs from destructors, which must not run the event loop, and a server
  // that hangs must not hold up the program's end. The two go in order on this connection, and
  // the server gives everything back by itself when the connection leaves.
  if (cookie != 0) {
    // Unadvise is sent only when Advise returned a nonzero cookie.
    QDBusMessage unadvise = QDBusMessage::createMethodCall(server, path, quillon::kApplicationInterface,
                                                           QStringLiteral("Unadvise"));
    unadvise.setArguments({cookie});
    connection_.send(unadvise);
  }
  // The object is released even when Advise never succeeded.
  SendRelease(connection_, server, path);
}

void TWFApplicationClient::Forget() {
  // The watcher goes first, so a server leaving from now on no longer reaches ServerGone.
  watcher_.reset();
  // Unexported before the sink is destroyed, so the bus stops routing events to it.
  if (sink_) sink_->Unexport();
  sink_.reset();
  objectPath_.clear();
  cookie_ = 0;
}

void TWFApplicationClient::ServerGone() {
  // Extra signals after a disconnect are ignored.
  if (!IsConnected()) return;
  OutputDebugString(QStringLiteral("Ploverk: the workflow server %1 left the bus").arg(server_));
  lost_ = true;
  // The watcher that called this is deleted from the event loop, not under its own signal.
  watcher_.release()->deleteLater();
  Forget();
  // Queued: listeners run after ServerGone returns, never inside the watcher's signal.
  QMetaObject::invokeMethod(
      this, [this] { emit ServerLost(); }, Qt::QueuedConnection);
}

void TWFApplicationClient::NeedConnection() {
  // Once lost, calls do not reconnect; only an explicit Connect does.
  if (lost_) throw ServerLostError();
  // The first call connects on demand.
  if (!IsConnected()) Connect();
  if (!IsConnected())
    throw automation::EAutomationError(
        QStringLiteral("org.freedesktop.DBus.Error.Failed"),
        QStringLiteral("DefaultInterface is NULL. Component is not connected to Server."));
}

// NeedConnection's errors raise here. Errors of the call itself arrive later in the pending call.
QDBusPendingCall TWFApplicationClient::CallLater(const QString& method, const QVariantList& args) {
  NeedConnection();
  QDBusMessage call =
      QDBusMessage::createMethodCall(server_, objectPath_, quillon::kApplicationInterface, method);
  call.setArguments(args);
  return connection_.asyncCall(call, automation::kCallTimeoutMs);
}

QVariantList TWFApplicationClient::Call(const QString& method, const QVariantList& args) {
  NeedConnection();
  // Addressed to the server's unique name: a server that has gone is never started anew by a call.
  try {
    // A blocking call with the timeout and error mapping of automation::CallMethod.
    return automation::CallMethod(connection_, server_, objectPath_, quillon::kApplicationInterface, method,
                                  args);
  } catch (const automation::EAutomationError&) {
    // When the watcher has marked the server lost by the time the call fails, the caller gets the
    // server-stopped error instead of the bus's own.
    if (lost_) throw ServerLostError();
    throw;
  }
}

void TWFApplicationClient::InvokeEvent(int DispID, QVariantList& Params) {
  // value() returns an empty QVariant past the end, so a short list gives empty texts and zero
  // words instead of a crash.
  auto str = [&](int i) { return Params.value(i).toString(); };
  // Each by-reference Boolean travels as a 16-bit value the handler may change.
  auto word = [&](int i) { return WordOf(Params.value(i)); };
  switch (DispID) {
    case 201: {
      // Without a handler, Params stay as they came, and the sink returns the values passed in.
      if (!OnExecuteCommand) return;
      WordBool handled = word(5);
      OnExecuteCommand(this, str(0), str(1), str(2), str(3), str(4), handled);
      // Written back into the same slot, where the sink reads it after Dispatch.
      Params[5] = VariantOf(handled);
      return;
    }
    case 202:
      if (OnRefresh) OnRefresh(this, str(0));
      return;
    case 203: {
      if (!OnIsApplicationRunning) return;
      WordBool running = word(1);
      OnIsApplicationRunning(this, str(0), running);
      Params[1] = VariantOf(running);
      return;
    }
    case 204: {
      if (!OnRequestingUserDataFilename) return;
      QString result;  // an [out] text starts empty whatever came in
      OnRequestingUserDataFilename(this, str(0), result);
      Params[1] = result;
      return;
    }
    case 205: {
      if (!OnOkToExecuteCommand) return;
      WordBool ok = word(3);
      OnOkToExecuteCommand(this, str(0), str(1), str(2), ok);
      Params[3] = VariantOf(ok);
      return;
    }
    case 206: {
      if (!OnAddFile) return;
      WordBool handled = word(2);
      // File name and description are [out] texts: they start empty, whatever the server sent.
      QString fileName;
      QString description;
      WordBool asLink = word(5);
      WordBool added = word(6);
      OnAddFile(this, str(0), str(1), handled, fileName, description, asLink, added);
      Params[2] = VariantOf(handled);
      Params[3] = fileName;
      Params[4] = description;
      Params[5] = VariantOf(asLink);
      Params[6] = VariantOf(added);
      return;
    }
    default:
      return;
  }
}

// Each wrapper below is one blocking Call. Results are read with value(i), so a reply shorter than
// expected gives an empty text, false or 0 instead of an error.
void TWFApplicationClient::SetCurrentYear(const QString& projectFileId, const QString& year) {
  Call(QStringLiteral("SetCurrentYear"), {projectFileId, year});
}
QString TWFApplicationClient::GetCurrentYear(const QString& projectFileId) {
  return Call(QStringLiteral("GetCurrentYear"), {projectFileId}).value(0).toString();
}
QString TWFApplicationClient::OpenProject(const QString& projectFileName, const QString& templateFileName,
                                          QString& year, const QString& signature) {
  const QVariantList r =
      Call(QStringLiteral("OpenProject"), {projectFileName, templateFileName, year, signature});
  // year is in and out: the second reply value replaces what was sent.
  year = r.value(1).toString();
  return r.value(0).toString();
}
WordBool TWFApplicationClient::SaveDataToFile(const QString& projectFileId, const QString& userDataFileName) {
  return ToWordBool(
      Call(QStringLiteral("SaveDataToFile"), {projectFileId, userDataFileName}).value(0).toBool());
}
QString TWFApplicationClient::NewProject(const QString& templateFileName, const QString& year,
                                         const QString& signature, const QString& SSN) {
  return Call(QStringLiteral("NewProject"), {templateFileName, year, signature, SSN}).value(0).toString();
}
int TWFApplicationClient::CloseProject(const QString& projectFileId) {
  return Call(QStringLiteral("CloseProject"), {projectFileId}).value(0).toInt();
}
QString TWFApplicationClient::GetListOfYears(const QString& projectFileId) {
  return Call(QStringLiteral("GetListOfYears"), {projectFileId}).value(0).toString();
}
WordBool TWFApplicationClient::DeleteYear(const QString& projectFileId, const QString& year) {
  return ToWordBool(Call(QStringLiteral("DeleteYear"), {projectFileId, year}).value(0).toBool());
}
void TWFApplicationClient::SetUsedFile(const QString& projectFileId, const QString& usedFile,
                                       const QString& typeOfFile) {
  Call(QStringLiteral("SetUsedFile"), {projectFileId, usedFile, typeOfFile});
}
QString TWFApplicationClient::GetUsedFile(const QString& projectFileId, const QString& typeOfFile) {
  return Call(QStringLiteral("GetUsedFile"), {projectFileId, typeOfFile}).value(0).toString();
}
QString TWFApplicationClient::GetCustomerName(const QString& projectFileId) {
  return Call(QStringLiteral("GetCustomerName"), {projectFileId}).value(0).toString();
}
QString TWFApplicationClient::GetCustomerSSN(const QString& projectFileId) {
  return Call(QStringLiteral("GetCustomerSSN"), {projectFileId}).value(0).toString();
}
void TWFApplicationClient::SetCustomerName(const QString& projectFileId, const QString& customerName) {
  Call(QStringLiteral("SetCustomerName"), {projectFileId, customerName});
}
void TWFApplicationClient::SetCustomerSSN(const QString& projectFileId, const QString& customerSSN) {
  Call(QStringLiteral("SetCustomerSSN"), {projectFileId, customerSSN});
}
QString TWFApplicationClient::GetHtmlFile(const QString& projectFileId, const QString& BrowserId,
                                          WordBool forPrintOut) {
  // The WordBool travels as a plain bool; any nonzero value becomes true.
  return Call(QStringLiteral("GetHtmlFile"), {projectFileId, BrowserId, forPrintOut != 0})
      .value(0)
      .toString();
}
void TWFApplicationClient::SetNodeCommandParam(const QString& projectFileId, const QString& NodeId,
                                               const QString& Parameter) {
  Call(QStringLiteral("SetNodeCommandParam"), {projectFileId, NodeId, Parameter});
}
void TWFApplicationClient::ReplaceCurrentYear(const QString& projectFileId, const QString& replaceWithYear) {
  Call(QStringLiteral("ReplaceCurrentYear"), {projectFileId, replaceWithYear});
}
QString TWFApplicationClient::GetServerVersion() {
  return Call(QStringLiteral("GetServerVersion"), {}).value(0).toString();
}
WordBool TWFApplicationClient::GetLastException(QString& ErrorMsg) {
  // Cleared before the call, so a Call that raises leaves ErrorMsg empty.
  ErrorMsg.clear();
  const QVariantList r = Call(QStringLiteral("GetLastException"), {});
  // The first value says whether an exception was kept; the second is its message.
  ErrorMsg = r.value(1).toString();
  return ToWordBool(r.value(0).toBool());
}
void TWFApplicationClient::SetExternalDocumentsSnapshot(const QString& projectFileId,
                                                        const QString& docFileName) {
  Call(QStringLiteral("SetExternalDocumentsSnapshot"), {projectFileId, docFileName});
}
QString TWFApplicationClient::GetExternalDocumentsSnapshot(const QString& projectFileId) {
  return Call(QStringLiteral("GetExternalDocumentsSnapshot"), {projectFileId}).value(0).toString();
}
QString TWFApplicationClient::GetHtmlFileEx(const QString& projectFileId, const QString& BrowserId,
                                            WordBool forPrintOut, int printSettings) {
  return Call(QStringLiteral("GetHtmlFileEx"), {projectFileId, BrowserId, forPrintOut != 0, printSettings})
      .value(0)
      .toString();
}
void TWFApplicationClient::SetCustomerClientId(const QString& projectFileId,
                                               const QString& customerClientId) {
  Call(QStringLiteral("SetCustomerClientId"), {projectFileId, customerClientId});
}
QString TWFApplicationClient::GetCustomerClientId(const QString& projectFileId) {
  return Call(QStringLiteral("GetCustomerClientId"), {projectFileId}).value(0).toString();
}
QDBusPendingCall TWFApplicationClient::GetHtmlFileLater(const QString& projectFileId,
                                                        const QString& BrowserId) {
  // The asynchronous form always asks for the screen page, never the printout.
  return CallLater(QStringLiteral("GetHtmlFile"), {projectFileId, BrowserId, false});
}
QDBusPendingCall TWFApplicationClient::GetLastExceptionLater() {
  return CallLater(QStringLiteral("GetLastException"), {});
}

// ---- page objects

namespace {

// One page object of the server, given back when its holder lets go.
class WFWebBrowserProxy final : public IWFWebBrowser {
 public:
  // Holds its own connection handle and the answering server's unique name, so it does not depend
  // on the client that created it.
  WFWebBrowserProxy(QDBusConnection connection, QString server, QString path)
      : connection_(std::move(connection)), server_(std::move(server)), path_(std::move(path)) {}
  // The release is sent without waiting for a reply.
  ~WFWebBrowserProxy() override {
    // Not waited for: a destructor must not run the event loop.
    SendRelease(connection_, server_, path_);
  }

  void OnClickStatusCheckbox(const QString& address, const QString& Parameter1,
                             const QString& Parameter2) override {
    Call("OnClickStatusCheckbox", {address, Parameter1, Parameter2});
  }
  void OnClickCommand(const QString& address) override { Call("OnClickCommand", {address}); }
  void OnClickLink(const QString& address) override { Call("OnClickLink", {address}); }
  void OnChangeNotes(const QString& address, const QString& data) override {
    Call("OnChangeNotes", {address, data});
  }
  void OnClickStatusRadioButton(const QString& address, const QString& Parameter1,
                                const QString& Parameter2) override {
    Call("OnClickStatusRadioButton", {address, Parameter1, Parameter2});
  }
  WordBool OnAddFile(const QString& address) override { return Bool("OnAddFile", {address}); }
  WordBool OnShowFile(const QString& address) override { return Bool("OnShowFile", {address}); }
  void OnExpandNode(const QString& address, WordBool expanded) override {
    Call("OnExpandNode", {address, expanded != 0});
  }
  WordBool OnDeleteFile(const QString& address) override { return Bool("OnDeleteFile", {address}); }

 private:
  // Calls go straight to the page object's server. They do not pass through the client's lost
  // check, so a gone server shows up as the bus error.
  QVariantList Call(const char* method, const QVariantList& args) {
    return automation::CallMethod(connection_, server_, path_, quillon::kWebBrowserInterface,
                                  QString::fromLatin1(method), args);
  }
  WordBool Bool(const char* method, const QVariantList& args) {
    return ToWordBool(Call(method, args).value(0).toBool());
  }

  QDBusConnection connection_;
  QString server_;
  QString path_;
};

}  // namespace

std::unique_ptr<IWFWebBrowser> CoWFWebBrowser::Create(const TWFApplicationClient* attachedTo) {
  // Attached to a client: a lost server raises at once, before any factory call.
  if (attachedTo != nullptr) {
    if (attachedTo->IsServerLost()) throw ServerLostError();
    // Connected: the page object comes from the same server process as the application object.
    if (attachedTo->IsConnected()) return Create(attachedTo->Connection(), attachedTo->ServerName());
    // Not connected yet: the well-known name is asked, and whichever server answers it is used.
    return Create(attachedTo->Connection(), quillon::kBusName);
  }
  // No client given: the session bus is used.
  return Create(QDBusConnection::sessionBus(), quillon::kBusName);
}

std::unique_ptr<IWFWebBrowser> CoWFWebBrowser::Create(const QDBusConnection& connection,
                                                      const QString& server) {
  QString answering;
  const QString path =
      CallFactory(connection, server, QStringLiteral("CreateObject"), quillon::kWebBrowserProgId, answering);
  // The empty path that CallFactory returns for a reply without a path is turned into an error
  // here.
  if (path.isEmpty())
    throw automation::EAutomationError(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                       QStringLiteral("CoWFWebBrowser.Create: no object"));
  return std::make_unique<WFWebBrowserProxy>(connection, answering, path);
}

}  // namespace jov::client

#include "QuillonClient.moc"
