#include "desktop/browser/PageProfile.h"

#include <QByteArray>
#include <QWebEngineProfile>

#include "desktop/browser/PageRequestFilter.h"

namespace jov {
namespace {

constexpr char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// Seen to matter with a page that tries every way out: peer connections only through the proxy (else
// STUN and TURN go out over UDP); a proxy that leads nowhere, for loopback addresses too; every
// name, the proxy's as well, resolving to nothing without a name server's question (either of these
// two stops TURN over TCP and WebTransport's QUIC). QUIC is off besides, for any load that got past
// them.
constexpr const char* kContainment[] = {
    "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
    "--proxy-server=socks5://nowhere.invalid:9",
    "--proxy-bypass-list=<-loopback>",
    "--host-resolver-rules=\"MAP * ~NOTFOUND\"",
    "--disable-quic",
};
// No shared workers: their reads of files never reach the request filter (they belong to no page).
// Joined to the user's own list of the switch, if any, as the engine keeps only the last one.
constexpr char kDisableBlinkFeatures[] = "--disable-blink-features=";
constexpr char kNoSharedWorkers[] = "SharedWorker";

QByteArray ContainedFlags(QByteArray flags) {
  for (const char* flag : kContainment) flags += (flags.isEmpty() ? "" : " ") + QByteArray(flag);
  const QByteArray list(kDisableBlinkFeatures);
  const qsizetype at = flags.indexOf(list);
  if (at < 0)
    flags += ' ' + list + kNoSharedWorkers;
  else
    flags.insert(at + list.size(), QByteArray(kNoSharedWorkers) + ',');
  return flags;
}

QWebEngineProfile* StartContained() {
  // The switches go to the engine alone: the programs this one starts (a browser built on the same
  // engine, say) get the environment as it was.
  const bool wasSet = qEnvironmentVariableIsSet(kFlagsVariable);
  const QByteArray before = qgetenv(kFlagsVariable);
  qputenv(kFlagsVariable, ContainedFlags(before));
  QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();  // starts the engine
  if (wasSet)
    qputenv(kFlagsVariable, before);
  else
    qunsetenv(kFlagsVariable);
  profile->setUrlRequestInterceptor(new PageRequestFilter(profile));  // owned by the profile
  return profile;
}

}  // namespace

QWebEngineProfile* PageProfile() {
  static QWebEngineProfile* const profile = StartContained();
  return profile;
}

}  // namespace jov
