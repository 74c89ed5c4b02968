#include "server/storage/FileReplace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/shell/Shell.h"
#include "shared/storage/FileShare.h"
#include "shared/storage/LockedFiles.h"

namespace jov {

namespace {

[[noreturn]] void RaiseOSError(int error) {
  throw EOSError(QStringLiteral("System Error.  Code: %1.\n%2")
                     .arg(error)
                     .arg(QString::fromLocal8Bit(std::strerror(error))));
}

// A descriptor closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

mode_t CreatedFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Holds target with no sharing until the replacement is done, so that nobody can take a
// share lock on it meanwhile; raises when another opener holds it already. A missing target
// gives a closed descriptor.
Fd HoldTarget(const QByteArray& target, struct stat& st) {
  Fd fd(::open(target.constData(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Fd();
    RaiseOSError(errno);
  }
  if (::fstat(fd.get(), &st) != 0) RaiseOSError(errno);
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) RaiseOSError(errno);
  return fd;
}

void SyncFolder(const QString& folder) {
  Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());  // best effort: some file systems refuse it
}

}  // namespace

void ReplaceFileByRename(const QString& newFile, const QString& target) {
  const QByteArray newPath = QFile::encodeName(newFile);
  const QByteArray targetPath = QFile::encodeName(target);

  Fd fresh(::open(newPath.constData(), O_RDONLY | O_CLOEXEC));
  if (fresh.get() < 0) RaiseOSError(errno);

  // This process's own lock: a handle on the new file takes it over at the rename.
  TLockedFile* ownLock = TLockedFileList::GetInstance().Find(target);
  FileHandle carried;
  if (ownLock != nullptr) {
    carried = FileHandle::Open(newFile, FileAccess::Read, FileShare::DenyWrite);
    ownLock->Release();
  }

  // Puts this process's lock back on the old file when the replacement does not happen.
  const auto restoreLock = [&] {
    if (ownLock == nullptr || ownLock->IsHeld()) return;
    try {
      ownLock->Reopen();
    } catch (const Exception&) {
      // Another process took the file exclusively in the moment it was not locked here.
    }
  };

  struct stat st {};
  Fd held;
  try {
    held = HoldTarget(targetPath, st);
  } catch (...) {
    restoreLock();
    throw;
  }

  const mode_t mode = held.get() >= 0 ? (st.st_mode & 07777) : CreatedFileMode();
  if (::fchmod(fresh.get(), mode) != 0 || ::fsync(fresh.get()) != 0) {
    const int error = errno;
    held = Fd();
    restoreLock();
    RaiseOSError(error);
  }
  if (::rename(newPath.constData(), targetPath.constData()) != 0) {
    const int error = errno;
    held = Fd();
    restoreLock();
    RaiseOSError(error);
  }
  if (ownLock != nullptr) ownLock->Adopt(std::move(carried));
  SyncFolder(QFileInfo(target).absolutePath());
}

}  // namespace jov
