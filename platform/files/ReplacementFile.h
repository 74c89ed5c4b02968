#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/files/TempFileGuard.h"
#include "platform/files/UniqueFd.h"

namespace jov {

// The one place that replaces a stored file: a new file is written beside the target, synced,
// given the target's mode, renamed over the target, and the folder is synced, so that at every
// moment the target is either the old file or the new one, whole. Until Commit the new file is
// private (0600), and it is removed when the object goes uncommitted. Every failure raises
// EOSError with the system's text; the target is then as it was. A target that is a symbolic link
// keeps the link: the file it names is replaced. The new file's name marks it as ours and names this
// process; such files of processes that no longer run are removed from the folder when the next
// replacement there begins.
//
//   ReplacementFile out(target);
//   out.Write(bytes);   // or let a library write the file named FileName()
//   out.Commit();
class ReplacementFile {
 public:
  enum class IfTargetExists { Replace, Fail };
  // Durable: the new file and the rename reach the disk before Commit returns. None: a file that
  // is made again whenever it is needed still replaces the target whole, without the wait.
  enum class Sync { Durable, None };

  // Creates the new, empty file in the target's folder.
  explicit ReplacementFile(QString target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const QString& Target() const { return target_; }
  // What is replaced: the file that Target names through any symbolic links, which stay.
  const QString& RealTarget() const { return realTarget_; }
  // The new file. A writer that opens it by name may also rename its own file over it.
  const QString& FileName() const { return guard_.Path(); }
  bool IsCommitted() const { return committed_; }

  void Write(const char* data, qint64 size);
  void Write(const QByteArray& bytes) { Write(bytes.constData(), bytes.size()); }

  // The mode the target gets; without it, the existing target's mode, else what a created file
  // gets (0666 less the umask).
  void SetMode(mode_t mode) { mode_ = mode; }
  void SetSync(Sync sync) { sync_ = sync; }

  // Syncs the new file, gives it its mode, renames it over the target and syncs the folder. With
  // IfTargetExists::Fail an existing target stays and EEXIST is raised.
  void Commit(IfTargetExists ifExists = IfTargetExists::Replace);

 private:
  QString target_;
  QString realTarget_;
  UniqueFd fd_;  // before guard_: the guard's initialiser opens it
  TempFileGuard guard_;
  std::optional<mode_t> mode_;
  Sync sync_ = Sync::Durable;
  bool committed_ = false;
};

// Raises EOSError with the system's text for an errno value.
[[noreturn]] void RaiseOSError(int error);

// Syncs a folder's entries; best effort, as some file systems refuse it.
void SyncFolder(const QString& folder);

}  // namespace jov
