#include "server/com/ServerVersions.h"

#include <QCoreApplication>

#include "server/engine/BrumkorDllTalk.h"
#include "shared/framework/VersionInfo.h"

namespace jov {

QString EngineVersionText() { return TBrumkorDllTalk::GetInstance().GetAssemblyVersion(); }

// The program file does not change while it runs: its version is read once.
QString ServerVersionText() {
  static const QString text = TVersionInfo::GetFileVersionText(QCoreApplication::applicationFilePath(), true);
  return text;
}

QString ServerVersionTextLong() {
  static const QString text =
      TVersionInfo::GetFileVersionText(QCoreApplication::applicationFilePath(), false);
  return text;
}

}  // namespace jov
