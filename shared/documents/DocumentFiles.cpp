/*
 * Keeps file dates in even seconds, decides whether another process may still be using a file,
 * copies files through a ReplacementFile, and manages temp copy folders. A temp copy folder is the
 * prefix plus a positive number, made with mkdir and marked with an empty owner file naming the
 * creating pid. RemoveLeftoverTempCopyFolders later deletes this user's marked folders once every
 * pid they name has ended. IsHeldOpen treats any doubt as held and scans /proc only when the
 * cheaper tests pass, caching the scan in the OpenFileScan object.
 */
#include "shared/documents/DocumentFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/files/LeftoverFiles.h"
#include "platform/files/RegularFile.h"
#include "platform/files/ReplacementFile.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/FileShare.h"

namespace jov {

namespace {

const QString kTempCopyFolderPrefix = QStringLiteral("~TempDir");
const QString kOwnerMarkPrefix = QStringLiteral(".~owner:");

// Accepts the prefix followed by a number without a leading zero, e.g. "~TempDir12" but not
// "~TempDir0" or "~TempDir012".
bool IsTempCopyFolderName(const QString& name) {
  static const QRegularExpression folderName(
      QStringLiteral("^%1[1-9][0-9]*$").arg(QRegularExpression::escape(kTempCopyFolderPrefix)));
  return folderName.match(name).hasMatch();
}

// Rounds down to an even value, also below zero: 7 gives 6; -3 gives -3 - ((-1 + 2) % 2) = -4.
qint64 EvenSeconds(qint64 seconds) { return seconds - (((seconds % 2) + 2) % 2); }

// The files (device and inode) that the processes whose descriptors we can see hold open. Temp
// copies lie in the user's private temp folder, so only the user's own processes can open them,
// and /proc shows all of those.
std::set<std::pair<dev_t, ino_t>> ScanOpenFiles() {
  std::set<std::pair<dev_t, ino_t>> held;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return held;
  while (const dirent* process = ::readdir(proc)) {
    // Only names starting with 1-9 are process folders, so entries such as "self" or "." are
    // skipped.
    if (process->d_name[0] < '1' || process->d_name[0] > '9') continue;
    const QByteArray fdFolder = QByteArray("/proc/") + process->d_name + "/fd";
    // The fd folder is opened as a descriptor so that fstatat can resolve each entry relative to
    // it.
    const int fdDir = ::open(fdFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) continue;  // gone, or not ours to see
    DIR* fds = ::fdopendir(fdDir);
    if (fds == nullptr) {
      ::close(fdDir);
      continue;
    }
    while (const dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      struct stat st {};
      // Without AT_SYMLINK_NOFOLLOW the fd link is followed to the open file itself; only regular
      // files are kept, so pipes and sockets drop out.
      if (::fstatat(fdDir, fd->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
        held.emplace(st.st_dev, st.st_ino);
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return held;
}

}  // namespace

std::optional<TDateTime> GetFileDate(const QString& path) {
  struct stat st {};
  // An empty path or a failed stat gives no date.
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return FromQDateTime(QDateTime::fromSecsSinceEpoch(EvenSeconds(st.st_mtim.tv_sec)));
}

bool SetFileDate(const QString& path, TDateTime date) {
  if (path.isEmpty()) return false;
  const QDateTime local = ToQDateTime(date);
  if (!local.isValid()) return false;
  // UTIME_OMIT keeps the access time; the modification time is rounded like GetFileDate's, so the
  // date reads back unchanged.
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {static_cast<time_t>(EvenSeconds(local.toSecsSinceEpoch())), 0}};
  return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool OpenFileScan::IsHeldOpen(const QString& path) {
  struct stat st {};
  // A path that cannot be stat'ed or is not a regular file counts as held open.
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return true;
  if (!CanOpenFile(path, FileAccess::Read, FileShare::Exclusive)) return true;
  // Office suites keep a lock file beside the document instead of keeping the document open.
  const QFileInfo file(path);
  struct stat lock {};
  const QString lockFile = file.path() + QStringLiteral("/.~lock.") + file.fileName() + u'#';
  if (::lstat(QFile::encodeName(lockFile).constData(), &lock) == 0) return true;
  // The scan runs at most once per OpenFileScan and serves every later path; IsFileHeldOpen makes
  // a fresh one each call.
  if (!held_) held_ = ScanOpenFiles();
  // Matching by device and inode also catches the file opened through another path or hard link.
  return held_->count({st.st_dev, st.st_ino}) > 0;
}

bool IsFileHeldOpen(const QString& path) { return OpenFileScan().IsHeldOpen(path); }

bool CopyFileOver(const QString& source, const QString& target, bool failIfExists, QString* error) {
  auto fail = [&](const QString& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  UniqueFd fd = OpenRegularFile(source, O_RDONLY);
  if (fd.get() < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
  QFile in;
  // The descriptor passes to the QFile, which closes it.
  if (!in.open(fd.Release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return fail(in.errorString());
  try {
    // Checked first too, so that a large copy is not made for nothing.
    if (failIfExists && QFileInfo::exists(target)) RaiseOSError(EEXIST);
    ReplacementFile out(target);
    while (!in.atEnd()) {
      const QByteArray block = in.read(1 << 16);
      // Only an empty block with an error stops the copy early.
      if (block.isEmpty() && in.error() != QFileDevice::NoError) return fail(in.errorString());
      out.Write(block);
    }
    out.Commit(failIfExists ? ReplacementFile::IfTargetExists::Fail
                            : ReplacementFile::IfTargetExists::Replace);
  } catch (const EOSError& e) {
    // Errors raised here, including the EEXIST above, become the error text and a false result.
    return fail(e.Message());
  }
  return true;
}

QString CreateTempCopyFolder(const QString& folder) {
  QString base = folder;
  if (!base.endsWith(u'/')) base += u'/';
  // mkdir either creates the folder or fails, so two processes never get the same number; EEXIST
  // moves to the next one, any other error or 99999 misses gives an empty string.
  for (int n = 1; n < 100000; ++n) {
    const QString candidate = base + kTempCopyFolderPrefix + QString::number(n);
    if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0) {
      MarkTempCopyFolder(candidate);
      return candidate;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

void MarkTempCopyFolder(const QString& folder) {
  const QString mark = folder + u'/' + kOwnerMarkPrefix + QString::number(::getpid());
  // Never truncates: the mark may be there already.
  const int fd =
      ::open(QFile::encodeName(mark).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

void RemoveLeftoverTempCopyFolders(const QString& tempFolder, const QStringList& names) {
  // Matches a mark such as ".~owner:1234": one to ten digits, no leading zero.
  static const QRegularExpression ownerMark(
      QStringLiteral("^%1([1-9][0-9]{0,9})$").arg(QRegularExpression::escape(kOwnerMarkPrefix)));
  const QDir dir(tempFolder);
  for (const QString& name : names) {
    // Most names in a shared folder are others': the cheap test first.
    if (!name.startsWith(kTempCopyFolderPrefix)) continue;
    const QString path = dir.filePath(name);
    struct stat st {};
    // lstat keeps a symlink from being followed; folders owned by another user are left alone.
    if (!IsTempCopyFolderName(name) || ::lstat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    bool marked = false;
    bool inUse = false;
    for (const QString& file :
         QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
      const QRegularExpressionMatch match = ownerMark.match(file);
      if (!match.hasMatch()) continue;
      const qlonglong pid = match.captured(1).toLongLong();
      marked = true;
      // A pid too large for pid_t counts as in use, so its folder is kept.
      inUse = inUse || pid > std::numeric_limits<pid_t>::max() || !HasProcessEnded(static_cast<pid_t>(pid));
    }
    // Only folders with at least one mark, all of whose pids have ended, are removed; unmarked
    // folders stay.
    if (marked && !inUse) QDir(path).removeRecursively();
  }
}

bool IsTempCopyPath(const QString& tempFolder, const QString& path) {
  // The path must already be absolute and clean: "/tmp/a/../b" is refused.
  if (tempFolder.isEmpty() || !QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path) return false;
  const QFileInfo file(path);
  const QFileInfo folder(file.path());
  // True only for a valid file name directly inside a temp copy folder that itself lies directly
  // in tempFolder.
  return IsValidFileName(file.fileName()) && IsTempCopyFolderName(folder.fileName()) &&
         folder.path() == QDir::cleanPath(tempFolder);
}

QString BareFileName(const QString& name) {
  // Either separator counts; with none, -1 + 1 keeps the whole name, and "a\\b/c.txt" gives
  // "c.txt".
  const qsizetype separator = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
  const QString bare = name.mid(separator + 1);
  return IsValidFileName(bare) ? bare : QString();
}

}  // namespace jov
