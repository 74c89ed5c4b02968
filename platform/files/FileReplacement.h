#pragma once

#include <sys/types.h>

#include <QString>
#include <utility>

namespace jov {

// A file descriptor closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~UniqueFd();
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded.
  bool Close();

 private:
  int fd_ = -1;
};

// The steps that put a complete new file, written beside its target, in place of the target, so
// that at every moment the target is either the old file or the new one, whole.

// The mode the new file takes: the existing target's, else what a created file gets (0666 less
// the umask).
mode_t ModeForReplacing(const QString& target);

// Gives the open new file ModeForReplacing(target) and syncs it; 0 or the errno of the failure.
int PrepareReplacement(int fd, const QString& target);

// Renames newFile over target and syncs the folder; with noReplace an existing target stays and
// EEXIST is returned. 0 or the errno of the failure; newFile is then left to the caller.
int RenameOver(const QString& newFile, const QString& target, bool noReplace = false);

// Syncs a folder's entries; best effort, as some file systems refuse it.
void SyncFolder(const QString& folder);

}  // namespace jov
