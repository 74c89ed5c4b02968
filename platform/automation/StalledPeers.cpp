#include "platform/automation/StalledPeers.h"

#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <memory>

#include "platform/automation/Bus.h"
#include "platform/debuglog/DebugLog.h"

namespace jov::automation {

StalledPeers::StalledPeers() = default;

StalledPeers::~StalledPeers() = default;

void StalledPeers::Mark(const QString& peer) {
  StopWaitingFor(peer);
  if (peers_.contains(peer)) return;
  peers_.insert(peer, ++generation_);
}

StalledPeers::Standing StalledPeers::StandingOf(const QString& peer) const {
  if (IsStalled(peer)) return Standing::Stalled;
  return AwaitedBeneath(peer) ? Standing::AwaitedBeneath : Standing::Waited;
}

void StalledPeers::WatchRefreshes(const QString& peer, const QList<QDBusPendingCall>& refreshes) {
  const auto it = peers_.constFind(peer);
  if (it == peers_.constEnd() || refreshes.isEmpty()) return;
  const quint64 generation = it.value();
  // The answers still missing; the count drops to zero only when every one came in time.
  auto left = std::make_shared<qsizetype>(refreshes.size());
  for (const QDBusPendingCall& refresh : refreshes) {
    auto* watcher = new QDBusPendingCallWatcher(refresh, this);  // owned by this object until it answers
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, peer, generation, left] {
      watcher->deleteLater();
      if (*left <= 0) return;
      if (watcher->isError()) {
        *left = 0;  // late, or no answer at all: the peer stays passed over
        OutputDebugString(
            QStringLiteral(" OnRefresh Sink %1 stays passed over: %2").arg(peer, watcher->error().message()));
        return;
      }
      if (--*left > 0) return;
      // A mark made since these were sent is one they cannot end.
      const auto at = peers_.constFind(peer);
      if (at != peers_.constEnd() && at.value() == generation) Answered(peer);
    });
  }
}

void StalledPeers::Answered(const QString& peer) {
  if (peers_.remove(peer) > 0) OutputDebugString(QStringLiteral(" Peer %1 answers again.").arg(peer));
}

void StalledPeers::Forget(const QString& peer) { peers_.remove(peer); }

}  // namespace jov::automation
