#pragma once

#include <QByteArray>
#include <QString>

struct stat;

#include "shared/storage/FileShare.h"
#include "shared/storage/JOVCrypt.h"

namespace jov {

class TStorageMetaData;
class IStorageMetaDataHandler;

// What the storage file check finds, read from the file's bytes without opening the archive.
enum class TStorageFileStatus : quint8 {
  Ok = 0,              // a storage file that can be read and written
  UnknownError = 1,    // also: no zip end record in the file's last kStorageTailBytes
  NotStorageFile = 2,  // no zip start, an empty comment, or another error while reading
  Locked = 3,          // cannot be opened for reading and writing with no sharing
  CannotOpen = 4,      // cannot be opened at all (a folder, no permission, held exclusively)
  ReadOnly = 5,        // a storage file without any write permission bit
  Missing = 6,         // no such file
};

// Looks the name up as a directory entry of any kind. readOnly: no write bit in its mode
// (the programs may run as root, so permission to write is not asked).
void ProbeFile(const QString& fileName, bool& missing, bool& readOnly);

// The index of the first occurrence of the four bytes at or after from, or -1.
qsizetype FindSignature(const QByteArray& bytes, char b0, char b1, char b2, char b3, qsizetype from = 0);

// The most the check reads from the end of a file: the zip end record with the longest comment
// it can declare. A file longer than this without an end record in it cannot be judged.
constexpr qint64 kStorageTailBytes = 22 + 0xFFFF;

// The file's status; with metaData given, the statuses 0, 3 and 5 leave the file's
// metadata (the zip comment) in it. Reports every failure as a status.
TStorageFileStatus CheckZipStorageFile(const QString& fileName, TStorageMetaData* metaData);
// The same, also filling entry (when given and the status is not Missing) with what the file's
// directory entry says, so that a caller listing files needs no look-up of its own.
TStorageFileStatus CheckZipStorageFile(const QString& fileName, TStorageMetaData* metaData,
                                       struct ::stat* entry);
// The same with the comment's scramble table read beforehand, for checking many files (also on
// several threads at once).
TStorageFileStatus CheckZipStorageFile(const QString& fileName, TStorageMetaData* metaData,
                                       struct ::stat* entry, const TScrambleTable& table);

// CheckZipStorageFile, then, for the statuses 0, 3 and 5 and when both are given, the
// handler's HandleMetaData(metaData, true); what the handler raises passes on.
TStorageFileStatus CheckStorageFile(const QString& fileName, TStorageMetaData* metaData,
                                    IStorageMetaDataHandler* handler);

}  // namespace jov
