#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

#include "shared/storage/FileShare.h"

namespace jov {

// A file as far as a save can tell it unchanged without reading it: which file it is, its size
// and its modification time. A write within the file system's time step keeps the time: the
// bytes are checked as well before they are trusted.
struct TFileStamp {
  FileIdentity identity{};
  qint64 size = 0;
  qint64 modifiedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

std::optional<TFileStamp> FileStampOf(int fd);
std::optional<TFileStamp> FileStampOf(const QString& path);

// The stored item each file holds that a container read wrote or a save stored, the container as
// it was then and the password its items were read or written with. A save copies that item as it
// is stored, unless the file, the container or the password changed since.
class TStoredItemOrigins {
 public:
  static TStoredItemOrigins& GetInstance();

  void Remember(const TFileStamp& file, const TFileStamp& container, const QString& password,
                const QString& itemName);
  // The item of container that file holds, when all three are as they were remembered.
  std::optional<QString> ItemOf(const TFileStamp& file, const TFileStamp& container,
                                const QString& password) const;

 private:
  struct Origin {
    TFileStamp file;
    TFileStamp container;
    QByteArray password;  // its digest
    QString itemName;
  };
  std::map<FileIdentity, Origin> origins_;
};

}  // namespace jov
