/*
 * Keeps a process-wide list of open read handles that deny writing to others, one for each
 * absolute path. LockFile adds a handle and raises for a path already held. UnlockFile removes one
 * and raises for a path not held. Paths are compared after QFileInfo makes them absolute and
 * QDir::cleanPath removes "." and ".." steps.
 */
#include "shared/storage/LockedFiles.h"

#include <QDir>
#include <QFileInfo>

#include "shared/storage/StorageExceptions.h"

namespace jov {

namespace {

QString AbsolutePath(const QString& fileName) {
  // Example: "data/../a.jov" with current folder "/w" gives "/w/a.jov".
  return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

}  // namespace

TLockedFile::TLockedFile(const QString& fileName)
    : fileName_(fileName),
      path_(AbsolutePath(fileName)),
      file_(FileHandle::Open(fileName, FileAccess::Read, FileShare::DenyWrite)) {}

TLockedFileList& TLockedFileList::GetInstance() {
  static TLockedFileList list;
  return list;
}

int TLockedFileList::IndexOf(const QString& fileName) const {
  const QString path = AbsolutePath(fileName);
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i]->Path() == path) return static_cast<int>(i);
  }
  return -1;
}

TLockedFile* TLockedFileList::Find(const QString& fileName) {
  const int index = IndexOf(fileName);
  return index < 0 ? nullptr : files_[static_cast<size_t>(index)].get();
}

void TLockedFileList::LockFile(const QString& fileName) {
  if (IndexOf(fileName) >= 0)
    throw EStorageException(
        QStringLiteral("TLockedFileList.LockFile called twice with filename %1").arg(fileName));
  // The TLockedFile constructor opens the file, so a failed open raises before anything is added.
  files_.push_back(std::make_unique<TLockedFile>(fileName));
}

void TLockedFileList::UnlockFile(const QString& fileName) {
  const int index = IndexOf(fileName);
  if (index < 0)
    throw EStorageException(
        QStringLiteral("TLockedFileList.UnlockFile called with not locked filename %1").arg(fileName));
  // Erasing destroys the TLockedFile and the handle it holds.
  files_.erase(files_.begin() + index);
}

void LockStorageFile(const QString& fileName) { TLockedFileList::GetInstance().LockFile(fileName); }

void UnlockStorageFile(const QString& fileName) { TLockedFileList::GetInstance().UnlockFile(fileName); }

}  // namespace jov
