#pragma once

#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QList>
#include <coroutine>
#include <memory>

namespace jov::automation {

// A sent call whose answer a coroutine waits for, and how long it waits for it.
struct AwaitedAnswer {
  QDBusPendingCall call;
  QDeadlineTimer deadline;
};

// Waits for the answers to sent calls without a nested event loop: the awaiting coroutine is
// suspended and resumed from the event loop once every call has answered or passed its deadline,
// or the program's end has come. Meanwhile the thread serves everything else at the top. The result
// says per call, in the order given, whether its answer arrived by its deadline (judged by when the
// thread was told of it, not by the bus's own time-out).
class AnswersAwaiter {
 public:
  explicit AnswersAwaiter(QList<AwaitedAnswer> calls);

  bool await_ready() const;
  void await_suspend(std::coroutine_handle<> waiting);
  QList<bool> await_resume() const;

 public:
  struct State {
    QList<AwaitedAnswer> calls;
    QList<bool> inTime;
  };

 private:
  std::shared_ptr<State> state_;
};

// How many waits are suspended now: objects released meanwhile stay until they end, as during a
// nested call.
int SuspendedWaits();

inline AnswersAwaiter AwaitAnswers(QList<AwaitedAnswer> calls) { return AnswersAwaiter(std::move(calls)); }

}  // namespace jov::automation
