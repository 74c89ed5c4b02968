#include "platform/files/LeftoverFiles.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>

namespace jov {

QByteArray ProcessTaggedTemplate(const QString& folder, const QString& prefix, const QString& suffix) {
  QString base = folder;
  if (!base.endsWith(u'/')) base += u'/';
  return QFile::encodeName(base + prefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX") + suffix);
}

bool HasProcessEnded(pid_t pid) {
  return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

void RemoveLeftovers(const QString& folder, const QString& prefix, const QString& suffix) {
  const QRegularExpression tagged(
      QStringLiteral("^%1([1-9][0-9]{0,9})-[A-Za-z0-9]{6}%2$")
          .arg(QRegularExpression::escape(prefix), QRegularExpression::escape(suffix)));
  const QDir dir(folder);
  const QStringList names = dir.entryList(
      QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System | QDir::NoSymLinks,
      QDir::Unsorted);
  for (const QString& name : names) {
    const QRegularExpressionMatch match = tagged.match(name);
    if (!match.hasMatch()) continue;
    const pid_t pid = static_cast<pid_t>(match.captured(1).toLongLong());
    if (!HasProcessEnded(pid)) continue;
    const QString path = dir.filePath(name);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    if (S_ISDIR(st.st_mode))
      QDir(path).removeRecursively();
    else
      ::unlink(QFile::encodeName(path).constData());
  }
}

}  // namespace jov
