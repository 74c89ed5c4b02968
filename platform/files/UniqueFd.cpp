/*
 * Closes the owned descriptor; Close empties the object before closing.
 */
#include "platform/files/UniqueFd.h"

#include <unistd.h>

namespace jov {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool UniqueFd::Close() {
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

}  // namespace jov
