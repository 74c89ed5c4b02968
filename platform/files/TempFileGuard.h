#pragma once

#include <QString>
#include <utility>

namespace jov {

// Removes a temp file when the scope ends on any path, unless Release was called: the file is
// then the caller's to keep.
class TempFileGuard {
 public:
  explicit TempFileGuard(QString path) : path_(std::move(path)) {}
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  const QString& Path() const { return path_; }
  // Keeps the file and returns its path.
  QString Release() { return std::exchange(path_, QString()); }

 private:
  QString path_;
};

// The same for a temp folder, removed with everything in it.
class TempFolderGuard {
 public:
  explicit TempFolderGuard(QString path) : path_(std::move(path)) {}
  ~TempFolderGuard();
  TempFolderGuard(const TempFolderGuard&) = delete;
  TempFolderGuard& operator=(const TempFolderGuard&) = delete;

  const QString& Path() const { return path_; }
  // Keeps the folder and returns its path.
  QString Release() { return std::exchange(path_, QString()); }

 private:
  QString path_;
};

}  // namespace jov
