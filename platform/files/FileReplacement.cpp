/*
 * Carries out the replacement steps in order. ModeForReplacing chooses the mode, and
 * PrepareReplacement applies it and flushes the new file's data before any rename. RenameOver then
 * swaps the name atomically, and SyncFolder flushes the folder entry so that the rename itself
 * reaches the disk.
 */
#include "platform/files/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

namespace jov {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool UniqueFd::Close() {
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

mode_t ModeForReplacing(const QString& target) {
  struct stat st {};
  if (::stat(QFile::encodeName(target).constData(), &st) == 0) return st.st_mode & 07777;
  // The umask can only be read by setting it, so the second call puts it back. A mask of 022 gives
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

int PrepareReplacement(int fd, const QString& target) {
  if (::fchmod(fd, ModeForReplacing(target)) != 0 || ::fsync(fd) != 0) return errno;
  return 0;
}

int RenameOver(const QString& newFile, const QString& target, bool noReplace) {
  const QByteArray from = QFile::encodeName(newFile);
  const QByteArray to = QFile::encodeName(target);
  // With RENAME_NOREPLACE, the rename fails with EEXIST rather than overwrite the target.
  const int rc = noReplace
                     ? ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
                     : ::rename(from.constData(), to.constData());
  // errno is taken before SyncFolder, whose own calls could change it.
  if (rc != 0) return errno;
  SyncFolder(QFileInfo(target).absolutePath());
  return 0;
}

void SyncFolder(const QString& folder) {
  const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace jov
