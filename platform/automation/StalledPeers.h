#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>

namespace jov::automation {

// Peers that let a call run out its wait. A stalled peer (stopped, in a debugger, hung) is passed
// over until it answers again, so that it costs the others one wait, not one per call: each is
// asked in the background, with a call of the kind it missed, until a reply comes. A peer whose bus
// connection still answers but whose handlers hang does not count as answering.
class StalledPeers : public QObject {
  Q_OBJECT
 public:
  explicit StalledPeers(QDBusConnection connection);
  ~StalledPeers() override;

  // The peer did not answer a call in time; probe is a harmless call of the same kind that it is
  // asked until it answers, each time waiting at most waitMs.
  void Mark(const QString& peer, const QDBusMessage& probe, int waitMs);
  bool IsStalled(const QString& peer) const { return peers_.contains(peer); }
  // Sends a call of the kind the stalled peer missed without waiting for it; its answer counts as
  // the peer answering again when it goes to the object that missed the call (the probe's).
  void SendWithoutWaiting(const QString& peer, const QDBusMessage& call);
  // The peer left the bus.
  void Forget(const QString& peer);

  // A probe that found no answer is sent again after this long.
  static constexpr int kRetryMs = 1000;

 private:
  void Probe(const QString& peer);
  // Watches a call to the peer: an answer ends the mark, a missed wait sends the probe again after
  // kRetryMs when retry says so.
  void Watch(const QString& peer, const QDBusMessage& call, int waitMs, bool retry);
  void Answered(const QString& peer);

  QDBusConnection connection_;
  struct Entry {
    QDBusMessage probe;
    int waitMs = 0;
    quint64 generation = 0;  // tells a probe of this mark from one of an earlier
  };
  QHash<QString, Entry> peers_;
  quint64 generation_ = 0;
};

}  // namespace jov::automation
