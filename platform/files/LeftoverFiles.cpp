/*
 * Names work files after the process that makes them, and sweeps them away once that process has
 * ended. A sweep lists the folder cheaply and skips names without the prefix. It matches the rest
 * against the template's shape, asks the kernel whether the named process still exists, and then
 * removes only this user's non-link entries.
 */
#include "platform/files/LeftoverFiles.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <string_view>

namespace jov {

QByteArray ProcessTaggedTemplate(const QString& folder, const QString& prefix, const QString& suffix) {
  QString base = folder;
  if (!base.endsWith(u'/')) base += u'/';
  // With folder "/tmp", prefix ".jov-", suffix ".partial" and pid 4242, this gives
  // "/tmp/.jov-4242-XXXXXX.partial", whose Xs mkostemps or mkdtemp replace.
  return QFile::encodeName(base + prefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX") + suffix);
}

bool HasProcessEnded(pid_t pid) {
  // Signal 0 only tests for the process. ESRCH alone proves it is gone, while EPERM means it
  // exists under another user.
  return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

QStringList FolderEntryNames(const QString& folder) {
  QStringList names;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir == nullptr) return names;
  // readdir is used without a stat per entry, so large folders cost one pass.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.append(QFile::decodeName(entry->d_name));
  }
  ::closedir(dir);
  return names;
}

bool RemoveOwnEntry(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // lstat looks at a link itself rather than its target, and an entry that is already gone counts
  // as removed.
  if (::lstat(native.constData(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Qt removes a link met inside the folder and never enters it.
  if (S_ISDIR(st.st_mode)) return QDir(path).removeRecursively();
  return ::unlink(native.constData()) == 0 || errno == ENOENT;
}

void RemoveLeftovers(const QString& folder, const QString& prefix, const QString& suffix) {
  RemoveLeftovers(folder, FolderEntryNames(folder), prefix, suffix);
}

void RemoveLeftovers(const QString& folder, const QStringList& names, const QString& prefix,
                     const QString& suffix) {
  // The pattern accepts a pid of one to ten digits without a leading zero, followed by the six
  // characters that the template filled in. For example, ".jov-4242-a1B2c3.partial" captures 4242.
  const QRegularExpression tagged(
      QStringLiteral("^%1([1-9][0-9]{0,9})-[A-Za-z0-9]{6}%2$")
          .arg(QRegularExpression::escape(prefix), QRegularExpression::escape(suffix)));
  const QDir dir(folder);
  for (const QString& name : names) {
    // Most names in a shared folder are others': the cheap test first.
    if (!name.startsWith(prefix)) continue;
    const QRegularExpressionMatch match = tagged.match(name);
    if (!match.hasMatch()) continue;
    const pid_t pid = static_cast<pid_t>(match.captured(1).toLongLong());
    if (!HasProcessEnded(pid)) continue;
    // What stays is tried again by the next sweep.
    static_cast<void>(RemoveOwnEntry(dir.filePath(name)));
  }
}

}  // namespace jov
