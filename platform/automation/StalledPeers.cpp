#include "platform/automation/StalledPeers.h"

#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>

#include "platform/debuglog/DebugLog.h"

namespace jov::automation {

StalledPeers::StalledPeers() = default;

StalledPeers::~StalledPeers() = default;

void StalledPeers::Mark(const QString& peer) {
  Peer& p = peers_[peer];
  if (p.markedAt == 0) p.markedAt = ++serial_;
}

bool StalledPeers::IsStalled(const QString& peer) const {
  const auto it = peers_.constFind(peer);
  return it != peers_.constEnd() && it->markedAt != 0;
}

void StalledPeers::Sent(const QString& peer, const QString& channel, const QDBusPendingCall& call, int waitMs,
                        QElapsedTimer since) {
  const quint64 sentAt = ++serial_;
  ++peers_[peer].channels[channel].out;
  auto* watcher = new QDBusPendingCallWatcher(call, this);  // owned by this object until it answers
  if (!since.isValid()) since.start();
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, peer, channel, sentAt, since, waitMs] {
            watcher->deleteLater();
            // An error answer (no such object, a time-out of the bus) says nothing of how quick it is.
            AnswerArrived(peer, channel, sentAt, !watcher->isError() && since.elapsed() <= waitMs);
          });
}

void StalledPeers::AnswerArrived(const QString& peer, const QString& channel, quint64 sentAt, bool inTime) {
  const auto it = peers_.find(peer);
  if (it == peers_.end()) return;  // left the bus meanwhile
  --it->channels[channel].out;
  // A call sent before the mark is one the peer may have answered before it stopped; and while
  // another of its calls is still out (a hung object of a program that answers on another), the
  // peer does not move yet.
  int out = 0;
  for (const Channel& c : std::as_const(it->channels)) out += c.out;
  if (inTime && it->markedAt != 0 && it->markedAt < sentAt && out == 0) {
    it->markedAt = 0;
    OutputDebugString(QStringLiteral(" Peer %1 answers again.").arg(peer));
  }
  Flush(peer);
}

void StalledPeers::SendWhenFree(const QString& peer, const QString& channel, const QString& key,
                                const std::function<QDBusPendingCall()>& send, int waitMs) {
  Channel& c = peers_[peer].channels[channel];
  for (const Queued& q : std::as_const(c.waiting))
    if (q.key == key) return;  // the one waiting carries this too
  Queued queued{key, send, waitMs, {}};
  queued.raised.start();
  c.waiting.append(queued);
  Flush(peer);
}

void StalledPeers::Flush(const QString& peer) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  const bool stalled = it->markedAt != 0;
  // What goes out now: all of it to a peer that answers, one at a time per object to one passed over.
  QList<std::pair<QString, Queued>> due;
  for (auto c = it->channels.begin(); c != it->channels.end(); ++c) {
    if (!stalled)
      while (!c->waiting.isEmpty()) due.append({c.key(), c->waiting.takeFirst()});
    else if (c->out == 0 && !c->waiting.isEmpty())
      due.append({c.key(), c->waiting.takeFirst()});
  }
  for (const auto& [channel, queued] : due) Sent(peer, channel, queued.send(), queued.waitMs, queued.raised);
  it = peers_.find(peer);
  for (auto c = it->channels.begin(); c != it->channels.end();)
    c = c->out <= 0 && c->waiting.isEmpty() ? it->channels.erase(c) : std::next(c);
  if (it->markedAt == 0 && it->channels.isEmpty()) peers_.erase(it);
}

void StalledPeers::Answered(const QString& peer) {
  const auto it = peers_.find(peer);
  if (it == peers_.end() || it->markedAt == 0) return;
  it->markedAt = 0;
  OutputDebugString(QStringLiteral(" Peer %1 answers again.").arg(peer));
  Flush(peer);
}

void StalledPeers::Forget(const QString& peer) {
  // Calls still out find no entry and end quietly.
  peers_.remove(peer);
}

int StalledPeers::Outstanding(const QString& peer) const {
  int out = 0;
  for (const Channel& c : peers_.value(peer).channels) out += c.out;
  return out;
}

int StalledPeers::Waiting(const QString& peer) const {
  int waiting = 0;
  for (const Channel& c : peers_.value(peer).channels) waiting += static_cast<int>(c.waiting.size());
  return waiting;
}

}  // namespace jov::automation
