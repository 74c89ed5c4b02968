#include "platform/shell/Shell.h"

#include <QProcess>
#include <QStandardPaths>

namespace jov {

namespace {

IShell* g_override = nullptr;

// Options never reach the opener through a target.
bool IsSafeTarget(const QString& target) { return !target.isEmpty() && !target.startsWith(u'-'); }

// Qt reports a failed start with the failed call and the system's error text,
// e.g. "execv: No such file or directory".
bool StartDetached(const QString& program, const QStringList& arguments, const QString& folder,
                   qint64* pid = nullptr, QString* error = nullptr) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(folder);
  if (process.startDetached(pid)) return true;
  if (error) *error = process.errorString();
  return false;
}

}  // namespace

IShell& Shell() {
  if (g_override) return *g_override;
  static SystemShell system;
  return system;
}

ScopedShell::ScopedShell(IShell& shell) : previous_(g_override) { g_override = &shell; }

ScopedShell::~ScopedShell() { g_override = previous_; }

qint64 SystemShell::StartProcess(const QString& program, const QStringList& arguments,
                                 const QString& folder) {
  qint64 pid = 0;
  QString error;
  if (!StartDetached(program, arguments, folder, &pid, &error)) {
    throw EOSError(QStringLiteral("%1: %2").arg(program, error));
  }
  return pid;
}

QString SystemShell::DefaultHandler(const QString& mimeType) {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
  if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
    query.kill();
    query.waitForFinished(1000);
    return {};
  }
  // More than one entry may be listed; the first is the default.
  const QString out = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
  return out.section(u';', 0, 0).section(u'\n', 0, 0).trimmed();
}

bool SystemShell::Open(const QString& target, const QString& folder) {
  if (!IsSafeTarget(target)) return false;
  return StartDetached(QStringLiteral("xdg-open"), {target}, folder);
}

bool SystemShell::OpenWith(const QString& desktopEntry, const QString& target) {
  if (!IsSafeTarget(target) || desktopEntry.contains(u'/')) return false;
  const QString entryFile = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopEntry);
  if (entryFile.isEmpty()) return false;
  return StartDetached(QStringLiteral("gio"), {QStringLiteral("launch"), entryFile, target}, QString());
}

}  // namespace jov
