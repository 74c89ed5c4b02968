#include "shared/framework/JOVGlobal.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/ExecutableFile.h"

namespace jov {

namespace {

// The command line as the kernel holds it, for a first use before the application exists.
QStringList ProcessArguments() {
  QFile f(QStringLiteral("/proc/self/cmdline"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList arguments;
  QList<QByteArray> parts = f.readAll().split('\0');
  if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();  // each argument ends with a NUL
  for (const QByteArray& a : parts) arguments << QFile::decodeName(a);
  return arguments;
}

}  // namespace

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
    // The program's own folder, never the working folder: settings defaults are read from it.
    const bool app = QCoreApplication::instance() != nullptr;
    TJOVGlobal g(app ? QCoreApplication::applicationDirPath() : QFileInfo(ExecutableFile()).absolutePath(),
                 app ? QCoreApplication::arguments() : ProcessArguments());
    if (g.DebugMode()) debuglog::SetEnabled(true);
    return g;
  }();
  return instance;
}

}  // namespace jov
