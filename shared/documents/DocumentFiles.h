#pragma once

#include <sys/types.h>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>

#include "shared/framework/JovDate.h"

namespace jov {

// File dates as the documents keep them: local time in whole seconds rounded down to an even
// number, the resolution the stored dates have always had.
std::optional<TDateTime> GetFileDate(const QString& path);
// Sets the last-write time (rounded the same way); False when the file cannot be changed.
bool SetFileDate(const QString& path, TDateTime date);

// True when the file cannot be opened for reading with no sharing: another opener holds it (any
// process of the user, this one included), another of our handles holds a share lock on it, an
// office suite's lock file ".~lock.<name>#" lies beside it, or it is missing.
bool IsFileHeldOpen(const QString& path);

// IsFileHeldOpen for many files at once: the processes' open files are read at the first question
// only (reading them takes long), so one save asks about all its documents at the cost of one.
class OpenFileScan {
 public:
  bool IsHeldOpen(const QString& path);

 private:
  std::optional<std::set<std::pair<dev_t, ino_t>>> held_;
};

// Copies Source to Target through a new file beside Target that is renamed over it at the end, so
// a failed copy leaves an existing Target whole. With FailIfExists an existing Target is left
// alone and the copy fails. An existing Target keeps its mode. On failure Error tells why.
[[nodiscard]] bool CopyFileOver(const QString& source, const QString& target, bool failIfExists,
                                QString* error = nullptr);

// Creates the next free "~TempDir" + n folder (n from 1) in Folder exclusively (mode 0700), marked
// as this process's (MarkTempCopyFolder), and returns its path without a trailing "/"; the empty
// text when none can be made.
QString CreateTempCopyFolder(const QString& folder);

// Marks a temp copy's folder as used by this process: one empty hidden file per user process, named
// after its pid with a ":", which no document's name can hold. The folder names cannot carry a pid,
// and a copy taken over through a snapshot has several users. Best effort: an unmarked folder stays.
void MarkTempCopyFolder(const QString& folder);

// Removes the "~TempDir" + n folders directly in TempFolder that belong to this user, hold at
// least one mark and whose marking processes have all ended: what killed programs left behind.
// A folder without a mark (from an older version, or being made) stays. Best effort. Looks only at
// names, entries of TempFolder (FolderEntryNames).
void RemoveLeftoverTempCopyFolders(const QString& tempFolder, const QStringList& names);

// True when Path names a file directly in a "~TempDir" + n folder directly in TempFolder, written
// without "." or ".." steps: the only paths whose folders the documents delete.
bool IsTempCopyPath(const QString& tempFolder, const QString& path);

// The last part of a stored file name (after "/" or "\"); empty when that is not a valid file name.
QString BareFileName(const QString& name);

}  // namespace jov
