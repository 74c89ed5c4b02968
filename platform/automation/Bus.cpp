#include "platform/automation/Bus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/automation/InputDuringWaits.h"
#include "platform/debuglog/DebugLog.h"
#include "platform/files/ReplacementFile.h"

namespace jov::automation {

namespace {
thread_local int g_depth = 0;
thread_local QStringList g_serving;
thread_local QList<qint64> g_servedMs;  // by the depth the calls were served at, 0 at the top
QDeadlineTimer g_callsEnd(QDeadlineTimer::Forever);

bool CallsEnded() { return !g_callsEnd.isForever() && g_callsEnd.hasExpired(); }

QDBusMessage GivenUp(const QDBusMessage& call) {
  const QString text = QStringLiteral(
                           "The call %1 did not come back before the program's end; the program "
                           "ends all the same")
                           .arg(call.member());
  OutputDebugString(text);
  return call.createErrorReply(QDBusError::Timeout, text);
}
}  // namespace

void EndCallsBy(QDeadlineTimer deadline) {
  g_callsEnd = deadline;
  InputDuringWaits::Instance().SetEnding(!deadline.isForever());
}

ServingCall::ServingCall(QString client) {
  g_serving.append(std::move(client));
  timer_.start();
}
ServingCall::~ServingCall() {
  const qsizetype depth = g_serving.size() - 1;
  if (g_servedMs.size() <= depth) g_servedMs.resize(depth + 1);
  g_servedMs[depth] += timer_.elapsed();
  g_serving.removeLast();
}
QString ServingCall::Client() { return g_serving.isEmpty() ? QString() : g_serving.last(); }
qint64 ServingCall::NestedMs() { return g_servedMs.value(g_serving.size(), 0); }
bool ServingCall::OnlyItsClientWaitsBeneath() {
  if (g_serving.isEmpty() || g_serving.last().isEmpty()) return false;
  return std::all_of(g_serving.cbegin(), g_serving.cend(),
                     [](const QString& client) { return client == g_serving.last(); });
}

int OutgoingCallDepth() { return g_depth; }

NestedWait::NestedWait() { ++g_depth; }
NestedWait::~NestedWait() { --g_depth; }

QDBusMessage CallBlocking(const QDBusConnection& connection, const QDBusMessage& call, int timeoutMs) {
  ++g_depth;
  struct Leave {
    ~Leave() { --g_depth; }
  } leave;
  // The library's own blocking call can miss a reply that arrives before it starts waiting and
  // then sleep until the time-out; a watcher made on the pending call sees every reply.
  if (CallsEnded()) return GivenUp(call);
  const InputDuringWaits::Wait waiting;
  QDBusPendingCall pending = connection.asyncCall(call, timeoutMs);
  if (!pending.isFinished()) {
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // A call that was already waiting when the end was set gives up at the end too.
    QTimer end;
    QObject::connect(&end, &QTimer::timeout, &loop, [&loop] {
      if (CallsEnded()) loop.quit();
    });
    end.start(100);
    if (!watcher.isFinished()) loop.exec();
  }
  if (!pending.isFinished() && CallsEnded()) return GivenUp(call);
  return pending.reply();
}

void WaitForCalls(const QList<CallToWaitFor>& calls) {
  ++g_depth;
  struct Leave {
    ~Leave() { --g_depth; }
  } leave;
  QEventLoop loop;
  QTimer next;
  next.setSingleShot(true);
  const qsizetype level = g_serving.size();
  const qint64 nestedBefore = g_servedMs.value(level, 0);
  // Ends the wait once nothing is left to wait for, else wakes at the nearest deadline (and at
  // least every 100 ms, so that the program's end is seen).
  const auto check = [&] {
    if (CallsEnded()) return loop.quit();
    // Inside a call served meanwhile its time is not known yet: the wait decides once it is over.
    if (g_serving.size() > level) return next.start(100);
    const qint64 nestedNs = (g_servedMs.value(level, 0) - nestedBefore) * 1000 * 1000;
    const qint64 now = QDeadlineTimer::current().deadlineNSecs();
    bool waiting = false;
    qint64 wakeMs = 100;
    for (const CallToWaitFor& c : calls) {
      if (c.call.isFinished()) continue;
      if (c.deadline.isForever()) {
        waiting = true;
        continue;
      }
      const qint64 leftNs = c.deadline.deadlineNSecs() - now + nestedNs;
      if (leftNs <= 0) continue;
      waiting = true;
      wakeMs = std::min(wakeMs, (leftNs + 999999) / 1000000);
    }
    if (!waiting) return loop.quit();
    next.start(static_cast<int>(wakeMs));
  };
  QObject::connect(&next, &QTimer::timeout, &loop, check);
  std::vector<std::unique_ptr<QDBusPendingCallWatcher>> watchers;
  for (const CallToWaitFor& c : calls) {
    if (c.call.isFinished()) continue;
    watchers.push_back(std::make_unique<QDBusPendingCallWatcher>(c.call));
    QObject::connect(watchers.back().get(), &QDBusPendingCallWatcher::finished, &loop, check);
  }
  check();
  const InputDuringWaits::Wait waiting;
  if (next.isActive()) loop.exec();
}

ClientWatcher::ClientWatcher(const QDBusConnection& connection, std::function<void(const QString&)> onGone)
    : connection_(connection),
      watcher_(
          new QDBusServiceWatcher(QString(), connection, QDBusServiceWatcher::WatchForUnregistration, this)),
      onGone_(std::move(onGone)) {
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &ClientWatcher::Gone);
}

ClientWatcher::~ClientWatcher() = default;

void ClientWatcher::Watch(const QString& uniqueName) {
  if (uniqueName.isEmpty() || watched_.contains(uniqueName)) return;
  watched_.insert(uniqueName);
  watcher_->addWatchedService(uniqueName);
  // A client whose call is served after it left is never reported by the watcher, and its unique
  // name never comes back: what it holds would stay for good. Reported from the event loop, so that
  // the caller finishes first.
  const QDBusReply<bool> registered = connection_.interface()->isServiceRegistered(uniqueName);
  if (registered.isValid() && !registered.value())
    QMetaObject::invokeMethod(
        this, [this, uniqueName] { Gone(uniqueName); }, Qt::QueuedConnection);
}

void ClientWatcher::Gone(const QString& uniqueName) {
  if (!watched_.remove(uniqueName)) return;
  watcher_->removeWatchedService(uniqueName);
  if (onGone_) onGone_(uniqueName);
}

QString ServiceFilePath(const QString& busName) {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return dataHome + QStringLiteral("/dbus-1/services/") + busName + QStringLiteral(".service");
}

namespace {
// Exec lines split at blanks; a path with blanks or quotes is quoted as the bus expects.
QString QuoteExecArgument(const QString& arg) {
  if (!arg.contains(QRegularExpression(QStringLiteral("[\\s\"'\\\\]")))) return arg;
  QString quoted = arg;
  quoted.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
  return '"' + quoted + '"';
}
}  // namespace

bool WriteServiceFile(const QString& busName, const QString& programPath, const QStringList& arguments) {
  const QString path = ServiceFilePath(busName);
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QStringList exec{QuoteExecArgument(programPath)};
  for (const QString& a : arguments) exec.append(QuoteExecArgument(a));
  const QString text = QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(busName, exec.join(' '));
  try {
    ReplacementFile file(path);
    file.Write(text.toUtf8());
    file.Commit();
    return true;
  } catch (const EOSError&) {
    return false;
  }
}

bool RemoveServiceFile(const QString& busName) {
  const QString path = ServiceFilePath(busName);
  return !QFile::exists(path) || QFile::remove(path);
}

}  // namespace jov::automation

namespace jov::automation {

QVariantList CallMethod(const QDBusConnection& connection, const QString& service, const QString& path,
                        const QString& interface, const QString& method, const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(args);
  const QDBusMessage reply = CallBlocking(connection, call);
  if (reply.type() == QDBusMessage::ErrorMessage)
    throw EAutomationError(reply.errorName(), reply.errorMessage());
  return reply.arguments();
}

}  // namespace jov::automation
