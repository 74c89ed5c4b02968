#pragma once

#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace jov::automation {

// Peers that let a call run past its deadline. A peer that missed (stopped, in a debugger, hung,
// or only slower than the wait) is passed over: no call waits for it until it answers an event
// within one wait of its sending, judged by when the answer arrived; a late answer does not bring it
// back. Each of its objects (channels) has at most one call outstanding meanwhile: what else is
// sent to it waits behind that one, merged, so that a hung program never collects a queue.
class StalledPeers : public QObject {
  Q_OBJECT
 public:
  StalledPeers();
  ~StalledPeers() override;

  // The peer did not answer in time: no call waits for it any longer. A peer passed over already
  // keeps its mark.
  void Mark(const QString& peer);
  bool IsStalled(const QString& peer) const;
  // A call sent to one of the peer's objects. Answered within waitMs of since (its sending, or when
  // it was first raised if it waited), it ends a pass-over made before; while it is out, what is
  // sent to that object of a passed-over peer waits behind it.
  void Sent(const QString& peer, const QString& channel, const QDBusPendingCall& call, int waitMs,
            QElapsedTimer since = {});
  // Sends now, or, to a passed-over peer's object with a call out, once that one has answered; a
  // send whose key is already waiting is merged into it. What send returns is tracked as Sent.
  void SendWhenFree(const QString& peer, const QString& channel, const QString& key,
                    const std::function<QDBusPendingCall()>& send, int waitMs);
  // The peer answered: it is passed over no more, and what waited for it goes out.
  void Answered(const QString& peer);
  // The peer left the bus: what waits for it is dropped.
  void Forget(const QString& peer);
  // Its calls still out, and its sends waiting behind them, over all its objects.
  int Outstanding(const QString& peer) const;
  int Waiting(const QString& peer) const;

 private:
  struct Queued {
    QString key;
    std::function<QDBusPendingCall()> send;
    int waitMs = 0;
    QElapsedTimer raised;
  };
  struct Channel {
    int out = 0;
    QList<Queued> waiting;
  };
  struct Peer {
    quint64 markedAt = 0;  // 0 while it is not passed over
    QHash<QString, Channel> channels;
  };
  void AnswerArrived(const QString& peer, const QString& channel, quint64 sentAt, bool inTime);
  // Sends what waits, one at a time to a passed-over peer's object, and forgets what is empty.
  void Flush(const QString& peer);

  QHash<QString, Peer> peers_;
  quint64 serial_ = 0;  // orders sends and marks
};

}  // namespace jov::automation
