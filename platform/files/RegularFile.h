#pragma once

#include <sys/types.h>
#include <QString>

#include "platform/files/UniqueFd.h"

namespace jov {

// Opens a path as open(2) does, but never waits: a FIFO, a device or a socket, behind a link or
// not, is refused without waiting for a writer (EINVAL), a folder with EISDIR. Any path another
// program or a folder hands us is opened through here. Gives a closed descriptor with errno set
// on failure.
UniqueFd OpenRegularFile(const QString& path, int flags, mode_t mode = 0);

// False when the path names something that exists and is no regular file; a missing path is
// none of our business here.
bool IsRegularOrMissing(const QString& path);

}  // namespace jov
