#include "server/storage/StoredItemOrigins.h"

#include <sys/stat.h>
#include <QCryptographicHash>
#include <QFile>

namespace jov {

namespace {

// Files go without a word (a closed project's temp copies): past this many, all are forgotten,
// and the next save of each item makes it afresh.
constexpr size_t kMaxOrigins = 10000;

// Kept for as long as the process runs: the password itself is not.
QByteArray Digest(const QString& password) {
  return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

TFileStamp StampOf(const struct stat& st) {
  return {{st.st_dev, st.st_ino}, st.st_size, qint64{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<TFileStamp> FileStampOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return StampOf(st);
}

std::optional<TFileStamp> FileStampOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return StampOf(st);
}

TStoredItemOrigins& TStoredItemOrigins::GetInstance() {
  static TStoredItemOrigins origins;
  return origins;
}

void TStoredItemOrigins::Remember(const TFileStamp& file, const TFileStamp& container,
                                  const QString& password, const QString& itemName) {
  if (origins_.size() >= kMaxOrigins && !origins_.contains(file.identity)) origins_.clear();
  origins_[file.identity] = {file, container, Digest(password), itemName};
}

std::optional<QString> TStoredItemOrigins::ItemOf(const TFileStamp& file, const TFileStamp& container,
                                                  const QString& password) const {
  const auto found = origins_.find(file.identity);
  if (found == origins_.end() || found->second.file != file || found->second.container != container ||
      found->second.password != Digest(password))
    return std::nullopt;
  return found->second.itemName;
}

}  // namespace jov
