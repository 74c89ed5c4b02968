/*
 * Opens files under flock-based share locks and turns each open or lock failure into
 * EFileOpenError with a readable reason. FileHandle owns one descriptor, is move-only, and
 * releases its lock by closing. Identity and IdentityOf let callers check whether a path still
 * names the file they hold open.
 */
#include "shared/storage/FileShare.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "platform/files/RegularFile.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

namespace {

[[noreturn]] void RaiseOpenError(const QString& fileName, int error) {
  QString why;
  // EWOULDBLOCK comes from the non-blocking flock when another opener's lock conflicts.
  if (error == EWOULDBLOCK)
    why = QStringLiteral("The file is in use by another process.");
  else if (error == EINVAL)
    why = ResStr("SNotARegularFile", "It is no regular file (a pipe, a device or a socket).");
  else
    why = QString::fromLocal8Bit(std::strerror(error));
  throw EFileOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, why));
}

}  // namespace

FileHandle::~FileHandle() { Close(); }

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(other.fd_), writable_(other.writable_) {
  other.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    writable_ = other.writable_;
    other.fd_ = -1;
  }
  return *this;
}

void FileHandle::Close() {
  if (fd_ >= 0) ::close(fd_);  // closing the description drops its flock
  fd_ = -1;
  writable_ = false;
}

FileHandle FileHandle::Open(const QString& fileName, FileAccess access, FileShare share, bool create) {
  const QByteArray path = QFile::encodeName(fileName);
  int flags = access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
  if (create) flags |= O_CREAT;
  FileHandle handle;
  UniqueFd fd = OpenRegularFile(fileName, flags, 0666);
  if (fd.get() < 0) RaiseOpenError(fileName, errno);
  // The descriptor goes into handle before locking, so a failed lock throws through handle's
  // destructor, which closes it. errno is read as the call argument, before that cleanup runs.
  handle.fd_ = fd.Release();
  handle.writable_ = access == FileAccess::ReadWrite;
  // Write access always locks exclusively, whatever share says. DenyNone and DenyWrite on a read
  // both take the same shared lock.
  const bool exclusive = share == FileShare::Exclusive || access == FileAccess::ReadWrite;
  if (!TryShareLock(handle.fd_, exclusive)) RaiseOpenError(fileName, errno);
  return handle;
}

bool TryShareLock(int fd, bool exclusive) {
  int rc;
  do {
    rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

std::optional<FileIdentity> FileHandle::Identity() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

std::optional<FileIdentity> IdentityOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

void CreateRegularFile(QFile& file, const QString& fileName) {
  UniqueFd fd = OpenRegularFile(fileName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd.get() < 0)
    throw EFileOpenError(QStringLiteral("Cannot create file \"%1\". %2")
                             .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
  if (!file.open(fd.Release(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
    throw EFileOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}

bool CanOpenFile(const QString& fileName, FileAccess access, FileShare share) {
  try {
    // The temporary handle is destroyed at the end of this statement, so the lock is dropped at
    // once. A missing file fails because create stays false.
    FileHandle::Open(fileName, access, share);
    return true;
  } catch (const EFileOpenError&) {
    return false;
  }
}

}  // namespace jov
