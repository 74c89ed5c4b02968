#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/Exception.h"
#include "platform/files/UniqueFd.h"

namespace jov {

// The temp folder cannot be made private to the user.
JOV_DECLARE_EXCEPTION(ETempFolderError, Exception);

// The user's own temp folder on disk, the same for both programs whatever their environment:
// <home from the password database>/.cache/tessdal-lexfors/temp (/tmp/jov-<uid> for a user without
// a home). Never from TMPDIR or XDG_RUNTIME_DIR; the environment variable JOV_TEST_HOME names the
// home in tests. The folder is not created here; a "/" is appended when AddSeparator.
QString GetDefaultTempPath(bool addSeparator);

// The program temp folder that both programs share, with a trailing "/": the application-level
// value "TempFilePath" (made absolute below the home and cleaned), else GetDefaultTempPath. The folder is
// created with its parents, must belong to the user and is made mode 0700. A configured folder that fails
// shows message 1715 (once per process) and the default folder is used instead. Raises ETempFolderError when
// the default folder itself is not the user's; settings errors reach the caller.
QString GetTempFilePath();

// Creates a new empty file with a unique name in Folder (exclusive creation, mode 0600) and returns
// its path; the file is deleted again unless Keep. The empty text when no file could be created.
QString CreateTempFileNameIn(const QString& folder, bool keep);
QString CreateTempFileName(bool keep);
// The same, kept, with the file left open for writing in fd (closed when no file was created).
QString CreateTempFileIn(const QString& folder, UniqueFd& fd);

// CreateTempFileName(true) for a file this process alone uses and removes: its name tells the
// process, so that RemoveTempFilesOfEndedProcesses can take it once the process is gone.
QString CreateProcessTempFileName();
// Removes from the program temp folder TempFolder the files that CreateProcessTempFileName made for
// processes of this user that no longer run. Best effort. Only Names are looked at, the entries of
// TempFolder (FolderEntryNames), so that one listing serves several kinds of leftovers.
void RemoveTempFilesOfEndedProcesses(const QString& tempFolder, const QStringList& names);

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
