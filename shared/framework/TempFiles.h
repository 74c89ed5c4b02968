#pragma once

#include <QString>
#include <functional>

#include "platform/Exception.h"

namespace jov {

// The temp folder cannot be made private to the user.
JOV_DECLARE_EXCEPTION(ETempFolderError, Exception);

// The user's own temp folder, derived from the user's identity (never from TMPDIR alone):
// $XDG_RUNTIME_DIR/jov when the runtime folder is the user's and private, else /tmp/jov-<uid>.
// The folder is not created here; a "/" is appended when AddSeparator.
QString GetDefaultTempPath(bool addSeparator);

// The program temp folder that both programs share, with a trailing "/": the application-level
// value "TempFilePath", else GetDefaultTempPath. The folder is created with its parents, must
// belong to the user and is made mode 0700. A configured folder that fails shows message 1715 (once
// per process) and the default folder is used instead. Raises ETempFolderError when the default
// folder itself is not the user's; settings errors reach the caller.
QString GetTempFilePath();

// Creates a new empty file with a unique name in Folder (exclusive creation, mode 0600) and returns
// its path; the file is deleted again unless Keep. The empty text when no file could be created.
QString CreateTempFileNameIn(const QString& folder, bool keep);
QString CreateTempFileName(bool keep);

// Creates a new empty folder with a unique name in Folder (exclusive creation, mode 0700) and
// returns its path with a trailing "/"; the empty text when none could be created.
QString CreateTempFolderIn(const QString& folder);
QString CreateTempFolder();

// Replaces the read of "TempFilePath" for its lifetime (tests). The reader gets the default folder.
class ScopedTempFolderSetting {
 public:
  using Reader = std::function<QString(const QString& defaultFolder)>;
  explicit ScopedTempFolderSetting(Reader reader);
  ~ScopedTempFolderSetting();
  ScopedTempFolderSetting(const ScopedTempFolderSetting&) = delete;
  ScopedTempFolderSetting& operator=(const ScopedTempFolderSetting&) = delete;

 private:
  Reader previous_;
};

}  // namespace jov
