#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <memory>

namespace jov {

// What the events of one served call share, across every suspension of the call: its caller, whose
// own sinks are asked the call's events whatever else is pending for them and waited for as long as
// the caller waits, and the one wait of every other program's sinks, which nothing another program
// does moves.
class TCallEvents {
 public:
  TCallEvents(QString caller, int waitMs) : caller_(std::move(caller)), waitMs_(waitMs) {}

  // The calling client's unique bus name; empty for a call from inside the server.
  const QString& Caller() const { return caller_; }
  bool IsCallers(const QString& client) const { return !caller_.isEmpty() && client == caller_; }
  // The deadline of other programs' sinks asked now: what is left of the call's one wait, which
  // only waiting for them uses up (the caller's own sink may keep it at a dialog meanwhile). Once it
  // is over, the call's later events get a little more (a fifth of the wait, once for the call), so
  // that a program quick to answer still hears the rest of the call.
  QDeadlineTimer OthersDeadline() const {
    qint64 left = waitMs_ - spentMs_;
    if (WaitIsOver()) left += waitMs_ / 5;
    return QDeadlineTimer(left > kGrainMs ? left : 0);
  }
  // The call waited this long for other programs' sinks.
  void Waited(qint64 ms) { spentMs_ += ms; }
  // True once the call's one wait is over, or all but the timers' grain of it: a sink asked now only
  // gets the little more.
  bool WaitIsOver() const { return spentMs_ >= waitMs_ - kGrainMs; }
  int WaitMs() const { return waitMs_; }

 private:
  static constexpr qint64 kGrainMs = 20;
  QString caller_;
  int waitMs_;
  qint64 spentMs_ = 0;
};

using CallEvents = std::shared_ptr<TCallEvents>;

}  // namespace jov
