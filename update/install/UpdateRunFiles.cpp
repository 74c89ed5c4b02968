#include "update/install/UpdateRunFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <cerrno>
#include <exception>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/LeftoverFiles.h"
#include "platform/shell/ProcessIdentity.h"
#include "update/common/UpdateFolders.h"
#include "update/install/ServicePackFiles.h"

namespace jov {
namespace {

// A sweep holds the folder only while it removes; longer means it hangs.
constexpr int kHoldWaitMs = 5000;

// The folder itself, never what a link at its name points to; empty with errno set when it cannot
// be opened.
UniqueFd OpenFolder(const QString& folder) {
  QString path = folder;
  // A trailing "/" would follow a link.
  if (path.endsWith(u'/')) path.chop(1);
  return UniqueFd(
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// What the processes that run were given in the backup folder: an updater is given the command file
// in its unpack folder. Anything else that names it keeps it too.
struct BackupInUse {
  QSet<QString> unpackFolders;
  bool any = false;
};

BackupInUse InUse(const QString& backup) {
  BackupInUse used;
  for (const QStringList& line : RunningCommandLines()) {
    for (const QString& argument : line) {
      const QString path = QDir::cleanPath(argument);
      if (path != backup.chopped(1) && !path.startsWith(backup)) continue;
      used.any = true;
      used.unpackFolders.insert(path.mid(backup.size()).section(u'/', 0, 0));
    }
  }
  return used;
}

void Remove(const QString& path) {
  if (!RemoveOwnEntry(path)) OutputDebugString(QStringLiteral("Update files: \"%1\" stays").arg(path));
}

}  // namespace

UpdateRunFiles::~UpdateRunFiles() {
  if (handedOver_) return;
  for (const QString& download : downloads_) Remove(download);
  if (!unpackFolder_.isEmpty()) Remove(unpackFolder_.chopped(1));
  // An updater handed over earlier that still waits (its program was kept open) may need the copies:
  // they are copies of the same installed files.
  if (copies_.isEmpty() || InUse(backupFolder_).any) return;
  for (const QString& copy : copies_) {
    Remove(copy);
    // The folders a name with a path made, while they are empty.
    for (QString folder = QFileInfo(copy).path(); folder.startsWith(backupFolder_);
         folder = QFileInfo(folder).path())
      if (::rmdir(QFile::encodeName(folder).constData()) != 0) break;
  }
}

void UpdateRunFiles::Hold() {
  if (hold_.get() >= 0) return;
  const QString folder = UpdateBackupFolder();
  UniqueFd fd = OpenFolder(folder);
  if (fd.get() < 0)
    throw EOSError(QStringLiteral("Cannot open \"%1\". %2").arg(folder, FormatSystemError(errno)));
  const QDeadlineTimer deadline(kHoldWaitMs);
  while (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
    const int error = errno;
    if ((error != EWOULDBLOCK && error != EINTR) || deadline.hasExpired())
      throw EOSError(QStringLiteral("Cannot hold \"%1\". %2").arg(folder, FormatSystemError(error)));
    QThread::msleep(20);
  }
  hold_ = std::move(fd);
  backupFolder_ = folder;
}

bool UpdateRunFiles::Backup(const QStringList& names) {
  try {
    Hold();
  } catch (const EOSError& e) {
    OutputDebugString(e.Message());
    return false;
  }
  return BackupFiles(&names, &copies_);
}

QString UpdateRunFiles::NewUnpackFolder() {
  Hold();
  unpackFolder_ = CreateUnpackFolder();
  return unpackFolder_;
}

void UpdateRunFiles::AddDownload(const QString& path) { downloads_ << path; }

void UpdateRunFiles::HandOver() { handedOver_ = true; }

void UpdateRunFiles::SweepLeftovers() {
  QString backup;
  try {
    backup = UpdateBackupFolderPath();
  } catch (const std::exception& e) {
    OutputDebugString(QString::fromUtf8(e.what()));
    return;
  }
  const UniqueFd fd = OpenFolder(backup);
  // None there, or a link in its place.
  if (fd.get() < 0) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) return;
  // A run holds it: what is there may be that run's.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  const BackupInUse used = InUse(backup);
  for (const QString& name : FolderEntryNames(backup)) {
    if (IsUnpackFolderName(name) ? used.unpackFolders.contains(name) : used.any) continue;
    Remove(backup + name);
  }
}

}  // namespace jov
