/*
 * Reads a whole regular file while refusing anything else, checking the type both by path and on
 * the opened descriptor.
 */
#include "standins/brumkor/PlainFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>

namespace jov::brumkor {

std::optional<QByteArray> ReadPlainFile(const QString& fileName) {
  const QByteArray name = QFile::encodeName(fileName);
  struct stat st {};
  if (name.isEmpty() || ::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting if the path became a FIFO after stat; the fstat below
  // then refuses it.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  QFile file;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return data;
}

}  // namespace jov::brumkor
