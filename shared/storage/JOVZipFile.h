#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/Exception.h"

namespace jov {

JOV_DECLARE_EXCEPTION(EZipFileException, Exception);
// Raised with "Bad password." whenever an item cannot be decrypted with the password.
JOV_DECLARE_EXCEPTION(EZipBadPassword, EZipFileException);
// An item that expands beyond the size its reader allows; its message names the archive.
JOV_DECLARE_EXCEPTION(EZipItemTooLarge, EZipFileException);
// A write that failed because the disk (or the user's quota) is full.
JOV_DECLARE_EXCEPTION(EZipDiskFull, EZipFileException);

// One item of an archive as listed after the last change of the items.
class IZipFileEntry {
 public:
  virtual ~IZipFileEntry() = default;
  // The stored name: folder part and file name, separated by "/".
  virtual QString GetName() const = 0;
  // Whether the item was stored as a symbolic link (by a Unix zip tool); its data is the link target.
  virtual bool IsSymbolicLink() const = 0;
};

// A zip archive on disk. Item names take "/" or "\" between folders and match without
// regard to case (the first match wins). Items added while a password is set are
// deflated and encrypted with traditional PKWARE encryption. The archive file stays
// open, with its share lock, between operations; every change is written at once and
// over the same file, so locks that others hold on it stay in force.
class IZipFile {
 public:
  virtual ~IZipFile() = default;

  virtual int get_Count() = 0;
  virtual QString get_Password() const = 0;
  virtual void set_Password(const QString& value) = 0;
  // True when item 0 exists and is encrypted.
  virtual bool get_Encrypted() = 0;
  // The archive comment; its bytes are Windows-1252 text.
  virtual QString get_Comment() = 0;
  // Sets the comment and writes it into the archive file at once.
  virtual void set_Comment(const QString& value) = 0;
  virtual QString get_FileName() const = 0;
  // Points the object at another archive file and releases the current one; reads nothing.
  virtual void set_FileName(const QString& value) = 0;
  // An index outside the list raises EListError.
  virtual std::shared_ptr<IZipFileEntry> get_Entry(int index) = 0;
  virtual void set_UseCache(bool value) = 0;
  virtual bool get_UseCache() const = 0;

  // Holds FileName with others allowed to read but not write (readOnly) or with no
  // sharing at all, and reads its directory; a missing file is created by the first
  // addition. A file held elsewhere raises EFileOpenError.
  virtual void Open(const QString& fileName, bool readOnly) = 0;
  // Releases the file; name, password and comment become empty.
  virtual void Close() = 0;

  // Writes the item's data into stream at its position.
  virtual void ExtractToStream(QIODevice& stream, const QString& entryName) = 0;
  virtual void ExtractToStream(QIODevice& stream, int index) = 0;
  // Stops with EZipItemTooLarge once more than maxSize bytes came out; what was written stays.
  virtual void ExtractToStream(QIODevice& stream, const QString& entryName, qint64 maxSize) = 0;
  virtual void ExtractToStream(QIODevice& stream, int index, qint64 maxSize) = 0;
  virtual void ExtractToFile(const QString& fileName, const QString& entryName) = 0;
  virtual void ExtractToFile(const QString& fileName, int index) = 0;
  // Extracts every item below folder; names that would leave the folder are refused.
  virtual void ExtractAll(const QString& folder) = 0;

  // Stored under its bare file name.
  virtual void AddFile(const QString& fileName) = 0;
  // BaseFolder/RelativeName stored as RelativeName.
  virtual void AddFile(const QString& relativeName, const QString& baseFolder) = 0;
  // Each line stored under itself; raises when not every file could be added.
  virtual void AddFiles(const QStringList& list) = 0;
  // Each line a path under baseFolder, stored under its path relative to it.
  virtual void AddFiles(const QStringList& list, const QString& baseFolder) = 0;
  // The stream's whole content, whatever its position.
  virtual void AddStream(QIODevice& stream, const QString& entryName) = 0;
  // Adds source's item sourceName under entryName as it is stored there: its compressed and
  // encrypted bytes are copied, not made again. Only when that item holds size bytes with that
  // CRC-32 and is encrypted as this archive's additions are (with the same password, or neither
  // is); else false and nothing changes. Written with the next change of the items or Save, which
  // read the item from source: it stays open and unchanged until then.
  virtual bool AddStoredItem(IZipFile& source, const QString& sourceName, const QString& entryName,
                             qint64 size, quint32 crc) = 0;
  // Zips the files staged in cache mode in one pass and deletes the staging folder.
  virtual void FlushCache() = 0;

  virtual void Delete(const QString& entryName) = 0;
  virtual void Delete(int index) = 0;
  // Writes pending changes, if any.
  virtual void Save() = 0;
  virtual bool Exists(const QString& entryName) = 0;
  // Whether password decrypts item 0; the password in force stays as it was.
  virtual bool CheckPassword(const QString& password) = 0;
};

std::shared_ptr<IZipFile> CreateZipFile();

}  // namespace jov
