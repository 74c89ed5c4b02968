#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QHash>
#include <QObject>
#include <QString>

namespace jov::automation {

// Peers that let a call run past its deadline. A peer that missed (stopped, in a debugger, hung,
// or only slower than the wait) is passed over until it answers an event within the wait again, so
// that it costs the others one wait, not one per call: the refreshes it is still sent, each given
// the wait, or an event of a call of its own. The late answer to the call it missed, an answer of
// its bus connection or of another of its objects, and a refresh that one of its sinks answers late
// tell nothing of the others.
class StalledPeers : public QObject {
  Q_OBJECT
 public:
  StalledPeers();
  ~StalledPeers() override;

  // The peer did not answer in time: no wait waits for it any longer. A peer passed over already
  // keeps its mark.
  void Mark(const QString& peer);
  bool IsStalled(const QString& peer) const { return peers_.contains(peer); }
  // Whether an event asked now waits for the peer: not for one that missed an earlier event, nor,
  // in a call served inside a wait, for one that wait still waits for (that call passes it over).
  enum class Standing { Waited, Stalled, AwaitedBeneath };
  Standing StandingOf(const QString& peer) const;
  // The refreshes of one change sent to a passed-over peer without waiting, each with the event
  // wait as its time-out: once every one of them answers in time, the peer is passed over no more.
  void WatchRefreshes(const QString& peer, const QList<QDBusPendingCall>& refreshes);
  // The peer answered an event within the wait it was given: it is passed over no more.
  void Answered(const QString& peer);
  // The peer left the bus.
  void Forget(const QString& peer);

 private:
  QHash<QString, quint64> peers_;  // peer -> the mark's generation, which tells it from an earlier
  quint64 generation_ = 0;
};

}  // namespace jov::automation
