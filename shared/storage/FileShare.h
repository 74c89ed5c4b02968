#pragma once

#include <sys/types.h>

#include <QFile>
#include <QString>
#include <optional>
#include <utility>

#include "platform/Exception.h"

namespace jov {

// A file that exists but cannot be opened with the asked access and sharing.
JOV_DECLARE_EXCEPTION(EFileOpenError, Exception);

// Which file a name or a handle stands for: device and inode.
using FileIdentity = std::pair<dev_t, ino_t>;

enum class FileAccess { Read, ReadWrite };
// What other openers may still do while the file is open here.
enum class FileShare { DenyNone, DenyWrite, Exclusive };

// An open file that holds its share lock until it is closed. Share modes are flock
// locks on the open file description: opening with write access or with no sharing
// takes an exclusive lock, anything else a shared one, both without waiting. Locks of
// two descriptions conflict also within one process, and closing another descriptor of
// the same file keeps them (unlike fcntl record locks).
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Raises EFileOpenError when the file is missing, is a folder, cannot be opened with
  // that access, or another opener's share lock conflicts. With create, a missing file
  // is made (mode 0666 less the umask).
  static FileHandle Open(const QString& fileName, FileAccess access, FileShare share, bool create = false);

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  bool Writable() const { return writable_; }
  // Which file is open: its device and inode; nullopt when none is.
  std::optional<FileIdentity> Identity() const;
  void Close();

 private:
  int fd_ = -1;
  bool writable_ = false;
};

// The device and inode of the file a path names now (through links); nullopt when there is none.
std::optional<FileIdentity> IdentityOf(const QString& path);

// Takes the share lock FileHandle takes on an open file description without waiting:
// exclusive or shared; false with errno set when another opener's lock conflicts.
[[nodiscard]] bool TryShareLock(int fd, bool exclusive);

// Opens fileName for writing into file, made or emptied, never waiting on what is no regular
// file; raises EFileOpenError ("Cannot create file ...") when it cannot.
void CreateRegularFile(QFile& file, const QString& fileName);

// True when the file can be opened with that access and sharing; the handle is closed
// again at once.
bool CanOpenFile(const QString& fileName, FileAccess access, FileShare share);

}  // namespace jov
