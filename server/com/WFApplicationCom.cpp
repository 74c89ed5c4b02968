#include "server/com/WFApplicationCom.h"

#include <QFile>

#include <cxxabi.h>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <memory>
#include <optional>
#include <typeinfo>

#include "platform/debuglog/DebugLog.h"
#include "server/com/NoDisplay.h"
#include "server/com/ServerVersions.h"
#include "server/com/TrayForm.h"
#include "server/contract/QuillonContract.h"
#include "server/engine/BrumkorDllTalk.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/ResourceStrings.h"
#include "wfapplicationcomadaptor.h"

namespace jov {
namespace {

QString DemangledName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(type.name());
}

}  // namespace

TWFApplicationCom::TWFApplicationCom() {
  new IWFApplicationComAdaptor(this);  // owned by this object
  queueTimer_.setInterval(kQueuePollMs);
  connect(&queueTimer_, &QTimer::timeout, this, &TWFApplicationCom::PollQueue);
}

TWFApplicationCom::~TWFApplicationCom() {
  if (server_) server_->Objects().RevokeActive(quillon::kApplicationProgId, path_);
  // Openings end with the object: the engine's state goes with its last one.
  for (const QString& id : openings_.Ids()) {
    try {
      TBrumkorDllTalk::GetInstance().CloseProject(id);
    } catch (const std::exception& e) {
      OutputDebugString(QStringLiteral("CloseProject of a released object failed: ") +
                        QString::fromUtf8(e.what()));
    }
  }
  TMainForm::ClearApplicationCom(this);
  for (const QString& file : tempFiles_) QFile::remove(file);
  for (const QSet<QString>& files : std::as_const(pageFiles_))
    for (const QString& file : files) QFile::remove(file);
}

void TWFApplicationCom::KeepTempFile(const QString& projectFileId, const QString& path) {
  if (TProjectFile* record = projects_.FindById(projectFileId))
    record->KeepTempFile(path);
  else
    tempFiles_.append(path);
}

void TWFApplicationCom::Initialize(TAutomationServer& server, const QString& path) {
  server_ = &server;
  path_ = path;
  // A weak registration: the running object does not stay alive for it.
  server.Objects().RegisterActive(quillon::kApplicationProgId, path);
  TMainForm::SetApplicationCom(this);
}

QString TWFApplicationCom::Caller() const { return calledFromDBus() ? message().service() : QString(); }

void TWFApplicationCom::Frame(const QString& label, const QString& startText,
                              const std::function<void()>& body, const std::function<QString()>& endText) {
  // The caller is taken before the body: nested calls may dispatch other clients' calls.
  const QString caller = Caller();
  const automation::ServingCall serving(caller);
  const CallMessages messages(LateMessageRoad(caller));
  TStateChanges changes(changeScopes_);
  OutputDebugString(label + QStringLiteral(" start ") + startText);
  QString failure;
  QString className;
  bool quiet = false;
  try {
    body();
  } catch (const TQuietReturn&) {
    quiet = true;  // nothing made and nothing failed: no end line
  } catch (const Exception& e) {
    className = QString::fromLatin1(e.ClassName());
    failure = e.Message();
  } catch (const std::exception& e) {
    className = DemangledName(typeid(e));
    failure = QString::fromUtf8(e.what());
  }
  if (!className.isEmpty()) {
    OutputDebugString(QStringLiteral("Exception:%1,\"%2\"").arg(className, failure));
    // A failure without a text would read as success to the client.
    KeepMessage(caller, failure.isEmpty() ? className : failure);
  } else if (!messages.Last().isEmpty()) {
    // Shown to nobody on a server without a display: the client hears of it instead.
    KeepMessage(caller, messages.Last());
  }
  // A change made before a failure is there all the same: the other openings see it too.
  if (changes.Outermost()) RefreshChanged(changes.Take());
  if (quiet) return;
  OutputDebugString(label + QStringLiteral(" end ") + (endText ? endText() : QString()));
}

void TWFApplicationCom::UnframedOrError(const std::function<void()>& body) {
  // Served like a framed call: its own caller's sink, and its time inside another call's wait.
  const automation::ServingCall serving(Caller());
  try {
    CollectChanges(body);
  } catch (const Exception& e) {
    if (!calledFromDBus()) throw;
    sendErrorReply(quillon::kErrorUnexpected, e.Message());
  } catch (const std::exception& e) {
    if (!calledFromDBus()) throw;
    sendErrorReply(quillon::kErrorUnexpected, QString::fromUtf8(e.what()));
  }
}

void TWFApplicationCom::CollectChanges(const std::function<void()>& body) {
  TStateChanges changes(changeScopes_);
  try {
    body();
  } catch (...) {
    if (changes.Outermost()) RefreshChanged(changes.Take());
    throw;
  }
  if (changes.Outermost()) RefreshChanged(changes.Take());
}

void TWFApplicationCom::StateChanged(const QString& projectFileId, TStateChanges::Refresh refresh) {
  if (TStateChanges* changes = TStateChanges::Current(changeScopes_)) {
    changes->Add(projectFileId, refresh);
    return;
  }
  TStateChanges::Changed changed;
  (refresh == TStateChanges::Refresh::Every ? changed.every : changed.others).append(projectFileId);
  RefreshChanged(changed);
}

void TWFApplicationCom::RefreshChanged(const TStateChanges::Changed& changed) {
  QStringList ids;
  const auto add = [&](const QString& changedId, bool itself) {
    // An opening closed during the call has no page left to show it.
    if (!openings_.Contains(changedId)) return;
    const QString spelled = openings_.Spelling(changedId);
    for (const QString& id : WithOtherOpenings(spelled)) {
      if (!itself && id == spelled) continue;
      if (!ids.contains(id, Qt::CaseInsensitive)) ids.append(id);
    }
  };
  for (const QString& id : changed.every) add(id, true);
  for (const QString& id : changed.others) add(id, false);
  try {
    RefreshOpenings(ids);
  } catch (const std::exception& e) {
    // The change itself stands; a refresh that could not be sent is no failure of the call.
    OutputDebugString(QStringLiteral(" Refresh of %1 failed: %2")
                          .arg(ids.join(QLatin1Char(',')), QString::fromUtf8(e.what())));
  }
}

namespace {

bool IsOneOf(const QString& name, std::initializer_list<QDBusError::ErrorType> types) {
  return std::any_of(types.begin(), types.end(),
                     [&](QDBusError::ErrorType type) { return name == QDBusError::errorString(type); });
}

// True when the introspection data says that the object itself serves the events interface.
bool ListsEvents(const QString& introspection) {
  QXmlStreamReader xml(introspection);
  int depth = 0;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::EndElement) --depth;
    if (token != QXmlStreamReader::StartElement) continue;
    ++depth;
    // The object's own interfaces, not those of the nodes below it.
    if (depth == 2 && xml.name() == u"interface" &&
        xml.attributes().value(QStringLiteral("name")) == quillon::kEventsInterface)
      return true;
  }
  return false;
}

}  // namespace

uint TWFApplicationCom::Advise(const QDBusObjectPath& sinkPath) {
  if (!server_) return 0;
  const QString client = Caller();
  if (server_->Objects().SinkCount(client) >= automation::ObjectTable::kMaxSinksPerClient) {
    const QString text =
        ResStr("STooManySinks", "A program may connect at most %1 event sinks; the sink %2 is not connected.")
            .arg(automation::ObjectTable::kMaxSinksPerClient)
            .arg(sinkPath.path());
    OutputDebugString(QStringLiteral(" Advise Sink %1 refused: %2").arg(client, text));
    KeepMessage(client, text);
    return 0;
  }
  const uint cookie = server_->Objects().Advise(path_, client, sinkPath.path());
  server_->WatchClient(client);
  // Checked once this call has answered: a client that waits for it cannot serve its sink meanwhile.
  if (calledFromDBus() && cookie != 0) CheckSink(client, sinkPath.path(), cookie);
  return cookie;
}

void TWFApplicationCom::CheckSink(const QString& client, const QString& sinkPath, uint cookie) {
  const QDBusMessage call = QDBusMessage::createMethodCall(
      client, sinkPath, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
  auto* watcher =
      new QDBusPendingCallWatcher(server_->Connection().asyncCall(call, automation::kCallTimeoutMs),
                                  this);  // owned by this object
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, client, sinkPath, cookie] {
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    // A client that does not answer is the stalled peers' business; one that left is dropped anyway.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        IsOneOf(reply.errorName(), {QDBusError::NoReply, QDBusError::Timeout, QDBusError::ServiceUnknown,
                                    QDBusError::Disconnected}))
      return;
    if (reply.type() == QDBusMessage::ReplyMessage && ListsEvents(reply.arguments().value(0).toString()))
      return;
    // A sink that cannot take the events would make every later event fail.
    if (!server_->Objects().Unadvise(path_, client, cookie)) return;
    const QString text = ResStr("SSinkWithoutEvents", "The object %1 does not serve the interface %2.")
                             .arg(sinkPath, quillon::kEventsInterface);
    OutputDebugString(QStringLiteral(" Advise Sink %1 dropped: %2").arg(client, text));
    KeepMessage(client, text);
  });
}

void TWFApplicationCom::Unadvise(uint cookie) {
  if (server_ && !server_->Objects().Unadvise(path_, Caller(), cookie) && calledFromDBus())
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No connection with cookie %1.").arg(cookie));
}

int TWFApplicationCom::EventWaitMs() {
  int seconds = kDefaultEventWaitSeconds;
  if (TJovCommonSettings::IsInitialized()) {
    bool ok = false;
    const int set = TJovCommonSettings::GetInstance()
                        .ReadString(QStringLiteral("Server"), QStringLiteral("EventWaitSeconds"), QString())
                        .toInt(&ok);
    if (ok && set > 0) seconds = std::min(set, automation::kCallTimeoutMs / 1000);
  }
  return seconds * 1000;
}

namespace {

using Sink = automation::ObjectTable::Sink;

// The one wait that the sinks of other clients than the caller share for one event, whatever their
// number; read from the settings when such a sink is first asked.
class EventBudget {
 public:
  int TotalMs() {
    if (totalMs_ < 0) totalMs_ = TWFApplicationCom::EventWaitMs();
    return totalMs_;
  }
  // Only waits for other clients' sinks count: the caller's own sink may take its time at a
  // dialog, which is the caller's own wait. Nor does the time the server was busy with the calls of
  // other clients served meanwhile (the credit a wait gave), up to one wait in all.
  void Spent(qint64 waitedMs, qint64 creditMs) {
    creditMs_ += creditMs;
    spentMs_ += std::max<qint64>(0, waitedMs - creditMs);
  }
  // The deadline of a wait that starts now.
  QDeadlineTimer Left() { return QDeadlineTimer(std::max<qint64>(0, TotalMs() - spentMs_)); }
  // How much more the server's busy time may move the event's deadlines on.
  qint64 CreditLeft() { return std::max<qint64>(0, TotalMs() - creditMs_); }
  bool UsedUp() { return spentMs_ >= TotalMs(); }

 private:
  int totalMs_ = -1;
  qint64 spentMs_ = 0;
  qint64 creditMs_ = 0;
};

bool StillAdvised(TAutomationServer& server, const QString& path, const Sink& sink) {
  const auto current = server.Objects().Sinks(path);
  return std::any_of(current.begin(), current.end(), [&](const Sink& s) { return s.cookie == sink.cookie; });
}

QDBusMessage EventCall(const Sink& sink, const QString& event, const QVariantList& args) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(sink.client, sink.sinkPath, quillon::kEventsInterface, event);
  call.setArguments(args);
  return call;
}

// Why the sink's client is passed over for this event, empty when it is waited for.
QString PassOverReason(TAutomationServer& server, const Sink& sink) {
  switch (server.Stalled().StandingOf(sink.client)) {
    case automation::StalledPeers::Standing::Stalled:
      return QStringLiteral("it did not answer earlier");
    case automation::StalledPeers::Standing::AwaitedBeneath:
      return QStringLiteral("an event beneath this call still waits for it");
    case automation::StalledPeers::Standing::Waited:
      break;
  }
  return {};
}

// True when the sink's client is passed over: it is asked nothing, and the debug log says what it
// misses.
bool PassedOver(TAutomationServer& server, const QString& event, const Sink& sink) {
  const QString reason = PassOverReason(server, sink);
  if (reason.isEmpty()) return false;
  OutputDebugString(QStringLiteral(" %1 Sink %2 skipped: %3.").arg(event, sink.client, reason));
  return true;
}

// The sink's call is still out, or its answer came too late, when its wait ended: its client is
// passed over until it answers an event within the wait again.
void PassOver(TAutomationServer& server, const QString& path, const QString& event, const Sink& sink,
              qint64 waitMs) {
  if (!StillAdvised(server, path, sink)) return;  // its client left meanwhile
  if (server.Stalled().IsStalled(sink.client)) {
    OutputDebugString(QStringLiteral(" %1 Sink %2 skipped: another event passed it over meanwhile.")
                          .arg(event, sink.client));
    return;
  }
  server.Stalled().Mark(sink.client);
  OutputDebugString(
      QStringLiteral(" %1 Sink %2 skipped: no answer within %3 ms.").arg(event, sink.client).arg(waitMs));
}

// The caller's own sink may take its time when its program is at a dialog for its user, which is the
// caller's own wait: it is served there even when its client is passed over, and an answer there
// ends that. Inside another call's wait it is held to the event's like any other sink.
bool TakesLongWait(const QString& caller, bool onlyCallerBeneath, const Sink& sink) {
  return onlyCallerBeneath && !caller.isEmpty() && sink.client == caller;
}

// One program must not stop another's work: a failing sink counts as not handled.
void SinkFailed(TAutomationServer& server, const QString& path, const QString& event, const Sink& sink,
                const QDBusMessage& reply) {
  OutputDebugString(QStringLiteral(" %1 Sink %2 failed: %3").arg(event, sink.client, reply.errorMessage()));
  const auto owner = server.Connection().interface()->isServiceRegistered(sink.client);
  if (owner.isValid() && !owner.value()) {
    // A client that left is dropped at once, so that no later event tries it again.
    server.Objects().DropClient(sink.client);
  } else if (IsOneOf(reply.errorName(), {QDBusError::UnknownObject, QDBusError::UnknownMethod,
                                         QDBusError::UnknownInterface, QDBusError::ServiceUnknown})) {
    // Nothing there to answer events: the sink goes.
    server.Objects().Unadvise(path, sink.client, sink.cookie);
  }
}

}  // namespace

MessageRoute::Road TWFApplicationCom::LateMessageRoad(const QString& client) {
  return [self = QPointer<TWFApplicationCom>(this), client](const QString& text) {
    if (self) self->KeepLateMessage(client, text);
  };
}

void TWFApplicationCom::KeepLateMessage(const QString& client, const QString& text) {
  const bool fromBus = server_ != nullptr && !client.isEmpty();
  // Unique names are never given again: a message kept for one that left would stay for ever.
  if (fromBus && !server_->Objects().HasClient(client)) return;
  KeepMessage(client, text);
  OutputDebugString(QStringLiteral(" Kept for %1 after its call: %2").arg(client, text));
  if (!fromBus) return;
  for (const Sink& sink : server_->Objects().Sinks(path_))
    if (sink.client == client)
      server_->Connection().send(EventCall(sink, QStringLiteral("OnRefresh"), {QString()}));
}

QList<TWFApplicationCom::SinkReply> TWFApplicationCom::CallSinks(
    const QString& event, const QVariantList& args, const std::function<bool(const SinkReply&)>& stop) {
  QList<SinkReply> replies;
  if (!server_) return replies;
  TAutomationServer* server = server_;
  const QString path = path_;
  const QString caller = automation::ServingCall::Client();
  const bool onlyCallerBeneath = automation::ServingCall::OnlyItsClientWaitsBeneath();
  EventBudget budget;
  const auto sinks = server->Objects().Sinks(path);
  for (const auto& sink : sinks) {
    // The object, and the sink list with it, may have changed during the previous call.
    if (!StillAdvised(*server, path, sink)) continue;
    const bool longWait = TakesLongWait(caller, onlyCallerBeneath, sink);
    if (!longWait && PassedOver(*server, event, sink)) continue;
    if (!longWait && budget.UsedUp()) {
      OutputDebugString(QStringLiteral(" %1 Sink %2 skipped: the event's wait of %3 ms is used up.")
                            .arg(event, sink.client)
                            .arg(budget.TotalMs()));
      continue;
    }
    const QDBusPendingCall pending =
        server->Connection().asyncCall(EventCall(sink, event, args), automation::kCallTimeoutMs);
    QElapsedTimer waited;
    waited.start();
    const automation::WaitOutcome outcome = automation::WaitForCalls(
        {{pending, longWait ? QDeadlineTimer(automation::kCallTimeoutMs) : budget.Left(), sink.client}},
        longWait ? 0 : budget.CreditLeft());
    if (!longWait) budget.Spent(waited.elapsed(), outcome.creditMs);
    if (!outcome.answered.value(0)) {
      PassOver(*server, path, event, sink, longWait ? automation::kCallTimeoutMs : budget.TotalMs());
      continue;
    }
    const QDBusMessage reply = pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
      SinkFailed(*server, path, event, sink, reply);
      continue;
    }
    if (longWait) server->Stalled().Answered(sink.client);
    SinkReply r{sink.client, reply.arguments()};
    replies.append(r);
    if (stop && stop(r)) break;
  }
  return replies;
}

QList<TWFApplicationCom::SinkReply> TWFApplicationCom::CallAllSinks(const QString& event,
                                                                    const QVariantList& args) {
  return CallAllSinks(event, QList<QVariantList>{args}).value(0);
}

QList<QList<TWFApplicationCom::SinkReply>> TWFApplicationCom::CallAllSinks(
    const QString& event, const QList<QVariantList>& argLists) {
  QList<QList<SinkReply>> replies(argLists.size());
  if (!server_) return replies;
  TAutomationServer* server = server_;
  const QString path = path_;
  const QString caller = automation::ServingCall::Client();
  const bool onlyCallerBeneath = automation::ServingCall::OnlyItsClientWaitsBeneath();
  // A refresh asks nothing: a passed-over client is still sent it, so that it is up to date once it
  // moves again, and answered within the wait it shows that the client is quick again.
  const bool refresh = event == QLatin1String("OnRefresh");
  EventBudget budget;
  struct Sent {
    Sink sink;
    qsizetype args;
    QDBusPendingCall pending;
    bool longWait;
  };
  QList<Sent> sent;
  QList<automation::CallToWaitFor> waits;
  std::optional<QDeadlineTimer> others;  // one deadline for every other client's sink
  QHash<QString, QList<QDBusPendingCall>> unwaited;
  for (const auto& sink : server->Objects().Sinks(path)) {
    const bool longWait = TakesLongWait(caller, onlyCallerBeneath, sink);
    const QString passedOver = longWait ? QString() : PassOverReason(*server, sink);
    if (!passedOver.isEmpty()) {
      if (!refresh) {
        PassedOver(*server, event, sink);
        continue;
      }
      OutputDebugString(
          QStringLiteral(" %1 Sink %2 sent without waiting: %3.").arg(event, sink.client, passedOver));
      for (const QVariantList& args : argLists)
        unwaited[sink.client].append(
            server->Connection().asyncCall(EventCall(sink, event, args), budget.TotalMs()));
      continue;
    }
    if (!longWait && !others) others = budget.Left();
    // One sink's events arrive in the order sent; the sinks answer side by side.
    for (qsizetype i = 0; i < argLists.size(); ++i) {
      const QDBusPendingCall pending =
          server->Connection().asyncCall(EventCall(sink, event, argLists[i]), automation::kCallTimeoutMs);
      sent.append({sink, i, pending, longWait});
      waits.append({pending, longWait ? QDeadlineTimer(automation::kCallTimeoutMs) : *others, sink.client});
    }
  }
  for (auto it = unwaited.cbegin(); it != unwaited.cend(); ++it)
    server->Stalled().WatchRefreshes(it.key(), it.value());
  const automation::WaitOutcome outcome = automation::WaitForCalls(waits, budget.CreditLeft());
  // A sink is passed over, or handled as failing, once however many of its calls missed or failed.
  QSet<uint> settled;
  for (qsizetype i = 0; i < sent.size(); ++i) {
    const Sent& s = sent[i];
    const bool first = !settled.contains(s.sink.cookie);
    if (!outcome.answered.value(i)) {
      if (first)
        PassOver(*server, path, event, s.sink, s.longWait ? automation::kCallTimeoutMs : budget.TotalMs());
      settled.insert(s.sink.cookie);
      continue;
    }
    const QDBusMessage reply = s.pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
      if (first) SinkFailed(*server, path, event, s.sink, reply);
      settled.insert(s.sink.cookie);
      continue;
    }
    if (s.longWait) server->Stalled().Answered(s.sink.client);
    replies[s.args].append({s.sink.client, reply.arguments()});
  }
  return replies;
}

QString TWFApplicationCom::GetAssemblyVersion() {
  QString result;
  Frame(
      QStringLiteral("GetAssemblyVersion"), {}, [&] { result = EngineVersionText(); },
      [&] { return QStringLiteral("Result:") + result; });
  return result;
}

QString TWFApplicationCom::GetServerVersion() {
  QString result;
  Frame(
      QStringLiteral("GetServerVersion"), {}, [&] { result = ServerVersionText(); },
      [&] { return QStringLiteral("Result:") + result; });
  return result;
}

bool TWFApplicationCom::GetLastException(QString& ErrorMsg) {
  ErrorMsg = kept_.take(Caller());
  return !ErrorMsg.isEmpty();
}

}  // namespace jov
