#include "platform/automation/StalledPeers.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QTimer>

#include "platform/debuglog/DebugLog.h"

namespace jov::automation {

StalledPeers::StalledPeers(QDBusConnection connection) : connection_(std::move(connection)) {}

StalledPeers::~StalledPeers() = default;

void StalledPeers::Mark(const QString& peer, const QDBusMessage& probe, int waitMs) {
  if (peers_.contains(peer)) return;
  peers_.insert(peer, Entry{probe, waitMs, ++generation_});
  Probe(peer);
}

void StalledPeers::Answered(const QString& peer) {
  if (peers_.remove(peer) > 0) OutputDebugString(QStringLiteral(" Peer %1 answers again.").arg(peer));
}

void StalledPeers::Forget(const QString& peer) { peers_.remove(peer); }

void StalledPeers::SendWithoutWaiting(const QString& peer, const QDBusMessage& call) {
  const auto it = peers_.constFind(peer);
  if (it == peers_.constEnd()) return;
  // Only the object that missed the call tells that it moves again: another object of the peer may
  // have answered all along.
  if (call.path() == it->probe.path())
    Watch(peer, call, it->waitMs, /*retry=*/false);
  else
    connection_.send(call);
}

void StalledPeers::Probe(const QString& peer) {
  const auto it = peers_.constFind(peer);
  if (it != peers_.constEnd()) Watch(peer, it->probe, it->waitMs, /*retry=*/true);
}

void StalledPeers::Watch(const QString& peer, const QDBusMessage& call, int waitMs, bool retry) {
  if (!connection_.isConnected()) return;
  const quint64 generation = peers_.value(peer).generation;
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, waitMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, peer, generation, retry] {
    watcher->deleteLater();
    const auto entry = peers_.constFind(peer);
    if (entry == peers_.constEnd() || entry->generation != generation) return;
    const QDBusError::ErrorType error = watcher->isError() ? watcher->error().type() : QDBusError::NoError;
    if (error != QDBusError::NoReply && error != QDBusError::Timeout)
      Answered(peer);
    else if (retry)
      QTimer::singleShot(kRetryMs, this, [this, peer] { Probe(peer); });
  });
}

}  // namespace jov::automation
