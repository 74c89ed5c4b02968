#pragma once

namespace jov {

class ReplacementFile;

// Commits a container's replacement with the share locks in mind. A target that another opener
// holds (any share lock but this process's own lock of the lock list) refuses the replacement
// with EOSError, and nothing changes. When this process holds the lock on the target, the lock is
// carried over to the new file without a moment unlocked.
void ReplaceFileByRename(ReplacementFile& replacement);

}  // namespace jov
