#include "platform/automation/StalledPeers.h"

#include <QDBusError>
#include <QDBusPendingCallWatcher>

#include "platform/debuglog/DebugLog.h"

namespace jov::automation {

StalledPeers::StalledPeers() = default;

StalledPeers::~StalledPeers() = default;

void StalledPeers::Mark(const QString& peer, const QDBusPendingCall& missed) {
  if (peers_.contains(peer)) return;
  const quint64 generation = ++generation_;
  peers_.insert(peer, generation);
  auto* watcher = new QDBusPendingCallWatcher(missed, this);  // owned by this object until it answers
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, peer, generation] {
    watcher->deleteLater();
    const auto it = peers_.constFind(peer);
    if (it == peers_.constEnd() || it.value() != generation) return;
    // No answer at all (the peer left without one) ends nothing: leaving the bus is told apart.
    const QDBusError::ErrorType error = watcher->isError() ? watcher->error().type() : QDBusError::NoError;
    if (error == QDBusError::NoReply || error == QDBusError::Timeout) return;
    peers_.remove(peer);
    OutputDebugString(QStringLiteral(" Peer %1 answers again.").arg(peer));
  });
}

void StalledPeers::Forget(const QString& peer) { peers_.remove(peer); }

}  // namespace jov::automation
