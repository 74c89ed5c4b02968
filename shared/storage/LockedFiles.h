#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "shared/storage/FileShare.h"

namespace jov {

// A storage file held open for reading with writing denied to every other opener,
// including other openers in this process.
class TLockedFile {
 public:
  // Raises EFileOpenError when the file is missing or held for writing elsewhere.
  explicit TLockedFile(const QString& fileName);
  const QString& FileName() const { return fileName_; }
  // The absolute path when locked: the key the list compares.
  const QString& Path() const { return path_; }
  // A save that replaces the file by renaming gives up the lock on the old file, and
  // takes over a handle opened on the new one before the rename (no window without a lock).
  void Release() { file_.Close(); }
  void Adopt(FileHandle file) { file_ = std::move(file); }
  // Opens the path again after Release; raises EFileOpenError as the constructor does.
  void Reopen() { file_ = FileHandle::Open(path_, FileAccess::Read, FileShare::DenyWrite); }
  bool IsHeld() const { return file_.IsOpen(); }
  // The file this lock holds, which another program may have renamed another file over since.
  std::optional<FileIdentity> Identity() const { return file_.Identity(); }

 private:
  QString fileName_;
  QString path_;
  FileHandle file_;
};

// The process-wide list of locked storage files. Names are compared as exact absolute
// paths: two names that differ in case are two files, and a relative name or one with
// ".." steps finds the lock of the same path.
class TLockedFileList {
 public:
  static TLockedFileList& GetInstance();

  int IndexOf(const QString& fileName) const;
  // The lock of that name, or nullptr.
  TLockedFile* Find(const QString& fileName);
  int Count() const { return static_cast<int>(files_.size()); }
  // Raises EStorageException when the name is locked already; the lock stays once.
  void LockFile(const QString& fileName);
  // Closes the file; raises EStorageException when the name is not locked.
  void UnlockFile(const QString& fileName);

 private:
  std::vector<std::unique_ptr<TLockedFile>> files_;
};

void LockStorageFile(const QString& fileName);
void UnlockStorageFile(const QString& fileName);

}  // namespace jov
