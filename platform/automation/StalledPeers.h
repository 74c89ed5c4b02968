#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QHash>
#include <QObject>
#include <QString>

namespace jov::automation {

// Peers that let a call run past its deadline. A stalled peer (stopped, in a debugger, hung) is
// passed over until that very call answers, so that it costs the others one wait, not one per call.
// No other answer counts: a peer whose bus connection, another of its objects or another kind of
// call still answers may hang on the call it missed all the same.
class StalledPeers : public QObject {
  Q_OBJECT
 public:
  StalledPeers();
  ~StalledPeers() override;

  // The peer did not answer missed in time; missed must have been sent without a time-out of its
  // own (kNoCallTimeout), so that its answer still comes. A peer passed over already keeps its mark.
  void Mark(const QString& peer, const QDBusPendingCall& missed);
  bool IsStalled(const QString& peer) const { return peers_.contains(peer); }
  // The peer left the bus.
  void Forget(const QString& peer);

 private:
  QHash<QString, quint64> peers_;  // peer -> the mark's generation, which tells it from an earlier
  quint64 generation_ = 0;
};

}  // namespace jov::automation
