#pragma once

#include <QString>
#include <utility>

namespace jov {

void RemoveTempFile(const QString& path);
// Removes the folder with everything in it.
void RemoveTempFolder(const QString& path);

// Removes a temp file or folder when the scope ends on any path, unless Release was called: it is
// then the caller's to keep.
template <void (*Remove)(const QString&)>
class TempPathGuard {
 public:
  explicit TempPathGuard(QString path) : path_(std::move(path)) {}
  ~TempPathGuard() {
    if (!path_.isEmpty()) Remove(path_);
  }
  TempPathGuard(const TempPathGuard&) = delete;
  TempPathGuard& operator=(const TempPathGuard&) = delete;

  const QString& Path() const { return path_; }
  // Keeps the file or folder and returns its path.
  QString Release() { return std::exchange(path_, QString()); }

 private:
  QString path_;
};

using TempFileGuard = TempPathGuard<RemoveTempFile>;
using TempFolderGuard = TempPathGuard<RemoveTempFolder>;

}  // namespace jov
