#include "platform/automation/StalledPeers.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QTimer>

#include "platform/automation/Bus.h"
#include "platform/debuglog/DebugLog.h"

namespace jov::automation {

StalledPeers::StalledPeers(QDBusConnection connection) : connection_(std::move(connection)) {}

StalledPeers::~StalledPeers() = default;

void StalledPeers::Mark(const QString& peer, const QString& path) {
  if (peers_.contains(peer)) return;
  peers_.insert(peer, Entry{path, ++generation_});
  Probe(peer);
}

void StalledPeers::Forget(const QString& peer) { peers_.remove(peer); }

void StalledPeers::Probe(const QString& peer) {
  const auto it = peers_.constFind(peer);
  if (it == peers_.constEnd() || !connection_.isConnected()) return;
  const quint64 generation = it->generation;
  // Served by the thread that serves the object, as the missed call was: a peer whose bus thread
  // still runs but whose objects hang does not count as answering.
  const QDBusMessage call = QDBusMessage::createMethodCall(
      peer, it->path, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, peer, generation] {
    watcher->deleteLater();
    const auto entry = peers_.constFind(peer);
    if (entry == peers_.constEnd() || entry->generation != generation) return;
    const QDBusError::ErrorType error = watcher->isError() ? watcher->error().type() : QDBusError::NoError;
    if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
      QTimer::singleShot(kRetryMs, this, [this, peer] { Probe(peer); });
      return;
    }
    peers_.remove(peer);
    OutputDebugString(QStringLiteral(" Peer %1 answers again.").arg(peer));
  });
}

}  // namespace jov::automation
