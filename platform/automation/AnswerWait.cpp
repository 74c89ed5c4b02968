#include "platform/automation/AnswerWait.h"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/automation/Bus.h"

namespace jov::automation {
namespace {

int g_suspended = 0;

// The watchers and the timer of one suspension. It goes by itself once it has handed the
// coroutine back to the event loop, so the resumed coroutine never runs inside one of its slots.
class AnswersWatch : public QObject {
 public:
  AnswersWatch(std::shared_ptr<AnswersAwaiter::State> state, std::coroutine_handle<> waiting)
      : state_(std::move(state)), calls_(state_->calls), inTime_(state_->inTime), waiting_(waiting) {
    ++g_suspended;
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AnswersWatch::Check);
    for (qsizetype i = 0; i < calls_.size(); ++i) {
      if (calls_[i].call.isFinished()) {
        if (!calls_[i].deadline.hasExpired()) inTime_[i] = true;
        continue;
      }
      auto* watcher = new QDBusPendingCallWatcher(calls_[i].call, this);  // owned by this object
      connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, i] {
        // The arrival as the thread hears of it: with no wait nested beneath, that is at once.
        if (!calls_[i].deadline.hasExpired()) inTime_[i] = true;
        Check();
      });
    }
    Check();
  }

 private:
  void Check() {
    if (done_) return;
    qint64 wakeMs = 100;  // at least this often, so that the program's end is seen
    bool waiting = !CallsEnded();
    if (waiting) {
      waiting = false;
      for (qsizetype i = 0; i < calls_.size(); ++i) {
        if (calls_[i].call.isFinished() || calls_[i].deadline.hasExpired()) continue;
        waiting = true;
        wakeMs = std::min(wakeMs, std::max<qint64>(1, calls_[i].deadline.remainingTime()));
      }
    }
    if (waiting) {
      timer_.start(static_cast<int>(wakeMs));
      return;
    }
    done_ = true;
    --g_suspended;
    timer_.stop();
    const std::coroutine_handle<> waiting_handle = waiting_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiting_handle] { waiting_handle.resume(); }, Qt::QueuedConnection);
    deleteLater();
  }

  std::shared_ptr<AnswersAwaiter::State> state_;  // shared with the awaiter, whatever ends first
  QList<AwaitedAnswer>& calls_;
  QList<bool>& inTime_;
  std::coroutine_handle<> waiting_;
  QTimer timer_;
  bool done_ = false;
};

}  // namespace

int SuspendedWaits() { return g_suspended; }

AnswersAwaiter::AnswersAwaiter(QList<AwaitedAnswer> calls) : state_(std::make_shared<State>()) {
  state_->calls = std::move(calls);
  // Answered before the wait began: in time.
  for (const AwaitedAnswer& a : std::as_const(state_->calls)) state_->inTime.append(a.call.isFinished());
}

bool AnswersAwaiter::await_ready() const {
  return std::all_of(state_->calls.cbegin(), state_->calls.cend(),
                     [](const AwaitedAnswer& a) { return a.call.isFinished(); });
}

void AnswersAwaiter::await_suspend(std::coroutine_handle<> waiting) {
  // The state lives in the suspended coroutine's frame until it is resumed.
  new AnswersWatch(state_, waiting);  // deletes itself once it resumed the coroutine
}

QList<bool> AnswersAwaiter::await_resume() const { return state_->inTime; }

}  // namespace jov::automation
