/*
 * Fills a FileStamp from stat, folding the modification time into nanoseconds (2 s and 5 ns give
 * 2000000005), together with size, device and inode.
 */
#include "platform/files/FileStamp.h"

#include <sys/stat.h>

#include <QFile>

namespace jov {

std::optional<FileStamp> FileStamp::Of(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   static_cast<qint64>(st.st_size), static_cast<quint64>(st.st_dev),
                   static_cast<quint64>(st.st_ino)};
}

}  // namespace jov
