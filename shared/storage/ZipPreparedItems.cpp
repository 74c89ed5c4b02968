/*
 * Prepares the items of a zip archive ahead of libzip. Worker threads claim items in index order,
 * read each whole file, take its CRC, raw-deflate it and, with a password, encrypt it behind a
 * traditional cipher header, then publish the finished Item under mutex_. Each Source is a libzip
 * function source for one index: its callbacks call Ready, which waits for a claimed item or
 * prepares one on libzip's thread, and Release, which drops the data once libzip is done with it.
 * bytesAhead_ counts published bytes not yet released, and workers wait on changed_ while it is at
 * kMaxBytesAhead, so every Release is what lets them go on.
 */
#include "shared/storage/ZipPreparedItems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/files/RegularFile.h"
#include "platform/files/UniqueFd.h"
#include "shared/storage/ZipCipher.h"

namespace jov {

namespace {

// The level zlib's default compression stands for.
constexpr int kDeflateLevel = 6;
// With a password, the deflated bytes start this far into Item::data and the header fills the
// space before them.
constexpr size_t kHeaderSize = TraditionalCipher::kHeaderSize;
// How far the workers may run ahead of libzip; an item is never split, so one larger item still goes.
constexpr size_t kMaxBytesAhead = size_t{8} << 20;

// One deflate stream per thread, reset for every item.
class Deflater {
 public:
  Deflater() {
    // Negative window bits ask for raw deflate without the zlib wrapper; a failure throws
    // bad_alloc, which Prepare turns into ZIP_ER_MEMORY.
    if (deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Appends the deflated input to out from offset on; false when zlib fails.
  bool Deflate(const QByteArray& input, QByteArray& out, size_t offset) {
    // Resetting keeps the allocated state, so one stream serves every item of this thread.
    deflateReset(&stream_);
    // deflateBound is the worst case for the whole input, so one Z_FINISH call with this much room
    // must end the stream; anything short of Z_STREAM_END is a failure.
    const uLong bound = deflateBound(&stream_, static_cast<uLong>(input.size()));
    // The first offset bytes are left for the caller, which writes the encryption header there.
    out.resize(static_cast<qsizetype>(offset + bound));
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream_.avail_in = static_cast<uInt>(input.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data() + offset);
    stream_.avail_out = static_cast<uInt>(bound);
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
    // total_out was zeroed by the reset, so it counts only this item's output.
    out.resize(static_cast<qsizetype>(offset + stream_.total_out));
    out.squeeze();  // text shrinks to a fraction of the bound, and many items wait at once
    return true;
  }

 private:
  z_stream stream_{};
};

// Each worker and libzip's thread build their own Deflater on first use; it is freed when the
// thread ends.
thread_local std::unique_ptr<Deflater> threadDeflater;

Deflater& ThisThreadsDeflater() {
  if (!threadDeflater) threadDeflater = std::make_unique<Deflater>();
  return *threadDeflater;
}

// The whole file and its mode, unless a worker finds it larger than the limit; errno is kept on
// failure.
enum class ReadResult { Read, TooLarge, Failed };
// anySize is true on libzip's thread, so only workers ever get TooLarge.
ReadResult ReadWholeFile(const QString& path, bool anySize, QByteArray& bytes, mode_t& mode) {
  const UniqueFd fd = OpenRegularFile(path, O_RDONLY);
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return ReadResult::Failed;
  if (!anySize && st.st_size > ZipPreparedItems::kLimit) return ReadResult::TooLarge;
  mode = st.st_mode;
  // The size is only a first guess: the file is read to its end.
  bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
  qsizetype done = 0;
  for (;;) {
    // A file that grew since fstat doubles the buffer as often as needed.
    if (done == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::Failed;
    if (n == 0) break;
    done += n;
  }
  // Trims the buffer to the bytes actually read, which is also right for a file that shrank.
  bytes.resize(done);
  return ReadResult::Read;
}

}  // namespace

// Moves Waiting, then Claimed by one thread, then Ready, always under mutex_; while Claimed, every
// other thread wanting it waits on changed_.
struct ZipPreparedItems::Item {
  enum class State { Waiting, Claimed, Ready };
  State state = State::Waiting;
  bool skipped = false;  // left to libzip for its size by a worker
  QByteArray data;       // what libzip writes: the encryption header, then the deflated bytes
  bool taken = false;    // libzip has read data, which is gone; the figures stay
  // Includes the encryption header, since it is taken from data's size when published.
  size_t compressedSize = 0;
  size_t size = 0;  // before deflating
  quint32 crc = 0;
  mode_t mode = 0;
  // Anything but ZIP_ER_OK makes every callback that needs the item fail with it and systemError.
  int zipError = ZIP_ER_OK;
  int systemError = 0;
};

// One per libzip source; it holds a reference to its owner, which must outlive it.
class ZipPreparedItems::Source {
 public:
  Source(ZipPreparedItems& owner, size_t index) : owner_(owner), index_(index) { zip_error_init(&error_); }
  ~Source() {
    // Releasing here too frees the data when libzip frees a source without closing it; a second
    // Release does nothing.
    owner_.Release(index_);
    zip_error_fini(&error_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // No exception may cross libzip's C code, so any of them becomes ZIP_ER_MEMORY and -1.
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    try {
      return static_cast<Source*>(self)->Handle(data, len, cmd);
    } catch (...) {
      zip_error_set(&static_cast<Source*>(self)->error_, ZIP_ER_MEMORY, 0);
      return -1;
    }
  }

 private:
  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        // A reopened source delivers from the first byte again.
        position_ = 0;
        return Prepared(/*withData=*/true) != nullptr ? 0 : -1;
      case ZIP_SOURCE_READ: {
        // Once the data was released, withData makes Ready prepare the item once more.
        const Item* item = Prepared(/*withData=*/true);
        if (item == nullptr) return -1;
        // At the end left is 0, so the read returns 0, the end of the data.
        const auto left = static_cast<zip_uint64_t>(item->data.size()) - position_;
        const zip_uint64_t n = std::min(len, left);
        std::memcpy(data, item->data.constData() + position_, static_cast<size_t>(n));
        position_ += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        owner_.Release(index_);
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
        if (st == nullptr) return -1;
        // Without data, stat and attributes come from the figures a released item keeps, with no
        // new preparation.
        const Item* item = Prepared(/*withData=*/false);
        if (item == nullptr) return -1;
        zip_stat_init(st);
        st->size = item->size;
        st->comp_size = item->compressedSize;
        st->crc = item->crc;
        st->comp_method = ZIP_CM_DEFLATE;
        // An empty password means Prepare wrote no header, so the item is declared unencrypted.
        st->encryption_method = owner_.password_.isEmpty() ? ZIP_EM_NONE : ZIP_EM_TRAD_PKWARE;
        st->mtime = owner_.mtime_;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                     ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        // The file's mode goes with the item, as with libzip's own file source.
        auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &error_);
        if (attributes == nullptr) return -1;
        const Item* item = Prepared(/*withData=*/false);
        if (item == nullptr) return -1;
        zip_file_attributes_init(attributes);
        attributes->host_system = ZIP_OPSYS_UNIX;
        // The Unix mode goes in the high 16 bits, as zip's external attributes hold it.
        attributes->external_file_attributes = static_cast<zip_uint32_t>(item->mode) << 16;
        attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        return sizeof(zip_file_attributes_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
      case ZIP_SOURCE_FREE:
        // Deleting runs the destructor, which releases the item's data.
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_GET_FILE_ATTRIBUTES,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // The prepared item, or nullptr with the error set.
  const Item* Prepared(bool withData) {
    const Item& item = owner_.Ready(index_, withData);
    if (item.zipError == ZIP_ER_OK) return &item;
    zip_error_set(&error_, item.zipError, item.systemError);
    return nullptr;
  }

  ZipPreparedItems& owner_;
  size_t index_;
  zip_uint64_t position_ = 0;
  zip_error_t error_;
};

// Every item starts Waiting; items_ is never resized, so references into it stay valid.
ZipPreparedItems::ZipPreparedItems(std::vector<QString> paths, QByteArray password, std::time_t mtime)
    : paths_(std::move(paths)), password_(std::move(password)), mtime_(mtime), items_(paths_.size()) {}

ZipPreparedItems::~ZipPreparedItems() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Wakes workers held by the byte limit so they see stopping_; a worker inside Prepare finishes
  // its item first.
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ZipPreparedItems::Start(int workers) {
  try {
    // When a thread cannot be started, those started so far keep working and are joined by the
    // destructor.
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the thread libzip runs on prepares what the others do not.
  }
}

zip_source_t* ZipPreparedItems::NewSource(size_t index, zip_error_t* error) {
  auto source = std::make_unique<Source>(*this, index);
  // On failure the unique_ptr deletes the Source, whose Release finds nothing to drop.
  zip_source_t* result = zip_source_function_create(&Source::Callback, source.get(), error);
  if (result != nullptr) source.release();  // freed by its ZIP_SOURCE_FREE
  return result;
}

void ZipPreparedItems::Work() {
  for (;;) {
    size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        while (nextClaim_ < items_.size() && items_[nextClaim_].state != Item::State::Waiting) ++nextClaim_;
        if (stopping_ || nextClaim_ == items_.size()) return;
        // Claims only while under the limit; otherwise waits for a Release or for stopping.
        if (bytesAhead_ < kMaxBytesAhead) break;
        changed_.wait(lock);
      }
      index = nextClaim_++;
      items_[index].state = Item::State::Claimed;
    }
    // Reading and deflating run outside the lock.
    Prepare(index, /*byWorker=*/true);
  }
}

void ZipPreparedItems::Prepare(size_t index, bool byWorker) {
  Item result;
  QByteArray input;
  try {
    const ReadResult read = ReadWholeFile(paths_[index], /*anySize=*/!byWorker, input, result.mode);
    if (read == ReadResult::Failed) {
      result.zipError = ZIP_ER_OPEN;
      // errno still holds the failing open, fstat or read, as ReadWholeFile keeps it.
      result.systemError = errno;
    } else if (read == ReadResult::TooLarge) {
      // Published as Ready with no data, so Ready prepares it again on libzip's thread.
      result.skipped = true;
    } else {
      result.size = static_cast<size_t>(input.size());
      result.crc = static_cast<quint32>(
          crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(input.constData()), result.size));
      const size_t header = password_.isEmpty() ? 0 : kHeaderSize;
      if (!ThisThreadsDeflater().Deflate(input, result.data, header)) {
        result.zipError = ZIP_ER_ZLIB;
      } else if (header != 0) {
        auto* bytes = reinterpret_cast<unsigned char*>(result.data.data());
        TraditionalCipher cipher(password_);
        // The header is built from the CRC, so the CRC must be taken before it.
        cipher.EncryptHeader(bytes, result.crc);
        cipher.Encrypt(bytes + header, static_cast<size_t>(result.data.size()) - header);
      }
    }
  } catch (...) {
    // Drops whatever partial result there was, so only the error is published.
    result = Item();
    result.zipError = ZIP_ER_MEMORY;
  }
  {
    const std::lock_guard lock(mutex_);
    result.state = Item::State::Ready;
    result.compressedSize = static_cast<size_t>(result.data.size());
    // A failed or skipped item adds nothing; Release subtracts the same size.
    bytesAhead_ += static_cast<size_t>(result.data.size());
    // The whole Item is replaced, so a re-prepared one starts with taken and skipped cleared.
    items_[index] = std::move(result);
  }
  changed_.notify_all();
}

ZipPreparedItems::Item& ZipPreparedItems::Ready(size_t index, bool withData) {
  std::unique_lock lock(mutex_);
  Item& item = items_[index];
  // Claimed means another thread is preparing it right now.
  changed_.wait(lock, [&] { return item.state != Item::State::Claimed; });
  // Taken data was counted off already, and a skipped item has none.
  if (item.state == Item::State::Waiting || item.skipped || (withData && item.taken)) {
    // Claiming first keeps workers from taking it while it is prepared here without the lock.
    item.state = Item::State::Claimed;
    lock.unlock();
    Prepare(index, /*byWorker=*/false);
    lock.lock();
  }
  return item;
}

void ZipPreparedItems::Release(size_t index) {
  {
    const std::lock_guard lock(mutex_);
    Item& item = items_[index];
    // Nothing to drop before the item is prepared or after it was already released, so bytesAhead_
    // is never subtracted twice.
    if (item.state != Item::State::Ready || item.taken) return;
    bytesAhead_ -= static_cast<size_t>(item.data.size());
    // Assigning an empty array frees the memory at once.
    item.data = QByteArray();
    item.taken = true;
  }
  changed_.notify_all();
}

}  // namespace jov
