#include "shared/storage/StorageFileCheck.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>

#include "platform/text/Windows1252.h"
#include "shared/storage/StorageMetaData.h"

namespace jov {

namespace {

constexpr qint64 kFirstWindow = 512;
constexpr qint64 kEndRecordSize = 22;

QByteArray ReadAt(int fd, qint64 offset, qint64 size) {
  QByteArray bytes(size, '\0');
  qint64 done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<size_t>(size - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception(QStringLiteral("read failed"));
    if (n == 0) break;
    done += n;
  }
  bytes.truncate(done);
  return bytes;
}

bool IsReadableSize(int fd, qint64& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  size = st.st_size;
  return true;
}

// Steps on the open file: the zip start, then the end record searched in a window at the
// end of the file that doubles until it spans the whole file.
TStorageFileStatus ScanFile(int fd, TStorageMetaData* metaData) {
  qint64 size = 0;
  if (!IsReadableSize(fd, size)) return TStorageFileStatus::NotStorageFile;
  qint64 window = kFirstWindow;
  bool wholeFile = false;
  if (size <= kFirstWindow) {
    window = size;
    wholeFile = true;
  }
  if (FindSignature(ReadAt(fd, 0, 4), 'P', 'K', 3, 4) != 0) return TStorageFileStatus::NotStorageFile;
  if (metaData == nullptr) return TStorageFileStatus::Ok;
  for (;;) {
    const QByteArray tail = ReadAt(fd, size - window, window);
    const qsizetype at = FindSignature(tail, 'P', 'K', 5, 6);
    if (at < 0) {
      if (wholeFile) return TStorageFileStatus::UnknownError;
      window *= 2;
      if (window >= size) {
        window = size;
        wholeFile = true;
      }
      continue;
    }
    // The comment runs to the end of the file; the record's length field is not used.
    if (window - at - kEndRecordSize <= 0) return TStorageFileStatus::NotStorageFile;
    metaData->SetText(FromWindows1252(tail.mid(at + kEndRecordSize)));
    return TStorageFileStatus::Ok;
  }
}

}  // namespace

void ProbeFile(const QString& fileName, bool& missing, bool& readOnly) {
  struct stat st {};
  missing = ::stat(QFile::encodeName(fileName).constData(), &st) != 0;
  readOnly = !missing && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

qsizetype FindSignature(const QByteArray& bytes, char b0, char b1, char b2, char b3) {
  const char signature[4] = {b0, b1, b2, b3};
  return bytes.indexOf(QByteArrayView(signature, 4));
}

TStorageFileStatus CheckZipStorageFile(const QString& fileName, TStorageMetaData* metaData) {
  bool missing = false;
  bool readOnly = false;
  ProbeFile(fileName, missing, readOnly);
  if (missing) return TStorageFileStatus::Missing;
  TStorageFileStatus status = TStorageFileStatus::UnknownError;
  {
    FileHandle file;
    try {
      file = FileHandle::Open(fileName, FileAccess::Read, FileShare::DenyNone);
    } catch (const EFileOpenError&) {
      return TStorageFileStatus::CannotOpen;
    }
    try {
      status = ScanFile(file.Fd(), metaData);
    } catch (...) {
      status = TStorageFileStatus::NotStorageFile;
    }
  }  // the check's own handle is closed before the write test
  if (status == TStorageFileStatus::Ok) {
    if (readOnly)
      status = TStorageFileStatus::ReadOnly;
    else if (!CanOpenFile(fileName, FileAccess::ReadWrite, FileShare::Exclusive))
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
