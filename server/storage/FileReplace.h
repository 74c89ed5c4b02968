#pragma once

#include <QString>

namespace jov {

// Puts newFile, a complete file in target's folder, in place of target by renaming it, so that
// at every moment target is either the old file or the new one, whole. newFile is synced first
// and takes target's mode (a new target gets the mode a created file gets). A target that
// another opener holds (any share lock but this process's own lock of the lock list) refuses
// the replacement with EOSError, and nothing changes. When this process holds the lock on
// target, the lock is carried over to the new file without a moment unlocked.
void ReplaceFileByRename(const QString& newFile, const QString& target);

}  // namespace jov
