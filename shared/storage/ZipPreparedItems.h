#pragma once

// Private to shared/storage.

#include <zip.h>
#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace jov {

// Files to be zipped, each read, deflated and encrypted on worker threads ahead of libzip, which
// then only writes the finished bytes: the items of an archive do not depend on one another.
// Workers run at most a bounded number of bytes ahead of what libzip has taken; an item libzip
// asks for before any worker took it is prepared on the asking thread. A file that cannot be read
// fails its source with the system's error, as libzip's own file source does.
class ZipPreparedItems {
 public:
  // Larger files are better left to libzip, which streams them: workers leave them alone.
  static constexpr qint64 kLimit = qint64{1} << 20;

  // password: the bytes the traditional zip encryption takes; empty for items without it.
  ZipPreparedItems(std::vector<QString> paths, QByteArray password, std::time_t mtime);
  // Stops the workers; sources still held by libzip must be gone before.
  ~ZipPreparedItems();
  ZipPreparedItems(const ZipPreparedItems&) = delete;
  ZipPreparedItems& operator=(const ZipPreparedItems&) = delete;

  // Starts the workers; without it every item is prepared when libzip asks for it.
  void Start(int workers);
  // A libzip source that delivers item index as deflated (and encrypted) data; owned by the
  // caller until libzip takes it.
  zip_source_t* NewSource(size_t index, zip_error_t* error);

 private:
  struct Item;
  class Source;

  void Work();
  // Prepares an item claimed by this thread and publishes it.
  void Prepare(size_t index, bool byWorker);
  // Waits until item index is prepared, preparing it here when nobody has claimed it, when a
  // worker left it for its size, or, when its data is asked for again after libzip took it, once
  // more.
  Item& Ready(size_t index, bool withData);
  // libzip has read the item: its data goes.
  void Release(size_t index);

  std::vector<QString> paths_;
  QByteArray password_;
  std::time_t mtime_;
  std::vector<Item> items_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t nextClaim_ = 0;
  size_t bytesAhead_ = 0;  // prepared bytes libzip has not taken yet
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace jov
