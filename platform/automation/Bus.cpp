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
#include <QTimer>
#include <memory>

#include "platform/automation/InputDuringWaits.h"
#include "platform/debuglog/DebugLog.h"
#include "platform/files/ReplacementFile.h"

namespace jov::automation {

namespace {
thread_local int g_depth = 0;
thread_local QStringList g_serving;
QDeadlineTimer g_callsEnd(QDeadlineTimer::Forever);

QDBusMessage GivenUp(const QDBusMessage& call) {
  const QString text = QStringLiteral(
                           "The call %1 did not come back before the program's end; the program "
                           "ends all the same")
                           .arg(call.member());
  OutputDebugString(text);
  return call.createErrorReply(QDBusError::Timeout, text);
}

}  // namespace

bool CallsEnded() { return !g_callsEnd.isForever() && g_callsEnd.hasExpired(); }

void EndCallsBy(QDeadlineTimer deadline) {
  g_callsEnd = deadline;
  InputDuringWaits::Instance().SetEnding(!deadline.isForever());
}

ServingCall::ServingCall(QString client) { g_serving.append(std::move(client)); }
ServingCall::~ServingCall() { g_serving.removeLast(); }
QString ServingCall::Client() { return g_serving.isEmpty() ? QString() : g_serving.last(); }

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
