// Implements shared/storage/JOVZipFile.h.
#include <sys/stat.h>
#include <zip.h>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "platform/files/RegularFile.h"
#include "platform/text/Windows1252.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/JOVZipFile.h"
#include "shared/storage/ZipArchiveFile.h"
#include "shared/storage/ZipCipher.h"
#include "shared/storage/ZipEntryNames.h"
#include "shared/storage/ZipPreparedItems.h"
#include "shared/storage/ZipStreamedItem.h"

namespace jov {

namespace {

// The level is used both for new items and for items copied raw by AddStoredItem.
constexpr zip_uint32_t kDeflateLevel = 6;
// PrepareAll starts the smaller of this number and the hardware thread count as workers.
constexpr unsigned kMaxWorkers = 4;

[[noreturn]] void RaiseIndexError(int index) {
  throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// System errors ENOSPC and EDQUOT become EZipDiskFull, so that callers can tell a full disk from
// other zip errors, which become EZipFileException.
[[noreturn]] void RaiseZipError(const QString& fileName, zip_error_t* error) {
  const QString text = QString::fromLocal8Bit(zip_error_strerror(error));
  const QString message = QStringLiteral("Zip error in %1: %2").arg(fileName, text);
  const bool diskFull = zip_error_system_type(error) == ZIP_ET_SYS &&
                        (zip_error_code_system(error) == ENOSPC || zip_error_code_system(error) == EDQUOT);
  if (diskFull) throw EZipDiskFull(message);
  throw EZipFileException(message);
}

[[noreturn]] void RaiseBadPassword() { throw EZipBadPassword(QStringLiteral("Bad password.")); }

[[noreturn]] void RaiseNotAllAdded() {
  throw Exception(QStringLiteral("Not all files where added to archive."));
}

// The item name with "/" separators, and whether the item is a Unix symbolic link, as read at load
// time.
class ZipEntry final : public IZipFileEntry {
 public:
  ZipEntry(QString name, bool link) : name_(std::move(name)), link_(link) {}
  QString GetName() const override { return name_; }
  bool IsSymbolicLink() const override { return link_; }

 private:
  QString name_;
  bool link_;
};

// Lets unique_ptr close a libzip item handle on every exit path, throws included.
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A file to zip under a stored name.
struct PlannedFile {
  QString path;
  QString name;
  qint64 size = -1;  // -1 while not looked at
};

// The size of a regular file, or -1 (errno set) when path names none.
qint64 RegularFileSize(const QString& path) {
  // stat follows symbolic links, so a link to a regular file counts as a regular file of the
  // target's size.
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  return st.st_size;
}

// Keeps one archive file held through archive_ and loads libzip's view of it (zip_) lazily on
// first access. entries_ and indexByKey_ are derived at load time. Adds and deletes stage into
// zip_, and Commit writes them and drops zip_, so the next access loads the file again. With
// useCache_, added files are copied into a temporary folder and reach the archive only through
// FlushCache.
class ZipFileImpl final : public IZipFile {
 public:
  ZipFileImpl() = default;
  // Unload discards unwritten changes without writing them, and the cache folder is removed
  // without being flushed.
  ~ZipFileImpl() override {
    Unload();
    DeleteCacheFolder();
  }

  int get_Count() override {
    // After a commit zip_ is null, and the count comes from committedCount_ without loading again:
    // for example, five items with one deleted and two added give seven.
    if (zip_ == nullptr && committedCount_) return *committedCount_;
    zip_t* zip = Archive();
    return zip == nullptr ? 0 : static_cast<int>(zip_get_num_entries(zip, 0));
  }

  QString get_Password() const override { return password_; }

  void set_Password(const QString& value) override {
    password_ = value;
    if (zip_ != nullptr) ApplyPassword();
  }

  bool get_Encrypted() override {
    // Only item 0 is looked at, so an archive whose first item is not encrypted counts as not
    // encrypted.
    if (Archive() == nullptr || get_Count() == 0) return false;
    zip_stat_t st;
    if (zip_stat_index(zip_, 0, 0, &st) != 0) RaiseZipError(archive_.fileName, zip_get_error(zip_));
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE;
  }

  QString get_Comment() override {
    Archive();
    return FromWindows1252(archive_.comment);
  }

  void set_Comment(const QString& value) override {
    const QByteArray bytes = ToWindows1252(value);
    // Nothing is written when the archive is loaded, its file exists and the comment bytes are
    // unchanged. Otherwise WriteComment writes the comment and Reload reads it back.
    // RequireArchive throws first when no file name is set.
    if (RequireArchive() != nullptr && bytes == archive_.comment && archive_.file.IsOpen()) return;
    archive_.comment = bytes;
    archive_.WriteComment();
    Reload();
  }

  QString get_FileName() const override { return archive_.fileName; }

  void set_FileName(const QString& value) override {
    // The held file is released; the new name is loaded on the next access.
    Release();
    archive_.fileName = value;
  }

  std::shared_ptr<IZipFileEntry> get_Entry(int index) override {
    Archive();
    if (index < 0 || index >= static_cast<int>(entries_.size())) RaiseIndexError(index);
    return entries_[static_cast<size_t>(index)];
  }

  void set_UseCache(bool value) override {
    if (value) {
      useCache_ = true;
      EnsureCacheFolder();
    } else {
      useCache_ = false;
      DeleteCacheFolder();
    }
  }

  bool get_UseCache() const override { return useCache_; }

  void Open(const QString& fileName, bool readOnly) override {
    Release();
    archive_.fileName = fileName;
    // A read-only open lets others read but not write; otherwise the file is held exclusively.
    archive_.share = readOnly ? FileShare::DenyWrite : FileShare::Exclusive;
    archive_.access = readOnly ? FileAccess::Read : FileAccess::ReadWrite;
    try {
      archive_.Hold();
    } catch (const EFileOpenError&) {
      if (readOnly) throw;
      // A file without write permission is still read, held with no sharing.
      archive_.access = FileAccess::Read;
      archive_.Hold();
    }
    try {
      Load();
    } catch (...) {
      // Release keeps a failed load from leaving the file held.
      Release();
      throw;
    }
  }

  void Close() override {
    Release();
    archive_.fileName.clear();
    archive_.share = FileShare::Exclusive;
    archive_.access = FileAccess::ReadWrite;
    // Close also forgets the password, unlike set_FileName.
    password_.clear();
  }

  void ExtractToStream(QIODevice& stream, const QString& entryName) override {
    const int index = IndexOf(entryName);
    if (index < 0) throw EZipFileException(QStringLiteral("Entry %1 does not exist.").arg(entryName));
    Extract(stream, index);
  }

  void ExtractToStream(QIODevice& stream, int index) override { Extract(stream, index); }
  void ExtractToStream(QIODevice& stream, int index, qint64 maxSize) override {
    Extract(stream, index, maxSize);
  }

  void ExtractToStream(QIODevice& stream, const QString& entryName, qint64 maxSize) override {
    const int index = IndexOf(entryName);
    if (index < 0) throw EZipFileException(QStringLiteral("Entry %1 does not exist.").arg(entryName));
    Extract(stream, index, maxSize);
  }

  void ExtractToFile(const QString& fileName, const QString& entryName) override {
    // The target is touched only once the item is known to exist.
    const int index = IndexOf(entryName);
    if (index < 0) throw EZipFileException(QStringLiteral("Entry %1 does not exist.").arg(entryName));
    ExtractToFile(fileName, index);
  }

  void ExtractToFile(const QString& fileName, int index) override {
    // The index is checked before CreateRegularFile, so a bad index never creates or truncates the
    // target file.
    if (index < 0 || index >= get_Count()) RaiseIndexError(index);
    QFile file;
    CreateRegularFile(file, fileName);
    Extract(file, index);
  }

  void ExtractAll(const QString& folder) override {
    const int count = Archive() == nullptr ? 0 : get_Count();
    std::vector<QString> targets;
    // All target paths are computed first, so a name that would leave the folder throws before
    // anything is written.
    for (int i = 0; i < count; ++i) targets.push_back(EntryTargetPath(folder, entries_[i]->GetName()));
    if (!QDir().mkpath(folder))
      throw EZipFileException(QStringLiteral("Cannot create folder %1").arg(folder));
    for (int i = 0; i < count; ++i) {
      const QString& target = targets[static_cast<size_t>(i)];
      // Names that end in "/" are folders; only the folder is created for them.
      if (entries_[i]->GetName().endsWith(u'/')) {
        QDir().mkpath(target);
        continue;
      }
      QDir().mkpath(QFileInfo(target).absolutePath());
      ExtractToFile(target, i);
    }
  }

  void AddFile(const QString& fileName) override {
    const QString name = QFileInfo(fileName).fileName();
    // With the cache on, a missing file is reported by CopyIntoCache as a copy failure rather than
    // by the check below.
    if (useCache_) return CopyIntoCache(fileName, name);
    if (!QFileInfo(fileName).isFile())
      throw EZipFileException(QStringLiteral("File %1 does not exist.").arg(fileName));
    AddPlanned({{fileName, name}});
  }

  void AddFile(const QString& relativeName, const QString& baseFolder) override {
    const QString name = RelativeEntryName(relativeName, baseFolder);
    // Root ends with "/", so joining the root and the relative name gives the full path.
    const QString path = Root(baseFolder) + name;
    if (useCache_) return CopyIntoCache(path, name);
    if (!QFileInfo(path).isFile())
      throw EZipFileException(QStringLiteral("File %1 does not exist.").arg(path));
    AddPlanned({{path, name}});
  }

  void AddFiles(const QStringList& list) override {
    std::vector<PlannedFile> planned;
    // Without a base folder, each line itself becomes the stored name, so absolute paths and ".."
    // are refused before anything is added.
    for (const QString& line : list) planned.push_back({line, MakeValidEntryName(line)});
    AddAll(planned);
  }

  void AddFiles(const QStringList& list, const QString& baseFolder) override {
    const QString root = Root(baseFolder);
    std::vector<PlannedFile> planned;
    for (const QString& line : list) {
      const QString name = RelativeEntryName(line, baseFolder);
      planned.push_back({root + name, name});
    }
    AddAll(planned);
  }

  void AddStream(QIODevice& stream, const QString& entryName) override {
    // The whole stream is read from its start whatever its position, and the position is put back
    // afterwards.
    const qint64 position = stream.pos();
    stream.seek(0);
    const QByteArray data = stream.readAll();
    stream.seek(position);
    if (useCache_) {
      const QString target = CacheTarget(entryName);
      QFile file(target);
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw Exception(QStringLiteral("TVclZipImpl.AddToCache: Could not copy file: ") + target);
      return;
    }
    zip_t* zip = RequireArchive();
    // libzip frees the copy with the source; an empty buffer it does not take.
    void* copy = nullptr;
    if (!data.isEmpty()) {
      copy = std::malloc(static_cast<size_t>(data.size()));
      if (copy == nullptr) throw std::bad_alloc();
      std::memcpy(copy, data.constData(), static_cast<size_t>(data.size()));
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(copy, static_cast<zip_uint64_t>(data.size()),
                                                    copy != nullptr ? 1 : 0, &error);
    if (source == nullptr) {
      std::free(copy);
      RaiseZipError(archive_.fileName, &error);
    }
    Stage(zip, source, entryName);
    // Each stream is written to the file at once.
    Commit();
  }

  bool AddStoredItem(IZipFile& source, const QString& sourceName, const QString& entryName, qint64 size,
                     quint32 crc) override {
    // Only another loaded ZipFileImpl can give raw bytes. False means nothing was staged,
    // including every refusal below.
    auto* from = dynamic_cast<ZipFileImpl*>(&source);
    if (from == nullptr || from == this || from->Archive() == nullptr) return false;
    const int index = from->IndexOf(sourceName);
    if (index < 0) return false;
    zip_stat_t st;
    if (zip_stat_index(from->zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0) return false;
    constexpr zip_uint64_t kNeeded =
        ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    // The size and CRC must match the values the caller expects, so the copied bytes hold the
    // content the caller meant.
    if ((st.valid & kNeeded) != kNeeded || size < 0 || st.size != static_cast<zip_uint64_t>(size) ||
        st.crc != crc)
      return false;
    // Only what this archive's own additions are: deflated or stored, encrypted with its password.
    if (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE) return false;
    const bool encrypted = st.encryption_method != ZIP_EM_NONE;
    // An encrypted item must use traditional encryption, with both archives sharing the same
    // non-empty password. An unencrypted item is taken only when this archive has no password.
    if (encrypted ? st.encryption_method != ZIP_EM_TRAD_PKWARE || password_.isEmpty() ||
                        from->password_ != password_
                  : !password_.isEmpty())
      return false;
    if (encrypted && !from->HeaderChecksCrc(index, st.crc)) return false;
    zip_t* zip = RequireArchive();
    // The raw bytes, the encryption header with them; the entry keeps the item's time.
    zip_source_t* raw =
        zip_source_zip(zip, from->zip_, static_cast<zip_uint64_t>(index), ZIP_FL_ENCRYPTED, 0, -1);
    if (raw == nullptr) return false;
    const zip_int64_t at = AddOrReplace(zip, raw, entryName);
    const auto added = static_cast<zip_uint64_t>(at);
    // Nothing is committed here: the item is written by the next Commit, from Save or from a later
    // change.
    if (zip_set_file_compression(zip, added, st.comp_method, kDeflateLevel) != 0 ||
        zip_file_set_encryption(zip, added, st.encryption_method, nullptr) != 0)
      RaiseZipError(archive_.fileName, zip_get_error(zip));
    return true;
  }

  void FlushCache() override {
    // Each file's path relative to the cache folder is the entry name it was staged under. If
    // AddPlanned throws, the cache folder is kept.
    if (!cacheFolder_.isEmpty() && QFileInfo(cacheFolder_).isDir()) {
      std::vector<PlannedFile> planned;
      QDirIterator it(cacheFolder_, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        planned.push_back({path, QDir(cacheFolder_).relativeFilePath(path)});
      }
      if (!planned.empty()) AddPlanned(planned);
    }
    DeleteCacheFolder();
  }

  void Delete(const QString& entryName) override {
    const int index = IndexOf(entryName);
    // A missing name raises the index error with index -1.
    if (index < 0) RaiseIndexError(index);
    Delete(index);
  }

  void Delete(int index) override {
    zip_t* zip = RequireArchive();
    // RequireArchive runs first, so a missing file name is reported before a bad index.
    if (index < 0 || index >= get_Count()) RaiseIndexError(index);
    if (zip_delete(zip, static_cast<zip_uint64_t>(index)) != 0)
      RaiseZipError(archive_.fileName, zip_get_error(zip));
    Commit();
  }

  void Save() override {
    // Adds and deletes commit on their own; Save only writes what AddStoredItem staged.
    if (zip_ != nullptr) Commit();
  }

  bool Exists(const QString& entryName) override { return IndexOf(entryName) >= 0; }

  // Extracts item 0 into a memory buffer with the trial password. Only a bad-password error gives
  // false; other errors are rethrown once the previous password is back. An empty archive always
  // gives true.
  bool CheckPassword(const QString& password) override {
    const QString previous = password_;
    set_Password(password);
    bool result = true;
    try {
      if (get_Count() > 0) {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        Extract(sink, 0);
      }
    } catch (const EZipBadPassword&) {
      result = false;
    } catch (...) {
      set_Password(previous);
      throw;
    }
    set_Password(previous);
    return result;
  }

 private:
  // The loaded archive, or nullptr when the object names no file.
  zip_t* Archive() {
    if (zip_ == nullptr && !archive_.fileName.isEmpty()) Load();
    return zip_;
  }

  zip_t* RequireArchive() {
    zip_t* zip = Archive();
    if (zip == nullptr) throw EZipFileException(QStringLiteral("No archive file name has been set."));
    return zip;
  }

  void Load() {
    archive_.Hold();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = archive_.NewSource(&error);
    if (source == nullptr) RaiseZipError(archive_.fileName, &error);
    // An archive held with read access is opened read-only by libzip, so no write is tried.
    const int flags = ZIP_CREATE | (archive_.access == FileAccess::Read ? ZIP_RDONLY : 0);
    zip_ = zip_open_from_source(source, flags, &error);
    // libzip does not take the source when opening fails, so it is freed here, and the file is
    // closed before the throw.
    if (zip_ == nullptr) {
      zip_source_free(source);
      const QString name = archive_.fileName;
      archive_.file.Close();
      RaiseZipError(name, &error);
    }
    // ZIP_FL_UNCHANGED counts the items in the file itself, not those staged since.
    archive_.writeInPlace = zip_get_num_entries(zip_, ZIP_FL_UNCHANGED) == 0;
    int length = 0;
    const char* comment = zip_get_archive_comment(zip_, &length, ZIP_FL_ENC_RAW);
    // The comment is kept as raw bytes; get_Comment decodes them as Windows-1252.
    archive_.comment = comment == nullptr ? QByteArray() : QByteArray(comment, length);
    ApplyPassword();
    RebuildEntries();
  }

  // Forgets libzip's view without writing anything; the file stays held.
  void Unload() noexcept {
    // zip_discard frees the handle without writing, so staged changes are lost.
    if (zip_ != nullptr) zip_discard(zip_);
    zip_ = nullptr;
    // The committed count is cleared because, once loaded again, the count comes from zip_.
    committedCount_.reset();
    entries_.clear();
    indexByKey_.clear();
  }

  void Reload() {
    Unload();
    Load();
  }

  void Release() noexcept {
    Unload();
    archive_.file.Close();
    // Clearing the comment lets the next load read it from the file.
    archive_.comment.clear();
  }

  // Writes libzip's changes over the held file. The directory is read again only when asked for:
  // a save that is done with the archive does not read it back.
  void Commit() {
    int survivors = 0;
    // Deleted items have no name, so this counts the items the file will hold after the write.
    for (zip_int64_t i = 0, n = zip_get_num_entries(zip_, 0); i < n; ++i)
      if (zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0) != nullptr) ++survivors;
    // When zip_close fails the handle stays open and owns its error, so the codes are copied
    // before Unload frees it. The view is then loaded again from the file as it is. A failing load
    // is swallowed so that the write error is the one reported.
    if (zip_close(zip_) != 0) {
      zip_error_t error;
      zip_error_init(&error);
      zip_error_set(&error, zip_error_code_zip(zip_get_error(zip_)),
                    zip_error_code_system(zip_get_error(zip_)));
      Unload();
      try {
        Load();
      } catch (const Exception&) {
      }
      const auto cleanUp = qScopeGuard([&] { zip_error_fini(&error); });
      RaiseZipError(archive_.fileName, &error);
    }
    // A successful zip_close frees the handle; dropping the entries makes the next access load
    // again.
    zip_ = nullptr;
    entries_.clear();
    indexByKey_.clear();
    committedCount_ = survivors;
  }

  void ApplyPassword() {
    const QByteArray bytes = ToWindows1252(password_);
    // Passing nullptr clears libzip's default password for an empty one.
    zip_set_default_password(zip_, password_.isEmpty() ? nullptr : bytes.constData());
  }

  void RebuildEntries() {
    entries_.clear();
    indexByKey_.clear();
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    entries_.reserve(static_cast<size_t>(count));
    indexByKey_.reserve(count);
    for (zip_int64_t i = 0; i < count; ++i) {
      // libzip hands back the name as UTF-8, whatever encoding the archive used.
      const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      const QString text = QString::fromUtf8(name);
      zip_uint8_t system = 0;
      zip_uint32_t attributes = 0;
      const bool link = zip_file_get_external_attributes(zip_, static_cast<zip_uint64_t>(i), 0, &system,
                                                         &attributes) == 0 &&
                        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
      entries_.push_back(std::make_shared<ZipEntry>(NormalizeEntryName(text), link));
      QString key = EntryNameKey(text);
      if (!indexByKey_.contains(key)) indexByKey_.insert(std::move(key), static_cast<int>(i));  // first wins
    }
  }

  int IndexOf(const QString& entryName) {
    if (Archive() == nullptr) return -1;
    // The lookup ignores case and separator: "A\B.TXT" finds the item "a/b.txt".
    return indexByKey_.value(EntryNameKey(entryName), -1);
  }

  void Extract(QIODevice& stream, int index, qint64 maxSize = -1) {
    zip_t* zip = Archive();
    if (zip == nullptr || index < 0 || index >= get_Count()) RaiseIndexError(index);
    zip_stat_t st;
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0)
      RaiseZipError(archive_.fileName, zip_get_error(zip));
    const bool encrypted =
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE;
    std::unique_ptr<zip_file_t, ZipFileCloser> file(
        zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
    if (!file) RaiseReadError(zip_get_error(zip), encrypted);
    const auto tooLarge = [&] {
      return EZipItemTooLarge(ResStr("SZipItemTooLarge",
                                     "The item \"%1\" in the file \"%2\" is larger than %3 bytes, the most "
                                     "that is read from one item.")
                                  .arg(entries_[static_cast<size_t>(index)]->GetName(), archive_.fileName)
                                  .arg(maxSize));
    };
    // A negative maxSize means no limit; this test refuses early on the size the directory states.
    if (maxSize >= 0 && (st.valid & ZIP_STAT_SIZE) != 0 && st.size > static_cast<zip_uint64_t>(maxSize))
      throw tooLarge();
    // Items are read in 64 KiB chunks.
    QByteArray buffer(1 << 16, '\0');
    // The size in the directory is the maker's word: the limit also counts what comes out.
    qint64 written = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
      if (n < 0) RaiseReadError(zip_file_get_error(file.get()), encrypted);
      if (n == 0) break;
      written += n;
      // The test runs before each chunk is written, so the stream gets at most maxSize bytes. With
      // a limit of 100000, the second 65536-byte chunk makes 131072 and throws with 65536 bytes
      // written.
      if (maxSize >= 0 && written > maxSize) throw tooLarge();
      if (stream.write(buffer.constData(), n) != n)
        throw EZipFileException(
            QStringLiteral("Cannot write item %1: %2").arg(index).arg(stream.errorString()));
    }
  }

  // A wrong password is caught by the check byte of the item's header, or, when that
  // byte matched by chance, only by the inflater or the checksum.
  [[noreturn]] void RaiseReadError(zip_error_t* error, bool encrypted) {
    const int code = zip_error_code_zip(error);
    if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD) RaiseBadPassword();
    if (encrypted && (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA))
      RaiseBadPassword();
    RaiseZipError(archive_.fileName, error);
  }

  // Whether the encryption header of item index checks against its CRC with this archive's password:
  // copied without the flags of its old entry, an item whose header checks against its time would
  // be refused by readers that do not check both.
  bool HeaderChecksCrc(int index, quint32 crc) {
    std::unique_ptr<zip_file_t, ZipFileCloser> raw(
        zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), ZIP_FL_ENCRYPTED));
    std::array<unsigned char, TraditionalCipher::kHeaderSize> header{};
    return raw &&
           zip_fread(raw.get(), header.data(), header.size()) == static_cast<zip_int64_t>(header.size()) &&
           TraditionalCipher(ToWindows1252(password_)).HeaderChecksCrc(header.data(), crc);
  }

  // The index of the item that source now fills under entryName; libzip owns source.
  zip_int64_t AddOrReplace(zip_t* zip, zip_source_t* source, const QString& entryName) {
    const QString name = NormalizeEntryName(entryName);
    const QByteArray utf8 = name.toUtf8();
    // The lookup ignores case, so adding "readme.TXT" replaces an existing "README.txt".
    const int existing = IndexOf(name);
    if (existing >= 0) {
      if (zip_file_replace(zip, static_cast<zip_uint64_t>(existing), source, 0) != 0) {
        zip_source_free(source);
        RaiseZipError(archive_.fileName, zip_get_error(zip));
      }
      // After the replace, the stored name takes the new spelling: "README.txt" becomes
      // "readme.TXT". The key is unchanged, so indexByKey_ needs no update.
      if (QString::fromUtf8(zip_get_name(zip, static_cast<zip_uint64_t>(existing), 0)) != name)
        zip_file_rename(zip, static_cast<zip_uint64_t>(existing), utf8.constData(), ZIP_FL_ENC_UTF_8);
      return existing;
    }
    const zip_int64_t index = zip_file_add(zip, utf8.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // libzip does not take the source when the add fails, so it is freed here.
      zip_source_free(source);
      RaiseZipError(archive_.fileName, zip_get_error(zip));
    }
    // Keeps a staged item findable before the next load, so a second add under the same name
    // replaces it instead of adding a duplicate.
    indexByKey_.insert(EntryNameKey(name), static_cast<int>(index));
    return index;
  }

  // Adds or replaces one item; written by the next Commit. A prepared source is deflated and
  // encrypted with the archive's password already.
  void Stage(zip_t* zip, zip_source_t* source, const QString& entryName, bool prepared = false) {
    const auto at = static_cast<zip_uint64_t>(AddOrReplace(zip, source, entryName));
    // Level 6, zlib's and zip's usual trade-off; libzip would take 0 as its slowest level.
    zip_set_file_compression(zip, at, ZIP_CM_DEFLATE, kDeflateLevel);
    const QByteArray password = ToWindows1252(password_);
    // Without a password of its own an item takes the archive's, which a prepared source has.
    const int rc = password_.isEmpty() ? zip_file_set_encryption(zip, at, ZIP_EM_NONE, nullptr)
                                       : zip_file_set_encryption(zip, at, ZIP_EM_TRAD_PKWARE,
                                                                 prepared ? nullptr : password.constData());
    if (rc != 0) RaiseZipError(archive_.fileName, zip_get_error(zip));
  }

  void StageFile(zip_t* zip, const PlannedFile& file) {
    zip_error_t error;
    zip_error_init(&error);
    // libzip opens the file only when the archive is written, and would wait there on a FIFO.
    if (!IsRegularOrMissing(file.path))
      throw EZipFileException(QStringLiteral("File %1 is no regular file.").arg(file.path));
    // Encrypted by our own streaming source: its header checks against the CRC, so that every reader
    // takes the item, also once it is copied as it is stored.
    const bool encrypt = !password_.isEmpty();
    zip_source_t* source =
        encrypt ? NewStreamedItemSource(file.path, ToWindows1252(password_), std::time(nullptr), &error)
                : zip_source_file_create(QFile::encodeName(file.path).constData(), 0, -1, &error);
    if (source == nullptr) RaiseZipError(file.path, &error);
    Stage(zip, source, file.name, /*prepared=*/encrypt);
  }

  // Each file is read, deflated and encrypted by workers as soon as the plan is known.
  std::unique_ptr<ZipPreparedItems> PrepareAll(const std::vector<PlannedFile>& planned) {
    std::vector<QString> paths;
    paths.reserve(planned.size());
    for (const PlannedFile& file : planned) paths.push_back(file.path);
    auto items =
        std::make_unique<ZipPreparedItems>(std::move(paths), ToWindows1252(password_), std::time(nullptr));
    // Workers are started only when more than one file is planned.
    if (planned.size() > 1)
      items->Start(static_cast<int>(std::min(kMaxWorkers, std::thread::hardware_concurrency())));
    return items;
  }

  void AddPlanned(const std::vector<PlannedFile>& planned) {
    const std::unique_ptr<ZipPreparedItems> items = PrepareAll(planned);
    // Direct adds use every prepared item in order: planned[i] is item i.
    std::vector<size_t> indexes(planned.size());
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
    AddPlanned(planned, *items, indexes);
  }

  // planned[i] is item indexes[i] of items, which outlives every source it hands out: libzip frees
  // them by the end of Commit or Reload.
  void AddPlanned(const std::vector<PlannedFile>& planned, ZipPreparedItems& items,
                  const std::vector<size_t>& indexes) {
    zip_t* zip = RequireArchive();
    try {
      for (size_t i = 0; i < planned.size(); ++i) {
        // The size comes from AddAll or is looked up here. Files that are missing, not regular or
        // above the prepared-items limit go to StageFile, which reads them from disk at commit
        // time.
        const qint64 size = planned[i].size >= 0 ? planned[i].size : RegularFileSize(planned[i].path);
        if (size < 0 || size > ZipPreparedItems::kLimit) {
          StageFile(zip, planned[i]);
          continue;
        }
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = items.NewSource(indexes[i], &error);
        if (source == nullptr) RaiseZipError(planned[i].path, &error);
        Stage(zip, source, planned[i].name, /*prepared=*/true);
      }
    } catch (...) {
      // Reload discards every item staged so far, including those AddStoredItem staged earlier,
      // and restores the view of the file as it is.
      Reload();
      throw;
    }
    // All files are written by one commit.
    Commit();
  }

  // Adds the files that exist; raises the count error when any line was left out.
  void AddAll(const std::vector<PlannedFile>& planned) {
    if (useCache_) {
      for (const PlannedFile& file : planned) CopyIntoCache(file.path, file.name);
      return;
    }
    // The workers start on every file while the missing ones are looked for: those are never asked for.
    const std::unique_ptr<ZipPreparedItems> items = PrepareAll(planned);
    std::vector<PlannedFile> present;
    std::vector<size_t> indexes;
    for (size_t i = 0; i < planned.size(); ++i) {
      const qint64 size = RegularFileSize(planned[i].path);
      // A missing or non-regular file gets -1 and is left out.
      if (size < 0) continue;
      // The size is carried along, so AddPlanned does not stat the file again.
      present.push_back({planned[i].path, planned[i].name, size});
      indexes.push_back(i);
    }
    // The present files are committed before the error is raised, so the archive keeps them.
    if (!present.empty()) AddPlanned(present, *items, indexes);
    if (present.size() != planned.size()) RaiseNotAllAdded();
  }

  static QString Root(const QString& baseFolder) {
    QString root = QDir::cleanPath(QDir(baseFolder).absolutePath());
    if (!root.endsWith(u'/')) root += u'/';
    return root;
  }

  void EnsureCacheFolder() {
    if (!cacheFolder_.isEmpty() && QFileInfo(cacheFolder_).isDir()) return;
    // QTemporaryDir replaces the XXXXXX with a unique part. Auto-removal is switched off so the
    // folder outlives this object; DeleteCacheFolder removes it.
    QTemporaryDir folder(GetTempFilePath() + QStringLiteral("zipcache-XXXXXX"));
    if (!folder.isValid())
      throw Exception(QStringLiteral("TVclZipImpl.set_UseCache: Could not create temorary directory."));
    folder.setAutoRemove(false);
    cacheFolder_ = folder.path();
  }

  void DeleteCacheFolder() noexcept {
    // Copies that were never flushed are deleted with the folder.
    if (!cacheFolder_.isEmpty()) QDir(cacheFolder_).removeRecursively();
    cacheFolder_.clear();
  }

  // Where a staged copy of entryName lies; its folder exists afterwards.
  QString CacheTarget(const QString& entryName) {
    // The name is checked before the cache folder is created.
    const QString name = MakeValidEntryName(entryName);
    EnsureCacheFolder();
    const QString target = EntryTargetPath(cacheFolder_, name);
    QDir().mkpath(QFileInfo(target).absolutePath());
    return target;
  }

  void CopyIntoCache(const QString& source, const QString& entryName) {
    const QString target = CacheTarget(entryName);
    // QFile::copy does not overwrite, so an earlier copy under the same name is removed first.
    QFile::remove(target);
    if (!IsRegularOrMissing(source) || !QFile::copy(source, target))
      throw Exception(QStringLiteral("TVclZipImpl.AddToCache: Could not copy file: ") + source);
  }

  ZipArchiveFile archive_;
  zip_t* zip_ = nullptr;
  QString password_;
  std::vector<std::shared_ptr<IZipFileEntry>> entries_;
  // Every item's name key to its index, items staged since the last load included.
  QHash<QString, int> indexByKey_;
  std::optional<int> committedCount_;  // items written by the last commit, until read again
  QString cacheFolder_;
  bool useCache_ = false;
};

}  // namespace

// Each call gives a new object with no file name, which loads nothing until a name is set or Open
// is called.
std::shared_ptr<IZipFile> CreateZipFile() { return std::make_shared<ZipFileImpl>(); }

}  // namespace jov
