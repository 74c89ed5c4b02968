#pragma once

#include <optional>

#include "shared/storage/FileShare.h"
#include "shared/storage/StorageExceptions.h"

namespace jov {

class ReplacementFile;

// Commits a container's replacement with the share locks in mind. A target that another opener
// holds (any share lock but this process's own lock of the lock list) refuses the replacement
// with EOSError, and nothing changes. When this process holds the lock on the target, the lock is
// carried over to the new file without a moment unlocked. With expected, a target that is no
// longer that file (another program renamed a new file over it) refuses the replacement with
// EFileReplacedMeanwhile, and both files stay; a target gone meanwhile is made anew.
void ReplaceFileByRename(ReplacementFile& replacement, const std::optional<FileIdentity>& expected = {});

// The file at a path is no longer the one that was opened there.
JOV_DECLARE_EXCEPTION(EFileReplacedMeanwhile, EStorageException);

// Raises EFileReplacedMeanwhile when fileName names another file than the one opened as expected;
// a missing file is free to create.
void CheckStillTheOpenedFile(const QString& fileName, const std::optional<FileIdentity>& expected);
[[noreturn]] void RaiseFileReplacedMeanwhile(const QString& fileName);

}  // namespace jov
