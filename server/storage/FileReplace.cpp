#include "server/storage/FileReplace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/RegularFile.h"
#include "platform/files/ReplacementFile.h"
#include "platform/shell/Shell.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/storage/FileShare.h"
#include "shared/storage/LockedFiles.h"
#include "shared/storage/StorageExceptions.h"

namespace jov {

namespace {

// Holds target with no sharing until the replacement is done, so that nobody can take a
// share lock on it meanwhile; raises when another opener holds it already. A missing target
// gives a closed descriptor.
UniqueFd HoldTarget(const QString& target) {
  UniqueFd fd = OpenRegularFile(target, O_RDONLY);
  if (fd.get() < 0) {
    if (errno == ENOENT) return UniqueFd();
    RaiseOSError(errno);
  }
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) RaiseOSError(errno);
  return fd;
}

}  // namespace

void CheckStillTheOpenedFile(const QString& fileName, const std::optional<FileIdentity>& expected) {
  if (!expected || IdentityOf(fileName) == expected) return;
  // Deleted meanwhile: a new file there overwrites nobody's work.
  struct stat st {};
  if (::lstat(QFile::encodeName(fileName).constData(), &st) != 0 && errno == ENOENT) return;
  RaiseFileReplacedMeanwhile(fileName);
}

void RaiseFileReplacedMeanwhile(const QString& fileName) {
  throw EFileReplacedMeanwhile(
      ResStr("SFileReplacedMeanwhile",
             "The file %1 has been replaced or moved by another program since it was "
             "opened. It is not saved over, so that both versions are kept.")
          .arg(fileName));
}

void ReplaceFileByRename(ReplacementFile& replacement, const std::optional<FileIdentity>& expected) {
  const QString& target = replacement.Target();

  // This process's own lock: a handle on the new file takes it over at the rename.
  TLockedFile* ownLock = TLockedFileList::GetInstance().Find(target);
  FileHandle carried;
  if (ownLock != nullptr) {
    carried = FileHandle::Open(replacement.FileName(), FileAccess::Read, FileShare::DenyWrite);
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

  try {
    UniqueFd held = HoldTarget(target);
    // Checked while held, so that the file cannot change between the check and the rename.
    CheckStillTheOpenedFile(target, expected);
    replacement.Commit();
  } catch (const EFileReplacedMeanwhile&) {
    throw;  // the file there now is another program's: our lock is not put on it
  } catch (...) {
    restoreLock();
    throw;
  }
  if (ownLock != nullptr) ownLock->Adopt(std::move(carried));
}

}  // namespace jov
