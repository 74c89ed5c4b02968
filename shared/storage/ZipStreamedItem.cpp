/*
 * Streams one file into libzip as a raw-deflated item encrypted with TraditionalCipher. Stat reads
 * the file once for its size, CRC and mode and keeps them; Open opens it again, starts the deflate
 * stream and a fresh cipher, and queues the encryption header built from the kept CRC in pending_.
 * Read hands out pending_ and calls Produce for the next chunk each time it runs dry, and Produce
 * reads, deflates and encrypts one chunk while keeping a running CRC and byte count. At the end of
 * the file both are checked against Stat's figures, so a file changed between the passes fails
 * with ZIP_ER_CHANGED. CLOSE drops the descriptor, stream and buffer but keeps the figures for a
 * later OPEN or STAT.
 */
#include "shared/storage/ZipStreamedItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/files/RegularFile.h"
#include "platform/files/UniqueFd.h"
#include "shared/storage/ZipCipher.h"

namespace jov {

namespace {

constexpr int kDeflateLevel = 6;
// 1 << 18 bytes, that is 256 KiB: the size of each read and of each step the output grows by.
constexpr size_t kChunk = size_t{1} << 18;

class StreamedItem {
 public:
  StreamedItem(QString path, QByteArray password, std::time_t mtime)
      : path_(std::move(path)), password_(std::move(password)), mtime_(mtime) {
    zip_error_init(&error_);
  }
  ~StreamedItem() {
    EndDeflate();
    zip_error_fini(&error_);
  }
  StreamedItem(const StreamedItem&) = delete;
  StreamedItem& operator=(const StreamedItem&) = delete;

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* item = static_cast<StreamedItem*>(self);
    try {
      return item->Handle(data, len, cmd);
    } catch (...) {
      return item->Fail(ZIP_ER_MEMORY, 0);
    }
  }

 private:
  struct Facts {
    qint64 size = 0;
    quint32 crc = 0;
    mode_t mode = 0;
  };

  // Fail returns -1 for callbacks and Failed returns false for the bool helpers; both leave the
  // error in error_ for ZIP_SOURCE_ERROR.
  zip_int64_t Fail(int zipError, int systemError) {
    zip_error_set(&error_, zipError, systemError);
    return -1;
  }
  bool Failed(int zipError, int systemError) {
    Fail(zipError, systemError);
    return false;
  }

  // The size and CRC of the file as it is now: one pass over its bytes.
  bool Stat() {
    // The figures are taken once per source and reused by STAT, attributes and every OPEN.
    if (facts_) return true;
    const UniqueFd fd = OpenRegularFile(path_, O_RDONLY);
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return Failed(ZIP_ER_OPEN, errno);
    Facts facts;
    facts.mode = st.st_mode;
    facts.crc = static_cast<quint32>(crc32_z(0, nullptr, 0));
    std::vector<char> buffer(kChunk);
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed(ZIP_ER_READ, errno);
      if (n == 0) break;
      facts.size += n;
      facts.crc = static_cast<quint32>(
          crc32_z(facts.crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<z_size_t>(n)));
    }
    // Kept only after a complete pass, so a failed pass is tried again by the next call.
    facts_ = facts;
    return true;
  }

  bool Open() {
    if (!Stat()) return false;
    // A second descriptor for the second pass; Stat's own was closed when it returned.
    fd_ = OpenRegularFile(path_, O_RDONLY);
    if (fd_.get() < 0) return Failed(ZIP_ER_OPEN, errno);
    // Ends a stream left by an earlier OPEN before starting anew.
    EndDeflate();
    if (deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return Failed(ZIP_ER_MEMORY, 0);
    deflating_ = true;
    // A new cipher per OPEN restarts its keys, so a reopened source encrypts from the header
    // again.
    cipher_.emplace(password_);
    // The header is the first thing Read delivers, ahead of any deflated byte.
    pending_.assign(TraditionalCipher::kHeaderSize, '\0');
    cipher_->EncryptHeader(reinterpret_cast<unsigned char*>(pending_.data()), facts_->crc);
    taken_ = 0;
    read_ = 0;
    crc_ = static_cast<quint32>(crc32_z(0, nullptr, 0));
    finished_ = false;
    return true;
  }

  void EndDeflate() {
    if (deflating_) deflateEnd(&stream_);
    deflating_ = false;
  }

  // Deflates and encrypts the next piece of the file into pending_.
  bool Produce() {
    std::vector<char> input(kChunk);
    ssize_t n;
    do {
      n = ::read(fd_.get(), input.data(), input.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Failed(ZIP_ER_READ, errno);
    read_ += n;
    crc_ = static_cast<quint32>(
        crc32_z(crc_, reinterpret_cast<const Bytef*>(input.data()), static_cast<z_size_t>(n)));
    // A read of 0 bytes is the end of the file, which also finishes the deflate stream.
    const bool last = n == 0;
    // The bytes must be those the CRC was taken of.
    if (last && (read_ != facts_->size || crc_ != facts_->crc)) return Failed(ZIP_ER_CHANGED, 0);
    stream_.next_in = reinterpret_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(n);
    // Only the bytes this call appends are encrypted; anything before start already was.
    const size_t start = pending_.size();
    int rc;
    do {
      const size_t at = pending_.size();
      pending_.resize(at + kChunk);
      stream_.next_out = reinterpret_cast<Bytef*>(pending_.data() + at);
      stream_.avail_out = static_cast<uInt>(kChunk);
      rc = deflate(&stream_, last ? Z_FINISH : Z_NO_FLUSH);
      // Shrinks the buffer to what deflate actually wrote.
      pending_.resize(at + kChunk - stream_.avail_out);
      if (rc == Z_STREAM_ERROR) return Failed(ZIP_ER_ZLIB, 0);
    } while (stream_.avail_out == 0 || (last && rc != Z_STREAM_END));
    cipher_->Encrypt(reinterpret_cast<unsigned char*>(pending_.data() + start), pending_.size() - start);
    // Once the last chunk is out, Read stops when pending_ runs dry.
    finished_ = last;
    return true;
  }

  zip_int64_t Read(void* data, zip_uint64_t len) {
    auto* out = static_cast<char*>(data);
    zip_uint64_t done = 0;
    while (done < len) {
      if (taken_ == pending_.size()) {
        // Returns fewer bytes than asked, or 0, once the stream is finished and drained.
        if (finished_) break;
        pending_.clear();
        taken_ = 0;
        // Produce may append nothing while deflate buffers its input; the loop then reads again.
        if (!Produce()) return -1;
        continue;
      }
      const size_t n = static_cast<size_t>(std::min<zip_uint64_t>(len - done, pending_.size() - taken_));
      std::memcpy(out + done, pending_.data() + taken_, n);
      taken_ += n;
      done += n;
    }
    return static_cast<zip_int64_t>(done);
  }

  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        return Open() ? 0 : -1;
      case ZIP_SOURCE_READ:
        return Read(data, len);
      case ZIP_SOURCE_CLOSE:
        // A later OPEN reopens and restarts everything, keeping the figures.
        fd_ = UniqueFd();
        EndDeflate();
        pending_ = std::vector<char>();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
        if (st == nullptr || !Stat()) return -1;
        zip_stat_init(st);
        // comp_size is left out of valid: it is known only once the file has been streamed.
        st->size = static_cast<zip_uint64_t>(facts_->size);
        st->crc = facts_->crc;
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_TRAD_PKWARE;
        st->mtime = mtime_;
        st->valid |=
            ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &error_);
        if (attributes == nullptr || !Stat()) return -1;
        zip_file_attributes_init(attributes);
        attributes->host_system = ZIP_OPSYS_UNIX;
        // The Unix mode goes in the high 16 bits of the external attributes.
        attributes->external_file_attributes = static_cast<zip_uint32_t>(facts_->mode) << 16;
        attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        return sizeof(zip_file_attributes_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
      case ZIP_SOURCE_FREE:
        // The source owns the item from its creation on; deleting it ends any deflate stream.
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_GET_FILE_ATTRIBUTES,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        return Fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  QString path_;
  QByteArray password_;
  std::time_t mtime_;
  zip_error_t error_;
  std::optional<Facts> facts_;
  UniqueFd fd_;
  z_stream stream_{};
  bool deflating_ = false;
  std::optional<TraditionalCipher> cipher_;
  std::vector<char> pending_;  // encrypted bytes not yet handed to libzip, from taken_
  size_t taken_ = 0;
  qint64 read_ = 0;
  quint32 crc_ = 0;
  bool finished_ = false;
};

}  // namespace

zip_source_t* NewStreamedItemSource(const QString& path, const QByteArray& password, std::time_t mtime,
                                    zip_error_t* error) {
  auto item = std::make_unique<StreamedItem>(path, password, mtime);
  zip_source_t* source = zip_source_function_create(&StreamedItem::Callback, item.get(), error);
  // On failure the unique_ptr deletes the item.
  if (source != nullptr) item.release();  // freed by its ZIP_SOURCE_FREE
  return source;
}

}  // namespace jov
