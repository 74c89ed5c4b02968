#include "shared/framework/JOVGlobal.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/debuglog/DebugLog.h"

namespace jov {

TJOVGlobal::TJOVGlobal(const QString& applicationFolder, const QStringList& arguments)
    : applicationFolder_(applicationFolder) {
  if (!applicationFolder_.endsWith('/')) applicationFolder_ += '/';
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i].compare(QLatin1String("/debug"), Qt::CaseInsensitive) == 0) {
      debugMode_ = true;
      break;
    }
  }
}

TJOVGlobal& TJOVGlobal::GetInstance() {
  static TJOVGlobal instance = [] {
    const bool app = QCoreApplication::instance() != nullptr;
    TJOVGlobal g(app ? QCoreApplication::applicationDirPath() : QDir::currentPath(),
                 app ? QCoreApplication::arguments() : QStringList());
    if (g.DebugMode()) debuglog::SetEnabled(true);
    return g;
  }();
  return instance;
}

}  // namespace jov
