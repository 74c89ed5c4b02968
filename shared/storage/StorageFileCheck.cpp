#include "shared/storage/StorageFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files/RegularFile.h"
#include "platform/files/UniqueFd.h"
#include "platform/text/Windows1252.h"
#include "shared/storage/StorageMetaData.h"

namespace jov {

namespace {

constexpr qint64 kFirstWindow = 512;
constexpr qint64 kEndRecordSize = 22;
static_assert(kStorageTailBytes == kEndRecordSize + 0xFFFF);

// Reads up to size bytes at offset into buffer; the count read.
qint64 ReadAt(int fd, qint64 offset, qint64 size, char* buffer) {
  qint64 done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, static_cast<size_t>(size - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception(QStringLiteral("read failed"));
    if (n == 0) break;
    done += n;
  }
  return done;
}

QByteArray ReadAt(int fd, qint64 offset, qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  bytes.truncate(ReadAt(fd, offset, size, bytes.data()));
  return bytes;
}

bool IsReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

quint16 LittleEndian16(const char* bytes) {
  return static_cast<quint16>(static_cast<quint8>(bytes[0]) | (static_cast<quint8>(bytes[1]) << 8));
}

// Steps on the open file: the zip start, then the end record searched in a window at the end of
// the file that doubles until it spans the zip format's own bound (the record and the longest
// comment) or the whole file. The comment is the length the record declares, so a record whose
// comment would run past the end of the file is not the end record.
TStorageFileStatus ScanFile(int fd, qint64 size, TStorageMetaData* metaData, const TScrambleTable& table) {
  char head[4];
  if (ReadAt(fd, 0, sizeof head, head) != sizeof head || std::memcmp(head, "PK\3\4", sizeof head) != 0)
    return TStorageFileStatus::NotStorageFile;
  if (metaData == nullptr) return TStorageFileStatus::Ok;
  const qint64 bound = std::min(size, kStorageTailBytes);
  qint64 window = std::min(kFirstWindow, bound);
  for (;;) {
    const QByteArray tail = ReadAt(fd, size - window, window);
    for (qsizetype at = FindSignature(tail, 'P', 'K', 5, 6); at >= 0;
         at = FindSignature(tail, 'P', 'K', 5, 6, at + 1)) {
      if (at + kEndRecordSize > tail.size()) break;
      const qint64 length = LittleEndian16(tail.constData() + at + kEndRecordSize - 2);
      if (at + kEndRecordSize + length > tail.size()) continue;
      if (length == 0) return TStorageFileStatus::NotStorageFile;
      metaData->SetText(FromWindows1252(tail.mid(at + kEndRecordSize, length)), table);
      return TStorageFileStatus::Ok;
    }
    if (window >= bound) return TStorageFileStatus::UnknownError;
    window = std::min(window * 2, bound);
  }
}

}  // namespace

void ProbeFile(const QString& fileName, bool& missing, bool& readOnly) {
  struct stat st {};
  missing = ::stat(QFile::encodeName(fileName).constData(), &st) != 0;
  readOnly = !missing && IsReadOnly(st);
}

qsizetype FindSignature(const QByteArray& bytes, char b0, char b1, char b2, char b3, qsizetype from) {
  // A plain search: the general one prepares a skip table per call, dear for a few hundred bytes.
  const char signature[4] = {b0, b1, b2, b3};
  const size_t at = std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))
                        .find(std::string_view(signature, 4), static_cast<size_t>(from));
  return at == std::string_view::npos ? -1 : static_cast<qsizetype>(at);
}

TStorageFileStatus CheckZipStorageFile(const QString& fileName, TStorageMetaData* metaData) {
  return CheckZipStorageFile(fileName, metaData, nullptr);
}

// One open serves the read and the write test, with the share locks FileHandle takes (flock on
// this open file description, so that a lock this process holds through another one counts): a
// shared lock while reading, then the exclusive one that an opener for writing with no sharing
// would need.
TStorageFileStatus CheckZipStorageFile(const QString& fileName, TStorageMetaData* metaData,
                                       struct ::stat* entry) {
  // The table is a setting: read only when a comment will be decoded.
  return CheckZipStorageFile(fileName, metaData, entry,
                             metaData != nullptr ? CurrentScrambleTable() : DefaultScrambleTable());
}

TStorageFileStatus CheckZipStorageFile(const QString& fileName, TStorageMetaData* metaData,
                                       struct ::stat* entry, const TScrambleTable& table) {
  const QByteArray path = QFile::encodeName(fileName);
  struct stat st {};
  bool writable = true;
  UniqueFd file = OpenRegularFile(fileName, O_RDWR);
  if (file.get() < 0 && errno != ENOENT && errno != EINVAL) {
    writable = false;
    file = OpenRegularFile(fileName, O_RDONLY);
  }
  if (file.get() < 0) {
    if (::stat(path.constData(), &st) != 0) return TStorageFileStatus::Missing;
    if (entry != nullptr) *entry = st;
    return TStorageFileStatus::CannotOpen;
  }
  if (::fstat(file.get(), &st) != 0) return TStorageFileStatus::CannotOpen;
  if (entry != nullptr) *entry = st;
  if (S_ISDIR(st.st_mode) || !TryShareLock(file.get(), /*exclusive=*/false))
    return TStorageFileStatus::CannotOpen;
  TStorageFileStatus status = TStorageFileStatus::UnknownError;
  try {
    status = ScanFile(file.get(), st.st_size, metaData, table);
  } catch (...) {
    status = TStorageFileStatus::NotStorageFile;
  }
  if (status == TStorageFileStatus::Ok) {
    if (IsReadOnly(st))
      status = TStorageFileStatus::ReadOnly;
    else if (!writable || !TryShareLock(file.get(), /*exclusive=*/true))
      status = TStorageFileStatus::Locked;
  }
  return status;
}

TStorageFileStatus CheckStorageFile(const QString& fileName, TStorageMetaData* metaData,
                                    IStorageMetaDataHandler* handler) {
  const TStorageFileStatus status = CheckZipStorageFile(fileName, metaData);
  const bool readable = status == TStorageFileStatus::Ok || status == TStorageFileStatus::Locked ||
                        status == TStorageFileStatus::ReadOnly;
  if (readable && metaData != nullptr && handler != nullptr)
    handler->HandleMetaData(*metaData, /*reading=*/true);
  return status;
}

}  // namespace jov
