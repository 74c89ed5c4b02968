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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/automation/InputDuringWaits.h"
#include "platform/debuglog/DebugLog.h"
#include "platform/files/ReplacementFile.h"

namespace jov::automation {

namespace {
thread_local int g_depth = 0;
thread_local QStringList g_serving;
thread_local QList<qint64> g_busyMs;    // by the depth the calls were served at, 0 at the top
thread_local QList<qsizetype> g_loops;  // the serving depth of each wait whose loop runs, innermost last
// The thread is idle while the innermost wait's own loop runs: it reads every answer at once.
thread_local qint64 g_idleMs = 0;
thread_local QElapsedTimer g_idleSince;  // valid while idle
QDeadlineTimer g_callsEnd(QDeadlineTimer::Forever);

bool CallsEnded() { return !g_callsEnd.isForever() && g_callsEnd.hasExpired(); }

void SetIdle(bool idle) {
  if (g_idleSince.isValid()) g_idleMs += g_idleSince.elapsed();
  if (idle)
    g_idleSince.start();
  else
    g_idleSince.invalidate();
}

// Marks the loop of a wait while it runs.
class WaitLoop {
 public:
  WaitLoop() {
    g_loops.append(g_serving.size());
    SetIdle(true);
  }
  ~WaitLoop() {
    SetIdle(false);
    g_loops.removeLast();
  }
  WaitLoop(const WaitLoop&) = delete;
  WaitLoop& operator=(const WaitLoop&) = delete;
};

QDBusMessage GivenUp(const QDBusMessage& call) {
  const QString text = QStringLiteral(
                           "The call %1 did not come back before the program's end; the program "
                           "ends all the same")
                           .arg(call.member());
  OutputDebugString(text);
  return call.createErrorReply(QDBusError::Timeout, text);
}

qint64 NowNs() { return QDeadlineTimer::current().deadlineNSecs(); }

// A call a wait on the stack waits for.
struct Awaited {
  CallToWaitFor call;
  std::shared_ptr<std::atomic<qint64>> arrivedNs = std::make_shared<std::atomic<qint64>>(0);  // 0 until then
  qint64 givenUpNs = 0;  // when its peer was passed over, 0 while it is not
};

// Tells when the answers the waits wait for arrive, while the waiting thread may be busy: a thread of
// its own looks at them every few milliseconds. It only reads the pending calls: each is released
// by the wait that holds it, on that wait's thread, as Qt wants of the objects behind it.
class ArrivalClock {
 public:
  static ArrivalClock& Instance() {
    static ArrivalClock clock;
    return clock;
  }
  ~ArrivalClock() {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Watch(const QList<Awaited>* wait) {
    {
      const std::lock_guard lock(mutex_);
      waits_.push_back(wait);
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
  }
  void Unwatch(const QList<Awaited>* wait) {
    const std::lock_guard lock(mutex_);
    waits_.erase(std::remove(waits_.begin(), waits_.end(), wait), waits_.end());
  }

 private:
  ArrivalClock() = default;
  void Run() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
      if (waits_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const qint64 now = QDeadlineTimer::current().deadlineNSecs();
      for (const QList<Awaited>* wait : waits_)
        for (const Awaited& a : *wait)
          if (a.arrivedNs->load() == 0 && a.call.call.isFinished()) a.arrivedNs->store(now);
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<const QList<Awaited>*> waits_;
  bool ending_ = false;
  std::thread thread_;
};

thread_local QList<QList<Awaited>*> g_waits;  // innermost last
}  // namespace

void EndCallsBy(QDeadlineTimer deadline) {
  g_callsEnd = deadline;
  InputDuringWaits::Instance().SetEnding(!deadline.isForever());
}

ServingCall::ServingCall(QString client) {
  SetIdle(false);
  idleBeforeMs_ = g_idleMs;
  g_serving.append(std::move(client));
  timer_.start();
}
ServingCall::~ServingCall() {
  const qsizetype depth = g_serving.size() - 1;
  if (g_busyMs.size() <= depth) g_busyMs.resize(depth + 1);
  // The waits inside the call were idle time: the thread read every answer as it came.
  g_busyMs[depth] += std::max<qint64>(0, timer_.elapsed() - (g_idleMs - idleBeforeMs_));
  g_serving.removeLast();
  if (!g_loops.isEmpty() && g_loops.last() == g_serving.size()) SetIdle(true);
}
QString ServingCall::Client() { return g_serving.isEmpty() ? QString() : g_serving.last(); }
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
    const WaitLoop running;
    if (!watcher.isFinished()) loop.exec();
  }
  if (!pending.isFinished() && CallsEnded()) return GivenUp(call);
  return pending.reply();
}

WaitOutcome WaitForCalls(const QList<CallToWaitFor>& calls, qint64 creditMs) {
  ++g_depth;
  QList<Awaited> awaited;
  for (const CallToWaitFor& c : calls) {
    awaited.append({c});
    // Answered before the wait: in time.
    if (c.call.isFinished()) awaited.last().arrivedNs->store(NowNs());
  }
  g_waits.append(&awaited);
  ArrivalClock::Instance().Watch(&awaited);
  struct Leave {
    const QList<Awaited>* awaited;
    ~Leave() {
      ArrivalClock::Instance().Unwatch(awaited);
      g_waits.removeLast();
      --g_depth;
    }
  } leave{&awaited};
  QEventLoop loop;
  QTimer next;
  next.setSingleShot(true);
  const qsizetype level = g_serving.size();
  const qint64 busyBefore = g_busyMs.value(level, 0);
  const auto credit = [&] { return std::min(creditMs, g_busyMs.value(level, 0) - busyBefore); };
  // The latest time an answer may arrive at; after its peer was passed over none counts.
  const auto latestNs = [&](const Awaited& a) {
    qint64 latest = a.call.deadline.isForever() ? std::numeric_limits<qint64>::max()
                                                : a.call.deadline.deadlineNSecs() + credit() * 1000 * 1000;
    if (a.givenUpNs != 0) latest = std::min(latest, a.givenUpNs);
    return latest;
  };
  // Ends the wait once nothing is left to wait for, else wakes at the nearest deadline (and at
  // least every 100 ms, so that the program's end is seen).
  const auto check = [&] {
    if (CallsEnded()) return loop.quit();
    // Inside a call served meanwhile its time is not known yet: the wait decides once it is over.
    if (g_serving.size() > level) return next.start(100);
    const qint64 now = NowNs();
    bool waiting = false;
    qint64 wakeMs = 100;
    for (const Awaited& a : std::as_const(awaited)) {
      if (a.call.call.isFinished()) continue;
      const qint64 leftNs = latestNs(a) - now;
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
  {
    const InputDuringWaits::Wait waiting;
    const WaitLoop running;
    if (next.isActive()) loop.exec();
  }
  WaitOutcome outcome;
  outcome.creditMs = std::max<qint64>(0, credit());
  for (const Awaited& a : std::as_const(awaited)) {
    if (!a.call.call.isFinished()) {
      outcome.answered.append(false);
      continue;
    }
    // Finished before the clock saw it: it arrived no later than now.
    const qint64 arrivedNs = a.arrivedNs->load();
    outcome.answered.append((arrivedNs != 0 ? arrivedNs : NowNs()) <= latestNs(a));
  }
  return outcome;
}

bool AwaitedBeneath(const QString& peer) {
  if (peer.isEmpty()) return false;
  return std::any_of(g_waits.cbegin(), g_waits.cend(), [&](const QList<Awaited>* wait) {
    return std::any_of(wait->cbegin(), wait->cend(), [&](const Awaited& a) {
      return a.call.peer == peer && a.givenUpNs == 0 && !a.call.call.isFinished();
    });
  });
}

void StopWaitingFor(const QString& peer) {
  if (peer.isEmpty()) return;
  const qint64 now = NowNs();
  for (QList<Awaited>* wait : std::as_const(g_waits))
    for (Awaited& a : *wait)
      if (a.call.peer == peer && a.givenUpNs == 0) a.givenUpNs = now;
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
