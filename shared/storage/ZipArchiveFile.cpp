/*
 * Serves an archive file to libzip as a custom source and keeps the archive comment in step with
 * it. NewSource hands libzip a callback bound to this object; Callback turns exceptions into
 * libzip errors, and Handle serves each command. Reads go through a read-ahead buffer and a cached
 * fstat. A write goes either in place to the held file, after saving the bytes of a small archive
 * that has no items so they can be restored, or to an unlinked temp file that is copied over the
 * target on commit. Both commit and WriteComment find the end record again, put the comment behind
 * it, and then sync unless the content is flagged as new.
 */
#include "shared/storage/ZipArchiveFile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shared/framework/TempFiles.h"
#include "shared/storage/JOVZipFile.h"

namespace jov {

namespace {

// The end record and a comment of at most 0xFFFF bytes put a limit on where the record can start:
// within the last 22 + 65535 = 65557 bytes of the file.
constexpr int kEndRecordSize = 22;
constexpr int kMaxComment = 0xFFFF;
// Read requests of 64 KiB or more skip the read buffer; the write buffer gathers up to 256 KiB.
constexpr size_t kReadAhead = 1 << 16;
constexpr size_t kWriteBuffer = 1 << 18;

// Loops until every byte is written at offset, retrying on EINTR and resuming after a partial
// write; on false, errno comes from the pwrite that failed.
bool WriteAll(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Works like WriteAll, but an end of file reached before size bytes is a failure that sets errno
// to EIO, so callers that report strerror still have a cause.
bool ReadAll(int fd, char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Reads a little-endian field, the byte order zip uses: the bytes 0x2C, 0x01 give 300.
quint16 Read16(const char* p) {
  return static_cast<quint16>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}

// Puts comment behind the archive's end record: the last record whose comment reaches
// exactly to the end of the file, else the last record found. The caller syncs.
bool ReplaceComment(int fd, const QByteArray& comment) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const qint64 size = st.st_size;
  // Only the last 65557 bytes can hold the record, so a smaller file is read whole.
  const qint64 tailSize = std::min<qint64>(size, kEndRecordSize + kMaxComment);
  QByteArray tail(tailSize, '\0');
  if (!ReadAll(fd, tail.data(), static_cast<size_t>(tailSize), size - tailSize)) return false;
  qint64 found = -1;
  // The scan runs from the last place where a full 22-byte record fits down to the start. Example:
  // in a 1000-byte file, a record at 978 with comment length 0 gives 978 + 22 + 0 = 1000, so it
  // matches and the scan stops.
  for (qint64 i = tailSize - kEndRecordSize; i >= 0; --i) {
    if (tail[i] != 'P' || tail[i + 1] != 'K' || tail[i + 2] != 5 || tail[i + 3] != 6) continue;
    if (found < 0) found = i;
    if (i + kEndRecordSize + Read16(tail.constData() + i + 20) == tailSize) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    errno = EINVAL;
    return false;
  }
  // The found record keeps all its other fields; only the comment length at bytes 20 and 21 is
  // rewritten, and the new comment follows it.
  QByteArray record = tail.mid(found, kEndRecordSize);
  record[20] = static_cast<char>(comment.size() & 0xFF);
  record[21] = static_cast<char>((comment.size() >> 8) & 0xFF);
  record += comment;
  const off_t at = static_cast<off_t>(size - tailSize + found);
  // The truncation drops any part of an old comment that was longer than the new one.
  return WriteAll(fd, record.constData(), static_cast<size_t>(record.size()), at) &&
         ::ftruncate(fd, at + record.size()) == 0;
}

// Makes the file an archive without items that carries comment; the caller syncs.
bool WriteEmptyArchive(int fd, const QByteArray& comment) {
  const QByteArray bytes = EmptyArchiveBytes(comment);
  return WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0) &&
         ::ftruncate(fd, bytes.size()) == 0;
}

}  // namespace

// Builds a 22-byte end record with every count and offset zero. The comment length is stored
// little-endian at bytes 20 and 21, so a 300-byte comment stores 0x2C, 0x01.
QByteArray EmptyArchiveBytes(const QByteArray& comment) {
  QByteArray bytes(kEndRecordSize, '\0');
  bytes[0] = 'P';
  bytes[1] = 'K';
  bytes[2] = 5;
  bytes[3] = 6;
  bytes[20] = static_cast<char>(comment.size() & 0xFF);
  bytes[21] = static_cast<char>((comment.size() >> 8) & 0xFF);
  return bytes + comment;
}

ZipArchiveFile::~ZipArchiveFile() {
  DropTemp();
  zip_error_fini(&error_);
}

// Opens the file only if it exists; a missing file stays closed, so reads and stats report ENOENT.
// Clearing the flag makes Sync call fsync.
void ZipArchiveFile::Hold() {
  if (file.IsOpen()) return;
  if (!QFileInfo::exists(fileName)) return;
  file = FileHandle::Open(fileName, access, share);
  onlyNewContent_ = false;
}

// Opens the file, creating it if needed, and flags the content as new, which makes Sync skip
// fsync.
void ZipArchiveFile::EnsureFile() {
  if (file.IsOpen()) return;
  file = FileHandle::Open(fileName, access, share, /*create=*/true);
  onlyNewContent_ = true;
}

bool ZipArchiveFile::Sync(int fd) const { return onlyNewContent_ || ::fsync(fd) == 0; }

void ZipArchiveFile::WriteComment() {
  // The length is checked before the file is touched, so a comment that is too long leaves the
  // file unchanged.
  if (comment.size() > kMaxComment)
    throw EZipFileException(QStringLiteral("The archive comment is too long."));
  EnsureFile();
  // The file is about to change, and a cached stat or read buffer would then be stale.
  ForgetContents();
  struct stat st {};
  bool ok = ::fstat(file.Fd(), &st) == 0;
  // An empty file gets a whole empty archive instead, because the search for an end record would
  // fail on it with EINVAL.
  if (ok && st.st_size == 0) {
    onlyNewContent_ = true;
    ok = WriteEmptyArchive(file.Fd(), comment);
  } else if (ok) {
    ok = ReplaceComment(file.Fd(), comment) && Sync(file.Fd());
  }
  if (!ok)
    throw EZipFileException(QStringLiteral("Cannot write the comment of %1: %2")
                                .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
}

zip_source_t* ZipArchiveFile::NewSource(zip_error_t* error) {
  // Each new source starts with a cleared error, position 0 and no cached contents.
  zip_error_fini(&error_);
  zip_error_init(&error_);
  readPos_ = 0;
  ForgetContents();
  // This object is the userdata of every callback, so it must outlive the source.
  return zip_source_function_create(&ZipArchiveFile::Callback, this, error);
}

// libzip's C frames call this, so no exception may leave it: EFileOpenError becomes ZIP_ER_OPEN
// with EBUSY, and anything else becomes ZIP_ER_INTERNAL.
zip_int64_t ZipArchiveFile::Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  try {
    return static_cast<ZipArchiveFile*>(self)->Handle(data, len, cmd);
  } catch (const EFileOpenError&) {
    return static_cast<ZipArchiveFile*>(self)->Fail(ZIP_ER_OPEN, EBUSY);
  } catch (...) {
    return static_cast<ZipArchiveFile*>(self)->Fail(ZIP_ER_INTERNAL, 0);
  }
}

// Records the error that ZIP_SOURCE_ERROR hands back later, and returns the -1 that libzip reads
// as failure.
zip_int64_t ZipArchiveFile::Fail(int zipError, int systemError) {
  zip_error_set(&error_, zipError, systemError);
  return -1;
}

// Closes only the temp descriptor; when writing in place, writeFd_ is the file's own descriptor
// and stays open.
void ZipArchiveFile::DropTemp() {
  if (tempFd_ >= 0) ::close(tempFd_);
  tempFd_ = writeFd_ = -1;
  writePos_ = writeSize_ = 0;
  writeBuffer_.clear();
  writeBuffer_.shrink_to_fit();
}

void ZipArchiveFile::ForgetContents() {
  readBuffer_.clear();
  stat_.reset();
}

// The fstat result is cached until ForgetContents runs; on failure this returns nullptr and leaves
// errno set.
const struct stat* ZipArchiveFile::Stat() {
  if (!stat_) {
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0) return nullptr;
    stat_ = st;
  }
  return &*stat_;
}

// Serves bytes from the buffer while readPos_ lies inside it. On a miss, it reads at readPos_ and
// returns a short count at end of file. Example: a 100-byte read at 0 loads 64 KiB and copies 100
// bytes, and the next read at 100 comes from memory.
zip_int64_t ZipArchiveFile::Read(void* data, zip_uint64_t len) {
  if (!file.IsOpen()) return Fail(ZIP_ER_READ, ENOENT);
  auto* out = static_cast<char*>(data);
  zip_uint64_t done = 0;
  while (done < len) {
    const zip_uint64_t end = readBufferStart_ + readBuffer_.size();
    if (readPos_ < readBufferStart_ || readPos_ >= end) {
      // A request with 64 KiB or more still to fill, for example 200 KiB, is read straight into
      // the caller's memory and leaves the buffer alone.
      const bool direct = len - done >= kReadAhead;
      if (!direct) readBuffer_.resize(kReadAhead);
      ssize_t n;
      do {
        n = direct ? ::pread(file.Fd(), out + done, len - done, static_cast<off_t>(readPos_))
                   : ::pread(file.Fd(), readBuffer_.data(), kReadAhead, static_cast<off_t>(readPos_));
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        readBuffer_.resize(0);
        return Fail(ZIP_ER_READ, errno);
      }
      if (direct) {
        if (n == 0) break;
        done += static_cast<zip_uint64_t>(n);
        readPos_ += static_cast<zip_uint64_t>(n);
        continue;
      }
      // The buffer shrinks to the bytes actually read; zero bytes means end of file, and the bytes
      // copied so far are returned.
      readBuffer_.resize(static_cast<size_t>(n));
      readBufferStart_ = readPos_;
      if (n == 0) break;
    }
    const zip_uint64_t n = std::min(len - done, readBufferStart_ + readBuffer_.size() - readPos_);
    std::memcpy(out + done, readBuffer_.data() + (readPos_ - readBufferStart_), n);
    done += n;
    readPos_ += n;
  }
  return static_cast<zip_int64_t>(done);
}

// libzip writes each item's header, its data and its header again after a seek back, and
// one record per item at the end: those land in the buffer and reach the file in big runs.
bool ZipArchiveFile::Write(const char* data, size_t len) {
  // The buffer covers the range from writeBufferStart_ up to its end. A write that starts inside
  // it, or right at its end, lands in memory as long as the whole stays within 256 KiB. Example:
  // with 1000 bytes buffered from 0, a seek back to 10 followed by a 30-byte write overwrites
  // bytes 10 to 39 in memory. The caller advances writePos_.
  const zip_uint64_t end = writeBufferStart_ + writeBuffer_.size();
  const bool inside = writePos_ >= writeBufferStart_ && writePos_ <= end;
  if (!inside || writePos_ - writeBufferStart_ + len > kWriteBuffer) {
    if (!FlushWrites()) return false;
    // A write of 256 KiB or more goes to disk directly at writePos_, and the buffer stays empty.
    if (len >= kWriteBuffer) return WriteAll(writeFd_, data, len, static_cast<off_t>(writePos_));
    writeBufferStart_ = writePos_;
  }
  const size_t offset = static_cast<size_t>(writePos_ - writeBufferStart_);
  if (offset + len > writeBuffer_.size()) writeBuffer_.resize(offset + len);
  std::memcpy(writeBuffer_.data() + offset, data, len);
  return true;
}

bool ZipArchiveFile::FlushWrites() {
  // Even when the write fails, the buffer is emptied.
  if (writeBuffer_.empty()) return true;
  const bool ok =
      WriteAll(writeFd_, writeBuffer_.data(), writeBuffer_.size(), static_cast<off_t>(writeBufferStart_));
  writeBuffer_.clear();
  return ok;
}

// Decides whether writing in place may go ahead. It returns true for a file created just now,
// which a restore deletes, or for one small enough to be an archive without items, whose bytes it
// saves. On false, the write goes to a temp file.
bool ZipArchiveFile::KeepForRestore() {
  createdForWrite_ = !file.IsOpen();
  EnsureFile();
  bytesBefore_.clear();
  if (createdForWrite_) return true;
  // An archive without items is an end record and its comment; anything larger is written aside.
  const struct stat* st = Stat();
  if (st == nullptr || st->st_size > kEndRecordSize + kMaxComment) return false;
  bytesBefore_.resize(st->st_size);
  return ReadAll(file.Fd(), bytesBefore_.data(), static_cast<size_t>(bytesBefore_.size()), 0);
}

// Written in place, the file held no items: it gets its bytes back, or goes when the write made it.
void ZipArchiveFile::RestoreInPlace() {
  if (createdForWrite_) {
    ::unlink(QFile::encodeName(fileName).constData());
    file.Close();
  } else if (WriteAll(file.Fd(), bytesBefore_.constData(), static_cast<size_t>(bytesBefore_.size()), 0)) {
    if (::ftruncate(file.Fd(), bytesBefore_.size()) == 0) ::fsync(file.Fd());
  }
  bytesBefore_.clear();
}

bool ZipArchiveFile::FinishWrite() {
  if (!FlushWrites()) return false;
  // A temp file is copied over the target. In place, the file is cut to the highest offset libzip
  // wrote, and then the comment is added.
  if (writeFd_ == tempFd_) return CopyOverTarget();
  // In place: libzip's bytes may end before the old end record did.
  return ::ftruncate(writeFd_, static_cast<off_t>(writeSize_)) == 0 && comment.size() <= kMaxComment &&
         ReplaceComment(writeFd_, comment) && Sync(writeFd_);
}

bool ZipArchiveFile::CopyOverTarget() {
  // The comment goes into the temp file first, so the copy carries it to the target.
  if (comment.size() > kMaxComment || !ReplaceComment(tempFd_, comment)) return false;
  struct stat st {};
  if (::fstat(tempFd_, &st) != 0) return false;
  const auto size = static_cast<zip_uint64_t>(st.st_size);
  EnsureFile();
  QByteArray buffer(1 << 16, '\0');
  // The copy runs in 64 KiB chunks from offset 0, and afterwards the target is cut to the temp
  // file's size.
  for (zip_uint64_t at = 0; at < size;) {
    const size_t n = static_cast<size_t>(std::min<zip_uint64_t>(buffer.size(), size - at));
    if (!ReadAll(tempFd_, buffer.data(), n, static_cast<off_t>(at)) ||
        !WriteAll(file.Fd(), buffer.constData(), n, static_cast<off_t>(at)))
      return false;
    at += n;
  }
  return ::ftruncate(file.Fd(), static_cast<off_t>(size)) == 0 && Sync(file.Fd());
}

zip_int64_t ZipArchiveFile::Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      readPos_ = 0;
      ForgetContents();
      return 0;
    case ZIP_SOURCE_READ:
      return Read(data, len);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // ZIP_SOURCE_GET_ARGS checks that len fits a zip_stat_t and sets error_ when it does not.
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
      if (st == nullptr) return -1;
      if (!file.IsOpen()) return Fail(ZIP_ER_READ, ENOENT);
      const struct stat* fs = Stat();
      if (fs == nullptr) return Fail(ZIP_ER_READ, errno);
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(fs->st_size);
      st->mtime = fs->st_mtime;
      // Only the size and the modification time are reported as valid.
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, len);
    case ZIP_SOURCE_FREE:
      DropTemp();
      return 0;
    case ZIP_SOURCE_SEEK: {
      const struct stat* fs = file.IsOpen() ? Stat() : nullptr;
      // A file that is not open counts as size 0 when a seek is computed relative to the end.
      const zip_uint64_t size = fs != nullptr ? static_cast<zip_uint64_t>(fs->st_size) : 0;
      const zip_int64_t at = zip_source_seek_compute_offset(readPos_, size, data, len, &error_);
      if (at < 0) return -1;
      readPos_ = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(readPos_);
    case ZIP_SOURCE_BEGIN_WRITE: {
      DropTemp();
      ForgetContents();
      // The write goes in place only when writeInPlace is set and KeepForRestore agrees.
      if (writeInPlace && KeepForRestore()) {
        writeFd_ = file.Fd();
      } else {
        QByteArray pattern = QFile::encodeName(GetTempFilePath() + QStringLiteral("zipXXXXXX"));
        tempFd_ = writeFd_ = ::mkstemp(pattern.data());
        if (tempFd_ < 0) return Fail(ZIP_ER_TMPOPEN, errno);
        ::unlink(pattern.constData());  // nameless: nothing is left behind whatever happens
      }
      writeBuffer_.reserve(kWriteBuffer);
      return 0;
    }
    case ZIP_SOURCE_WRITE: {
      if (!Write(static_cast<const char*>(data), len)) return Fail(ZIP_ER_WRITE, errno);
      // The position advances only after a successful Write; writeSize_ keeps the highest offset
      // reached, which FinishWrite uses to cut the file in place.
      writePos_ += len;
      writeSize_ = std::max(writeSize_, writePos_);
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      // A seek for writing is computed against the bytes written so far, not against the file on
      // disk.
      const zip_int64_t at = zip_source_seek_compute_offset(writePos_, writeSize_, data, len, &error_);
      if (at < 0) return -1;
      writePos_ = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(writePos_);
    case ZIP_SOURCE_COMMIT_WRITE: {
      const bool ok = FinishWrite();
      // errno is saved before the restore and cleanup calls can overwrite it, so libzip gets the
      // error of the failed step.
      const int error = errno;
      // Only a failed write in place is restored; a temp file is simply dropped.
      if (!ok && writeFd_ != tempFd_) RestoreInPlace();
      DropTemp();
      ForgetContents();
      return ok ? 0 : Fail(ZIP_ER_WRITE, error);
    }
    case ZIP_SOURCE_ROLLBACK_WRITE:
      // The writeFd_ check covers a rollback that comes without an earlier begin.
      if (writeFd_ >= 0 && writeFd_ != tempFd_) RestoreInPlace();
      DropTemp();
      ForgetContents();
      return 0;
    case ZIP_SOURCE_REMOVE:
      // The last item is gone: the archive stays, as an end record with the comment.
      EnsureFile();
      ForgetContents();
      if (!WriteEmptyArchive(file.Fd(), comment) || !Sync(file.Fd())) return Fail(ZIP_ER_WRITE, errno);
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Declares the commands a seekable, writable source must serve.
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
      return Fail(ZIP_ER_OPNOTSUPP, 0);
  }
}

}  // namespace jov
