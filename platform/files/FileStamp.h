#pragma once

#include <QString>
#include <optional>

namespace jov {

// What tells, without reading a file, that it is still the one read before: its modification
// time, its size and its identity (a file renamed over it is another file).
struct FileStamp {
  qint64 modifiedNs = 0;
  qint64 size = 0;
  quint64 device = 0;
  quint64 inode = 0;

  // Nothing when the path names no file that can be looked at.
  static std::optional<FileStamp> Of(const QString& path);
  bool operator==(const FileStamp&) const = default;
};

}  // namespace jov
