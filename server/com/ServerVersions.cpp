#include "server/com/ServerVersions.h"

#include <QCoreApplication>

#include "server/engine/BrumkorDllTalk.h"
#include "shared/framework/VersionInfo.h"

namespace jov {

QString EngineVersionText() { return TBrumkorDllTalk::GetInstance().GetAssemblyVersion(); }

QString ServerVersionText() {
  return TVersionInfo::GetFileVersionText(QCoreApplication::applicationFilePath(), true);
}

QString ServerVersionTextLong() {
  return TVersionInfo::GetFileVersionText(QCoreApplication::applicationFilePath(), false);
}

}  // namespace jov
