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

#include "platform/automation/AnswerWait.h"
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

// After a suspension the call is no longer the bus's to tell: its frames mark whose it is.
QString TWFApplicationCom::Caller() const {
  return calledFromDBus() ? message().service() : automation::ServingCall::Client();
}

void TWFApplicationCom::Frame(const QString& label, const QString& startText,
                              const std::function<void()>& body, const std::function<QString()>& endText) {
  // The caller is taken before the body: it may show a dialog that lets other clients' calls in.
  const QString caller = Caller();
  later_.Begin();
  later_.AnswerAfter(FrameCall(caller, NewCallEvents(caller), label, startText, body, endText));
}

QCoro::Task<> TWFApplicationCom::FrameCall(const QString& caller, const CallEvents& call,
                                           const QString& label, const QString& startText,
                                           const std::function<void()>& body,
                                           const std::function<QString()>& endText) {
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
  QCoro::Task<> refresh = changes.Outermost() ? RefreshChanged(changes.Take(), call) : NoEvents();
  if (!quiet) OutputDebugString(label + QStringLiteral(" end ") + (endText ? endText() : QString()));
  return refresh;
}

QCoro::Task<> TWFApplicationCom::NoEvents() { co_return; }

void TWFApplicationCom::UnframedOrError(const std::function<void()>& body) {
  const QString caller = Caller();
  later_.Begin();
  const automation::ServingCall serving(caller);
  QCoro::Task<> refresh = NoEvents();
  try {
    CollectChanges(body, NewCallEvents(caller), refresh);
  } catch (const Exception& e) {
    if (!calledFromDBus()) throw;
    later_.AnswerAfter(std::move(refresh));
    later_.AnswerError(quillon::kErrorUnexpected, e.Message());
    return;
  } catch (const std::exception& e) {
    if (!calledFromDBus()) throw;
    later_.AnswerAfter(std::move(refresh));
    later_.AnswerError(quillon::kErrorUnexpected, QString::fromUtf8(e.what()));
    return;
  }
  later_.AnswerAfter(std::move(refresh));
}

void TWFApplicationCom::CollectChanges(const std::function<void()>& body, const CallEvents& call,
                                       QCoro::Task<>& refresh) {
  TStateChanges changes(changeScopes_);
  try {
    body();
  } catch (...) {
    if (changes.Outermost()) refresh = RefreshChanged(changes.Take(), call);
    throw;
  }
  if (changes.Outermost()) refresh = RefreshChanged(changes.Take(), call);
}

void TWFApplicationCom::StateChanged(const QString& projectFileId, TStateChanges::Refresh refresh) {
  if (TStateChanges* changes = TStateChanges::Current(changeScopes_)) {
    changes->Add(projectFileId, refresh);
    return;
  }
  TStateChanges::Changed changed;
  (refresh == TStateChanges::Refresh::Every ? changed.every : changed.others).append(projectFileId);
  // No call to answer: the refresh goes on by itself.
  RefreshChanged(changed, NewCallEvents(QString()));
}

QCoro::Task<> TWFApplicationCom::RefreshChanged(const TStateChanges::Changed& changed,
                                                const CallEvents& call) {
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
  if (ids.isEmpty()) return NoEvents();
  return RefreshOpenings(ids, call);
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

// How long the call waits for the sink: the caller's own for as long as the caller waits (its
// program may be at a dialog for its user), every other for what is left of the call's one wait.
QDeadlineTimer DeadlineFor(TCallEvents& call, const Sink& sink) {
  return call.IsCallers(sink.client) ? QDeadlineTimer(automation::kCallTimeoutMs) : call.OthersDeadline();
}

// Sends the event to the sink and tracks its answer for the stalled peers.
QDBusPendingCall SendEvent(TAutomationServer& server, const Sink& sink, const QString& event,
                           const QVariantList& args, int waitMs) {
  const QDBusPendingCall pending =
      server.Connection().asyncCall(EventCall(sink, event, args), automation::kCallTimeoutMs);
  server.Stalled().Sent(sink.client, sink.sinkPath, pending, waitMs);
  return pending;
}

// The sink's call is still out, or its answer came too late, when its wait ended: its client is
// passed over until it answers an event within the wait again. A sink asked after the call's wait
// was over had only the little more: it is only not waited for further.
void PassOver(TAutomationServer& server, const QString& path, const QString& event, const Sink& sink,
              qint64 waitMs, bool afterTheWait) {
  if (!StillAdvised(server, path, sink)) return;  // its client left meanwhile
  if (afterTheWait) {
    OutputDebugString(QStringLiteral(" %1 Sink %2 not waited for further: the call's wait is over.")
                          .arg(event, sink.client));
    return;
  }
  if (server.Stalled().IsStalled(sink.client)) {
    OutputDebugString(QStringLiteral(" %1 Sink %2 skipped: another event passed it over meanwhile.")
                          .arg(event, sink.client));
    return;
  }
  server.Stalled().Mark(sink.client);
  OutputDebugString(
      QStringLiteral(" %1 Sink %2 skipped: no answer within %3 ms.").arg(event, sink.client).arg(waitMs));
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

CallEvents TWFApplicationCom::NewCallEvents(const QString& caller) {
  return std::make_shared<TCallEvents>(caller, EventWaitMs());
}

QCoro::Task<QList<TWFApplicationCom::SinkReply>> TWFApplicationCom::CallSinks(
    CallEvents call, QString event, QVariantList args, std::function<bool(const SinkReply&)> stop) {
  QList<SinkReply> replies;
  if (!server_) co_return replies;
  if (!call) call = NewCallEvents(QString());
  const QPointer<TWFApplicationCom> self(this);
  TAutomationServer* server = server_;
  const QString path = path_;
  for (const auto& sink : server->Objects().Sinks(path)) {
    // The object, and the sink list with it, may have changed while the previous sink was asked.
    if (!self) co_return replies;
    if (!StillAdvised(*server, path, sink)) continue;
    const bool own = call->IsCallers(sink.client);
    if (!own && server->Stalled().IsStalled(sink.client)) {
      OutputDebugString(
          QString::fromLatin1(" %1 Sink %2 skipped: it did not answer earlier.").arg(event, sink.client));
      continue;
    }
    const QDeadlineTimer deadline = DeadlineFor(*call, sink);
    if (deadline.hasExpired()) {
      OutputDebugString(QString::fromLatin1(" %1 Sink %2 skipped: the call's wait of %3 ms is used up.")
                            .arg(event, sink.client)
                            .arg(call->WaitMs()));
      continue;
    }
    const bool afterTheWait = !own && call->WaitIsOver();
    const QDBusPendingCall pending = SendEvent(*server, sink, event, args, call->WaitMs());
    QElapsedTimer waited;
    waited.start();
    QList<automation::AwaitedAnswer> wait;
    wait.append({pending, deadline});
    automation::AnswersAwaiter answer(std::move(wait));
    const QList<bool> inTime = co_await answer;
    if (!own) call->Waited(waited.elapsed());
    if (!self) co_return replies;
    if (!inTime.value(0)) {
      PassOver(*server, path, event, sink, own ? automation::kCallTimeoutMs : call->WaitMs(), afterTheWait);
      continue;
    }
    const QDBusMessage reply = pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
      SinkFailed(*server, path, event, sink, reply);
      continue;
    }
    if (own) server->Stalled().Answered(sink.client);
    SinkReply r{sink.client, reply.arguments()};
    replies.append(r);
    if (stop && stop(r)) break;
  }
  co_return replies;
}

QCoro::Task<QList<TWFApplicationCom::SinkReply>> TWFApplicationCom::CallAllSinks(CallEvents call,
                                                                                 QString event,
                                                                                 QVariantList args) {
  QList<QVariantList> argLists;
  argLists.append(std::move(args));
  const QList<QList<SinkReply>> replies = co_await CallAllSinks(std::move(call), std::move(event), argLists);
  co_return replies.value(0);
}

QCoro::Task<QList<QList<TWFApplicationCom::SinkReply>>> TWFApplicationCom::CallAllSinks(
    CallEvents call, QString event, QList<QVariantList> argLists) {
  QList<QList<SinkReply>> replies(argLists.size());
  if (!server_) co_return replies;
  if (!call) call = NewCallEvents(QString());
  const QPointer<TWFApplicationCom> self(this);
  TAutomationServer* server = server_;
  const QString path = path_;
  // A refresh asks nothing: a passed-over client is still sent it, so that it is up to date once it
  // moves again, one at a time and merged with the refreshes waiting for it already.
  const bool refresh = event == QLatin1String("OnRefresh");
  struct Sent {
    Sink sink;
    qsizetype args;
    QDBusPendingCall pending;
    bool own;
  };
  QList<Sent> sent;
  QList<automation::AwaitedAnswer> waits;
  QList<automation::AwaitedAnswer> ownWaits;
  for (const auto& sink : server->Objects().Sinks(path)) {
    const bool own = call->IsCallers(sink.client);
    if (!own && server->Stalled().IsStalled(sink.client)) {
      if (!refresh) {
        OutputDebugString(
            QString::fromLatin1(" %1 Sink %2 skipped: it did not answer earlier.").arg(event, sink.client));
        continue;
      }
      OutputDebugString(QString::fromLatin1(" %1 Sink %2 sent without waiting: it did not answer earlier.")
                            .arg(event, sink.client));
      for (const QVariantList& a : std::as_const(argLists)) {
        server->Stalled().SendWhenFree(
            sink.client, sink.sinkPath, a.value(0).toString(),
            [server, sink, event, a] {
              return server->Connection().asyncCall(EventCall(sink, event, a), automation::kCallTimeoutMs);
            },
            call->WaitMs());
      }
      continue;
    }
    const QDeadlineTimer deadline = DeadlineFor(*call, sink);
    if (deadline.hasExpired()) {
      // The call's wait went on earlier events: the sink is not held to a wait it never had.
      OutputDebugString(
          QString::fromLatin1(" %1 Sink %2 %3: the call's wait of %4 ms is used up.")
              .arg(event, sink.client,
                   refresh ? QString::fromLatin1("sent without waiting") : QString::fromLatin1("skipped"))
              .arg(call->WaitMs()));
      if (refresh)
        for (const QVariantList& a : std::as_const(argLists))
          SendEvent(*server, sink, event, a, call->WaitMs());
      continue;
    }
    // One sink's events arrive in the order sent; the sinks answer side by side.
    for (qsizetype i = 0; i < argLists.size(); ++i) {
      const QDBusPendingCall pending = SendEvent(*server, sink, event, argLists[i], call->WaitMs());
      sent.append({sink, i, pending, own});
      (own ? ownWaits : waits).append({pending, deadline});
    }
  }
  // Other programs first: the time the caller's own sinks take after them is the caller's own.
  const bool afterTheWait = call->WaitIsOver();
  QElapsedTimer waited;
  waited.start();
  automation::AnswersAwaiter othersAnswers(waits);
  const QList<bool> othersInTime = co_await othersAnswers;
  if (!waits.isEmpty()) call->Waited(waited.elapsed());
  automation::AnswersAwaiter ownAnswers(ownWaits);
  const QList<bool> ownInTime = co_await ownAnswers;
  if (!self) co_return replies;
  // A sink is passed over, or handled as failing, once however many of its calls missed or failed.
  QSet<uint> settled;
  qsizetype ownAt = 0;
  qsizetype othersAt = 0;
  for (qsizetype i = 0; i < sent.size(); ++i) {
    const Sent& s = sent[i];
    const bool first = !settled.contains(s.sink.cookie);
    if (!(s.own ? ownInTime.value(ownAt++) : othersInTime.value(othersAt++))) {
      if (first)
        PassOver(*server, path, event, s.sink, s.own ? automation::kCallTimeoutMs : call->WaitMs(),
                 afterTheWait && !s.own);
      settled.insert(s.sink.cookie);
      continue;
    }
    const QDBusMessage reply = s.pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
      if (first) SinkFailed(*server, path, event, s.sink, reply);
      settled.insert(s.sink.cookie);
      continue;
    }
    if (s.own) server->Stalled().Answered(s.sink.client);
    replies[s.args].append({s.sink.client, reply.arguments()});
  }
  co_return replies;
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
