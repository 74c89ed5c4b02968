#pragma once

// Private to shared/storage.

#include <sys/stat.h>
#include <zip.h>
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "shared/storage/FileShare.h"

namespace jov {

// The archive file a zip object holds, and the libzip source through which libzip reads
// and rewrites it. libzip would write a new file and rename it over the old one (and
// delete an archive without items): that would leave every share lock on the old,
// unlinked file. Here libzip writes into a temp file, and the commit copies the result
// over the held file through the held descriptor, with the archive comment set from
// Comment as raw bytes; an archive without items becomes an end record with the comment.
// When the archive held no items as loaded (writeInPlace), libzip reads nothing from it
// while it writes, so it writes straight into the held file, and a failure puts the file's
// bytes back (or removes the file when the write created it). Reads and writes go through buffers: libzip
// asks for a few bytes at a time.
class ZipArchiveFile {
 public:
  ZipArchiveFile() = default;
  ZipArchiveFile(const ZipArchiveFile&) = delete;
  ZipArchiveFile& operator=(const ZipArchiveFile&) = delete;
  ~ZipArchiveFile();

  QString fileName;
  FileAccess access = FileAccess::ReadWrite;
  FileShare share = FileShare::Exclusive;
  FileHandle file;     // closed while the file does not exist yet
  QByteArray comment;  // raw bytes written with every commit
  bool writeInPlace = false;

  // Opens fileName with access and share when it exists (EFileOpenError otherwise).
  void Hold();
  // Creates and holds the file when it does not exist yet.
  void EnsureFile();
  // A new libzip source over this file; owned by the caller until libzip takes it.
  zip_source_t* NewSource(zip_error_t* error);
  // Replaces the comment of the held archive in place.
  void WriteComment();

 private:
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t Fail(int zipError, int systemError);
  // What is known of the held file's bytes is forgotten whenever this object changes them; nobody
  // else can while it is held.
  void ForgetContents();
  const struct stat* Stat();
  zip_int64_t Read(void* data, zip_uint64_t len);
  bool Write(const char* data, size_t len);
  bool FlushWrites();
  bool KeepForRestore();
  void RestoreInPlace();
  bool FinishWrite();
  bool CopyOverTarget();
  void DropTemp();

  // Syncs the held file unless it holds only what this object wrote since it was new or empty:
  // then a crash could lose nothing that was there before, and whoever keeps the file syncs it
  // (a replacement file does at its commit). False when the sync fails.
  bool Sync(int fd) const;

  bool onlyNewContent_ = false;
  zip_error_t error_{};
  zip_uint64_t readPos_ = 0;
  std::optional<struct stat> stat_;
  std::vector<char> readBuffer_;  // the file's bytes from readBufferStart_
  zip_uint64_t readBufferStart_ = 0;
  int tempFd_ = -1;
  int writeFd_ = -1;  // tempFd_ or, writing in place, the held file's
  zip_uint64_t writePos_ = 0;
  zip_uint64_t writeSize_ = 0;
  std::vector<char> writeBuffer_;  // bytes not yet written, from writeBufferStart_
  QByteArray bytesBefore_;         // the held file's bytes before an in-place write
  bool createdForWrite_ = false;   // the in-place write created the held file
  zip_uint64_t writeBufferStart_ = 0;
};

// The bytes of an archive without items that carries comment.
QByteArray EmptyArchiveBytes(const QByteArray& comment);

}  // namespace jov
