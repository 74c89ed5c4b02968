#include "server/storage/ZipStorage.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <utility>

#include <zlib.h>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/LeftoverFiles.h"
#include "platform/files/ReplacementFile.h"
#include "platform/shell/Shell.h"
#include "server/storage/ContainerPassword.h"
#include "server/storage/FileReplace.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/CommaText.h"
#include "shared/storage/FileShare.h"
#include "shared/storage/FileStorage.h"
#include "shared/storage/ReadLimits.h"

namespace jov {

namespace {

const QString kIndexName = QStringLiteral("index.xml");
// Staging folders name the saving process, so that those of a killed save can be told apart.
const QString kStagingPrefix = QStringLiteral("jov-stage-");
constexpr qint64 kCopyChunk = 1 << 18;

[[noreturn]] void RaiseFileError(const QString& text, const QString& path, int error) {
  throw EOSError(text.arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

// The index as a reader takes it, without a C string's closing zero; raises EStorageException.
TXMLFileType ParseIndex(QByteArray data) {
  if (!data.isEmpty() && data.back() == '\0') data.chop(1);
  try {
    return GetFileIndex(data);
  } catch (const Exception& e) {
    throw EStorageException(
        ResStr("S65252IndexParseError", "Error parsing Index.xml. (%1)").arg(e.Message()));
  }
}

// A system error of the target's replacement names the file: the bare error does not say which.
[[noreturn]] void RaiseSaveError(const QString& fileName, const EOSError& error) {
  throw EOSError(
      ResStr("SCannotSaveFile", "The file %1 could not be saved. %2").arg(fileName, error.Message()));
}

}  // namespace

// --- TZipStorage ---

TZipStorage::TZipStorage() : zip_(CreateZipFile()) {}

TZipStorage::~TZipStorage() {
  if (zip_ == nullptr || !metaData_.Modified()) return;
  try {
    WriteComment();
  } catch (const Exception& e) {
    debuglog::Write(QStringLiteral("TZipStorage: the comment could not be written: ") + e.Message());
  }
}

void TZipStorage::Open(const QString& fileName) {
  ApplyPassword(/*always=*/true);
  zip_->set_FileName(fileName);
  bool missing = false;
  bool readOnly = false;
  ProbeFile(fileName, missing, readOnly);
  if (missing) {
    status_ = TStorageFileStatus::Missing;
    return;
  }
  status_ = CanOpenFile(fileName, FileAccess::ReadWrite, FileShare::Exclusive) ? TStorageFileStatus::Ok
                                                                               : TStorageFileStatus::Locked;
  try {
    zip_->Open(fileName, /*readOnly=*/false);
    if (zip_->get_Count() == 0)
      status_ = TStorageFileStatus::NotStorageFile;
    else if (!zip_->get_Encrypted())
      zip_->set_Password(QString());
  } catch (const EFileOpenError&) {
    status_ = TStorageFileStatus::CannotOpen;
  } catch (const Exception&) {
    status_ = TStorageFileStatus::NotStorageFile;
  }
  if (status_ != TStorageFileStatus::Ok && status_ != TStorageFileStatus::Locked) return;
  try {
    const QString comment = zip_->get_Comment();
    if (comment.isEmpty()) {
      status_ = TStorageFileStatus::NotStorageFile;
      return;
    }
    metaData_.SetText(comment);
    ApplyPassword(/*always=*/true);
    if (readOnly) status_ = TStorageFileStatus::ReadOnly;
  } catch (const Exception&) {
    status_ = TStorageFileStatus::NotStorageFile;
  }
}

void TZipStorage::ApplyPassword(bool always) {
  zip_->set_Password(always || EncryptStorage() ? ContainerPassword(metaData_.GetPassword()) : QString());
}

void TZipStorage::WriteComment() {
  zip_->set_Comment(metaData_.GetText());
  metaData_.SetModified(false);
}

void RemoveLeftoverStagingFolders(const QString& tempFolder, const QStringList& names) {
  RemoveLeftovers(tempFolder, names, kStagingPrefix, QString());
}

// --- TZipWriteManager ---

TZipWriteManager::TZipWriteManager(const QString& fileName, const TStorageMetaData* metaData) {
  settings_.SetValue(QStringLiteral("FileName"), fileName);
  targetIdentity_ = IdentityOf(fileName);
  Open(fileName);
  try {
    Prepare(metaData);
  } catch (...) {
    CleanUp();
    throw;
  }
}

TZipWriteManager::~TZipWriteManager() { CleanUp(); }

void TZipWriteManager::Prepare(const TStorageMetaData* metaData) {
  targetFileName_ = zip_->get_FileName();
  try {
    archive_ = std::make_unique<ReplacementFile>(targetFileName_);
  } catch (const EOSError& e) {
    RaiseSaveError(targetFileName_, e);
  }
  if (status_ == TStorageFileStatus::Ok) sourcePassword_ = zip_->get_Password();
  // Close first: a target that could only be opened for reading must not make the new archive so.
  zip_->Close();
  zip_->set_FileName(archive_->FileName());
  if (metaData != nullptr) metaData_.Assign(metaData);
  metaData_.SetModified(true);
  limits_ = ReadLimits();
  entryCount_ = 0;
  index_ = NewFileIndex();
  stagedFiles_.clear();
  QByteArray folder = ProcessTaggedTemplate(GetTempFilePath(), kStagingPrefix, QString());
  if (::mkdtemp(folder.data()) == nullptr)
    RaiseFileError(QStringLiteral("Cannot create a temporary folder in %1: %2"), GetTempFilePath(), errno);
  stagingFolder_ = QFile::decodeName(folder) + u'/';
  // Before any item: a copied item is staged in the archive as its entry comes, and a new comment
  // would drop what is staged.
  ApplyPassword(/*always=*/false);
  WriteComment();
}

void TZipWriteManager::OpenSource() {
  const std::optional<QString> password = std::exchange(sourcePassword_, std::nullopt);
  if (!password) return;
  try {
    auto source = CreateZipFile();
    source->set_Password(*password);
    source->Open(targetFileName_, /*readOnly=*/true);
    // The file opened must be the one the save replaces: another one there now is not copied from.
    const std::optional<TFileStamp> stamp = FileStampOf(targetFileName_);
    if (!stamp || !targetIdentity_ || stamp->identity != *targetIdentity_) return;
    source_ = std::move(source);
    sourceStamp_ = stamp;
  } catch (const Exception& e) {
    debuglog::Write(QStringLiteral("TZipWriteManager: every item is written afresh: ") + e.Message());
  }
}

void TZipWriteManager::WriteEntry(IStorageWriteEntry& entry) { WriteEntry(entry, TXMLEntryType()); }

void TZipWriteManager::WriteEntry(IStorageWriteEntry& entry, const TXMLEntryType& parentNode) {
  if (!entry.GetWriteEnabled()) return;
  // Refused at the first entry too many, before its streams are staged.
  if (++entryCount_ > limits_.entryCount)
    throw EStorageException(ResStr("SSaveTooManyEntries",
                                   "The file %1 has not been saved and is as it was before: it would hold "
                                   "more than %2 entries, the most that is read from one file.")
                                .arg(targetFileName_)
                                .arg(limits_.entryCount));
  QStringList local;
  QStringList items;
  for (std::unique_ptr<QIODevice> stream = entry.GetFirstStream(settings_); stream != nullptr;
       stream = entry.GetNextStream(settings_)) {
    const TStagedStream staged = StageStream(*stream, entry.GetDescription());
    items.append(QFileInfo(staged.path).fileName());
    if (!staged.copied) local.append(staged.path);
  }

  TXMLEntryType node = parentNode.IsNull() ? index_->Add() : parentNode.GetChildren().Add();
  node.SetType(entry.GetEntryType());
  node.SetDescr(entry.GetDescription());
  if (!items.isEmpty()) {
    TXMLNamesType names = node.GetNames();
    for (const QString& name : items) names.Add(name);
  }
  entry.WriteProperties(node.GetInfo(), settings_);
  entry.WriteChildren(*this, node, settings_);
  // Descendants were appended by WriteChildren: they go into the archive before this entry.
  stagedFiles_.append(local);
}

TZipWriteManager::TStagedStream TZipWriteManager::StageStream(QIODevice& stream, const QString& description) {
  const qint64 limit = ItemLimitFor(stream, limits_);
  UniqueFd fd;
  // Made for a copied item too: its name is then kept from every later staged file.
  const QString path = CreateTempFileIn(stagingFolder_, fd);
  if (path.isEmpty())
    RaiseFileError(QStringLiteral("Cannot create a temporary file in %1: %2"), stagingFolder_, errno);
  if (!stream.isOpen()) stream.open(QIODevice::ReadOnly);
  // Taken before the bytes are read: a change while they are read makes the next save read them again.
  const auto* file = qobject_cast<const QFileDevice*>(&stream);
  const std::optional<TFileStamp> stamp =
      file != nullptr && !stream.isSequential() ? FileStampOf(file->handle()) : std::nullopt;
  const QString name = QFileInfo(path).fileName();
  if (stamp) origins_.emplace_back(*stamp, name);
  if (stamp && CopyUnchanged(stream, *stamp, path, limit, description)) {
    copiedFiles_.append(path);
    return {path, true};
  }
  // Written through the descriptor of its exclusive creation: opening the name again with
  // truncation would make the file system write it out at close, once for every stream.
  if (!stream.isSequential()) stream.seek(0);
  ReadInChunks(stream, limit, description,
               [&](const char* bytes, qint64 n) { WriteStaged(fd, path, bytes, n); });
  return {path, false};
}

qint64 TZipWriteManager::ReadInChunks(QIODevice& stream, qint64 limit, const QString& description,
                                      const std::function<void(const char*, qint64)>& take) {
  copyBuffer_.resize(kCopyChunk);
  qint64 total = 0;
  for (;;) {
    const qint64 n = stream.read(copyBuffer_.data(), kCopyChunk);
    if (n < 0) throw Exception(QStringLiteral("Cannot read a stream to store: ") + stream.errorString());
    if (n == 0) return total;
    total += n;
    if (total > limit) RaiseItemTooLarge(description, limit);
    take(copyBuffer_.data(), n);
  }
}

bool TZipWriteManager::CopyUnchanged(QIODevice& stream, const TFileStamp& file, const QString& path,
                                     qint64 limit, const QString& description) {
  if (!source_ && !sourcePassword_) return false;
  const std::optional<TFileStamp> target = source_ ? sourceStamp_ : FileStampOf(targetFileName_);
  if (!target) return false;
  // Read with another password, the item's bytes are no use to an archive with this one.
  const QString password = source_ ? source_->get_Password() : *sourcePassword_;
  const std::optional<QString> item = TStoredItemOrigins::GetInstance().ItemOf(file, *target, password);
  if (!item) return false;
  // Held from the first copy on: a save without one leaves the old target to others as before.
  if (!source_) OpenSource();
  if (!source_ || sourceStamp_ != target) return false;
  // Read once for the CRC-32, which is far quicker than compressing and encrypting the bytes again.
  stream.seek(0);
  uLong crc = crc32_z(0, nullptr, 0);
  const qint64 total = ReadInChunks(stream, limit, description, [&](const char* bytes, qint64 n) {
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<z_size_t>(n));
  });
  return zip_->AddStoredItem(*source_, *item, QFileInfo(path).fileName(), total, static_cast<quint32>(crc));
}

void TZipWriteManager::RaiseItemTooLarge(const QString& item, qint64 limit) const {
  throw EStorageException(ResStr("SSaveItemTooLarge",
                                 "The file %1 has not been saved and is as it was before: \"%2\" is "
                                 "larger than %3 bytes, the most that is read from one item, so the file "
                                 "could not be opened again.")
                              .arg(targetFileName_, item)
                              .arg(limit));
}

void TZipWriteManager::CheckIndexReadable(const QByteArray& bytes) const {
  const QBuffer memory;  // the reader takes the index into memory
  const qint64 limit = ItemLimitFor(memory, limits_);
  if (bytes.size() > limit) RaiseItemTooLarge(kIndexName, limit);
  try {
    ParseIndex(bytes);
  } catch (const EStorageException& e) {
    throw EStorageException(ResStr("SSaveIndexUnreadable",
                                   "The file %1 has not been saved and is as it was before: its index "
                                   "could not be read again. (%2)")
                                .arg(targetFileName_, e.Message()));
  }
}

void TZipWriteManager::WriteStaged(const UniqueFd& fd, const QString& path, const char* data,
                                   qint64 size) const {
  for (qint64 done = 0; done < size;) {
    const ssize_t n = ::write(fd.get(), data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) RaiseDiskFull();
    if (n < 0) RaiseFileError(QStringLiteral("Cannot write file %1: %2"), path, errno);
    done += n;
  }
}

void TZipWriteManager::Commit() {
  if (zip_ == nullptr) throw EStorageException(QStringLiteral("TZipWriteManager.Commit called twice"));
  try {
    // A staged file like the others: made again by every save, so nothing waits for the disk.
    const QString indexPath = stagingFolder_ + kIndexName;
    const UniqueFd index(::open(QFile::encodeName(indexPath).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (index.get() < 0) RaiseFileError(QStringLiteral("Cannot create file %1: %2"), indexPath, errno);
    stagedFiles_.append(indexPath);
    const QByteArray bytes = index_->Save();
    // The writer's tree goes before the check parses the text into a tree of its own: both at
    // once would be the largest memory of the save.
    index_.reset();
    CheckIndexReadable(bytes);
    WriteStaged(index, indexPath, bytes.constData(), bytes.size());
    ApplyPassword(/*always=*/false);
    WriteComment();
    const auto countDiffers = [this] {
      return zip_->get_Count() != stagedFiles_.size() + copiedFiles_.size();
    };
    try {
      zip_->AddFiles(stagedFiles_, stagingFolder_);
    } catch (const EZipDiskFull&) {
      RaiseDiskFull();
    } catch (const Exception&) {
      // Name the files that went missing rather than only that some were not added.
      if (countDiffers()) CheckStagedFiles();
      throw;
    }
    if (countDiffers()) CheckStagedFiles();
    const QString savedPassword = zip_->get_Password();
    zip_->Close();
    zip_.reset();
    // Its lock would keep the replacement from holding the target.
    source_.reset();
    try {
      ReplaceFileByRename(*archive_, targetIdentity_);
    } catch (const EOSError& e) {
      RaiseSaveError(targetFileName_, e);
    }
    status_ = TStorageFileStatus::Ok;
    if (const std::optional<TFileStamp> saved = FileStampOf(targetFileName_))
      for (const auto& [file, item] : origins_)
        TStoredItemOrigins::GetInstance().Remember(file, *saved, savedPassword, item);
  } catch (...) {
    CleanUp();
    throw;
  }
  CleanUp();
}

void TZipWriteManager::RaiseDiskFull() const {
  throw EStorageException(ResStr("SDiskFull",
                                 "The disk is full. The file %1 has not been saved and is as it "
                                 "was before.")
                              .arg(targetFileName_));
}

void TZipWriteManager::CheckStagedFiles() {
  QStringList missing;
  for (const QString& path : stagedFiles_)
    if (!QFileInfo::exists(path)) missing.append(path);
  if (!missing.isEmpty())
    throw Exception(ResStr("S65256StagedFilesDeleted",
                           "Some temporary files created during the storage of the file have been deleted "
                           "by another application. The file %1 has failed to be saved.\r\n\r\n"
                           "Files deleted: %2")
                        .arg(targetFileName_, CommaText(missing)));
  QStringList notAdded;
  for (const QString& path : stagedFiles_)
    if (!zip_->Exists(QFileInfo(path).fileName())) notAdded.append(path);
  if (!notAdded.isEmpty())
    throw Exception(ResStr("S65257StagedFilesNotAdded",
                           "Some files that should been added to the file has not been that. The file %1 "
                           "has failed to be saved.\r\n\r\nFiles not added: %2")
                        .arg(targetFileName_, CommaText(notAdded)));
}

void TZipWriteManager::CleanUp() noexcept {
  // The new archive first: what it stages reads from the old one.
  if (zip_ != nullptr) {
    zip_->Close();
    zip_.reset();
  }
  source_.reset();
  archive_.reset();
  // Only a folder this manager created exclusively is removed, with everything staged in it. The
  // staged files are known by name: a walk of the folder is needed only for what else is there.
  if (!stagingFolder_.isEmpty()) {
    for (const QString& path : std::as_const(stagedFiles_)) ::unlink(QFile::encodeName(path).constData());
    for (const QString& path : std::as_const(copiedFiles_)) ::unlink(QFile::encodeName(path).constData());
    if (::rmdir(QFile::encodeName(stagingFolder_).constData()) != 0) QDir(stagingFolder_).removeRecursively();
  }
  stagingFolder_.clear();
}

// --- TZipReadManager ---

TZipReadManager::TZipReadManager(const QString& fileName) : fileName_(fileName) { Open(fileName); }

TZipReadManager::~TZipReadManager() { entries_.reset(); }

void TZipReadManager::LoadIndex() {
  if (entries_.has_value()) return;
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  zip_->ExtractToStream(buffer, kIndexName, ItemLimitFor(buffer));
  index_ = ParseIndex(buffer.buffer());
  CheckEntryCount(CountAllEntries(*index_), fileName_);
  // The list exists only once the index parsed, so that a damaged index fails every time.
  std::vector<std::unique_ptr<TStorageReadEntry>> entries;
  const TStorageEntryFactory& factory = TStorageEntryFactory::GetInstance();
  for (const TXMLEntryType& node : index_->Entries()) {
    std::unique_ptr<TStorageReadEntry> entry = factory.CreateEntry(node, &metaData_);
    if (entry != nullptr) entries.push_back(std::move(entry));
  }
  entries_ = std::move(entries);
}

int TZipReadManager::GetCount() {
  LoadIndex();
  return static_cast<int>(entries_->size());
}

TStorageReadEntry& TZipReadManager::GetItem(int index) {
  LoadIndex();
  if (index < 0 || index >= static_cast<int>(entries_->size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  return *(*entries_)[static_cast<size_t>(index)];
}

void TZipReadManager::ReadEntryAt(int index, IStorageContext* context) { ReadEntry(GetItem(index), context); }

void TZipReadManager::ReadEntry(TStorageReadEntry& entry, IStorageContext* context) {
  const QStringList names = entry.EntryNode().ItemNames();
  for (int k = 0; k < names.size(); ++k) ReadItem(entry, names[k], k, context);
  if (entry.ReadChildren(*this, context)) return;
  for (int i = 0; i < entry.GetCount(); ++i) ReadEntry(entry.GetItem(i), context);
}

void TZipReadManager::ReadItem(TStorageReadEntry& entry, const QString& name, int index,
                               IStorageContext* context) {
  std::unique_ptr<QIODevice> stream;
  QString extracted;  // the file on disk the item went into
  if (!name.isEmpty()) {
    stream = entry.CreateStream(index, context);
    if (stream != nullptr) {
      const auto corrupt = [this] {
        return ECorruptFileException(
            ResStr("S65258CorruptFile", "The file \"%1\" is corrupt and cannot be read.").arg(fileName_));
      };
      // A missing item would hand the entry empty data, which the next save would make permanent.
      if (!zip_->Exists(name)) throw corrupt();
      try {
        zip_->ExtractToStream(*stream, name, entry.ItemLimit(index, *stream));
      } catch (const EZipItemTooLarge&) {
        throw;
      } catch (const Exception&) {
        throw corrupt();
      }
      if (const auto* file = qobject_cast<const QFileDevice*>(stream.get())) extracted = file->fileName();
      stream->seek(0);
    }
  }
  entry.StreamRead(stream, index, context);
  // Once the entry is done with it and the file is closed: it may set the file's time.
  stream.reset();
  if (!extracted.isEmpty()) RememberOrigin(extracted, name);
}

void TZipReadManager::RememberOrigin(const QString& extracted, const QString& name) {
  const std::optional<TFileStamp> stamp = FileStampOf(extracted);
  if (!stamp_) stamp_ = FileStampOf(fileName_);
  if (stamp && stamp_)
    TStoredItemOrigins::GetInstance().Remember(*stamp, *stamp_, zip_->get_Password(), name);
}

void TZipReadManager::Close() { zip_->Close(); }

}  // namespace jov
