#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QVariantList>
#include <memory>

namespace jov {

// The answer to a bus call that is sent once the call's events are answered or their deadline has
// passed, while the server serves other calls meanwhile.
class TDeferredReply {
 public:
  // Takes the call now being served from the context and tells the bus that it answers later.
  static std::shared_ptr<TDeferredReply> Take(const QDBusContext& context) {
    context.setDelayedReply(true);
    return std::shared_ptr<TDeferredReply>(new TDeferredReply(context.connection(), context.message()));
  }
  // The return value and the out arguments, in order; none for a method without them.
  void SetValues(QVariantList values) { values_ = std::move(values); }
  // An error answer in place of the values.
  void SetError(QString name, QString text) {
    errorName_ = std::move(name);
    errorText_ = std::move(text);
  }
  void Send() {
    if (sent_) return;
    sent_ = true;
    connection_.send(errorName_.isEmpty() ? call_.createReply(values_)
                                          : call_.createErrorReply(errorName_, errorText_));
  }

 private:
  TDeferredReply(QDBusConnection connection, QDBusMessage call)
      : connection_(std::move(connection)), call_(std::move(call)) {}

  QDBusConnection connection_;
  QDBusMessage call_;
  QVariantList values_;
  QString errorName_;
  QString errorText_;
  bool sent_ = false;
};

// Sends the reply once the events are over, however they ended.
inline QCoro::Task<> ReplyAfter(QCoro::Task<> events, std::shared_ptr<TDeferredReply> reply) {
  try {
    co_await events;
  } catch (...) {
    // The events' failure is the call's own business; the caller still gets its answer.
  }
  reply->Send();
}

// What an object's bus calls answer when their events outlast them: the reply of the call served
// now waits for its events, while the server serves other calls, and takes the values the method
// hands to Answer as it returns.
class TLaterReplies {
 public:
  explicit TLaterReplies(const QDBusContext& context) : context_(context) {}

  // A method's frame begins: no reply of an earlier call is left to take its values.
  void Begin() { deferred_.reset(); }
  // A call from inside the server, or one whose events are all over, answers as it returns.
  void AnswerAfter(QCoro::Task<> events) {
    deferred_.reset();
    if (events.isReady() || !context_.calledFromDBus()) return;
    deferred_ = TDeferredReply::Take(context_);
    ReplyAfter(std::move(events), deferred_);
  }
  // The method's return value and out arguments, for a reply that waits.
  template <typename R, typename... Outs>
  R Answer(R result, const Outs&... outs) {
    if (Waiting()) {
      deferred_->SetValues({QVariant::fromValue(result), QVariant::fromValue(outs)...});
      deferred_.reset();
    }
    return result;
  }
  void AnswerError(const QString& name, const QString& text) {
    if (Waiting()) {
      deferred_->SetError(name, text);
      deferred_.reset();
      return;
    }
    context_.sendErrorReply(name, text);
  }

 private:
  bool Waiting() const { return deferred_ && context_.calledFromDBus(); }

  const QDBusContext& context_;
  std::shared_ptr<TDeferredReply> deferred_;
};

// The bus call served now answers with what the task makes, once it is made; a call from inside
// the process (a test) waits for it.
template <typename T>
QCoro::Task<> ReplyWhenMade(QCoro::Task<T> task, std::shared_ptr<TDeferredReply> reply) {
  try {
    const T value = co_await task;
    reply->SetValues(QVariantList{QVariant::fromValue(value)});
  } catch (const std::exception& e) {
    // A caller left without an answer would wait until its own time-out.
    reply->SetError(QString::fromLatin1("org.freedesktop.DBus.Error.Failed"), QString::fromUtf8(e.what()));
  }
  reply->Send();
}
template <typename T>
T AnswerWhenMade(const QDBusContext& context, QCoro::Task<T> task) {
  // Made already, or asked from inside the process: no bus call to answer later.
  if (task.isReady() || !context.calledFromDBus()) return QCoro::waitFor(std::move(task));
  ReplyWhenMade(std::move(task), TDeferredReply::Take(context));
  return T{};
}

}  // namespace jov
