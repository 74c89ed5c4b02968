#include "platform/files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>

namespace jov {

namespace {

int RefusalOf(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : EINVAL; }

}  // namespace

UniqueFd OpenRegularFile(const QString& path, int flags, mode_t mode) {
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty()) {
    errno = ENOENT;
    return UniqueFd();
  }
  // Judged before opening: opening some devices already does something.
  struct stat st {};
  if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = RefusalOf(st);
    return UniqueFd();
  }
  int fd;
  do {
    // O_NONBLOCK: a FIFO put in the file's place meanwhile must not make us wait for a writer.
    fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  UniqueFd file(fd);
  if (fd < 0) return file;
  if (::fstat(fd, &st) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    const int error = RefusalOf(st);
    file = UniqueFd();
    errno = error;
    return file;
  }
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

bool IsRegularOrMissing(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode);
}

}  // namespace jov
