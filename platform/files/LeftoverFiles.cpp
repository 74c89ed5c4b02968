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
  return QFile::encodeName(base + prefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX") + suffix);
}

bool HasProcessEnded(pid_t pid) {
  return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

QStringList FolderEntryNames(const QString& folder) {
  QStringList names;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.append(QFile::decodeName(entry->d_name));
  }
  ::closedir(dir);
  return names;
}

void RemoveLeftovers(const QString& folder, const QString& prefix, const QString& suffix) {
  RemoveLeftovers(folder, FolderEntryNames(folder), prefix, suffix);
}

void RemoveLeftovers(const QString& folder, const QStringList& names, const QString& prefix,
                     const QString& suffix) {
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
    const QString path = dir.filePath(name);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    if (S_ISDIR(st.st_mode))
      QDir(path).removeRecursively();
    else
      ::unlink(QFile::encodeName(path).constData());
  }
}

}  // namespace jov
