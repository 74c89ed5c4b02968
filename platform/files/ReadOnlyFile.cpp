/*
 * Open drops any earlier file, opens the path without blocking and keeps it only if fstat shows a
 * regular file, recording its size then. ReadAt uses pread, so reads share no file position and
 * need that recorded size to bound every range.
 */
#include "platform/files/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <limits>

namespace jov {

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

int ReadOnlyFile::Open(const QString& path) {
  // Reopening closes the previous file first, so a failed Open leaves the object closed.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    size_ = 0;
  }
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty()) return ENOENT;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  fd_ = fd;
  size_ = static_cast<quint64>(st.st_size);
  return 0;
}

bool ReadOnlyFile::ReadAt(quint64 offset, quint64 length, QByteArray& out) const {
  out.clear();
  // Written as length > size_ - offset to avoid overflow. With size 100, offset 90 and length 20,
  // the read is refused because 20 > 10.
  if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
  if (length > static_cast<quint64>(std::numeric_limits<qsizetype>::max())) return false;
  out.resize(static_cast<qsizetype>(length));
  quint64 done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
    // A signal-interrupted read is retried. A return of 0 means the file ended early, for example
    // because it shrank after Open, and counts as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.clear();
      return false;
    }
    done += static_cast<quint64>(n);
  }
  return true;
}

}  // namespace jov
