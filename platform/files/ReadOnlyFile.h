#pragma once

#include <QByteArray>
#include <QString>

namespace jov {

// A regular file opened for reading at given positions. Opening never blocks (FIFOs and
// devices are refused), so callers can point it at any path they are handed.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // 0 on success, else the errno of the failure (EISDIR or EINVAL for paths that are no regular file).
  [[nodiscard]] int Open(const QString& path);
  bool IsOpen() const { return fd_ >= 0; }
  quint64 Size() const { return size_; }

  // Exactly length bytes from offset; false when the range is not inside the file or reading fails.
  [[nodiscard]] bool ReadAt(quint64 offset, quint64 length, QByteArray& out) const;

 private:
  int fd_ = -1;
  quint64 size_ = 0;
};

}  // namespace jov
