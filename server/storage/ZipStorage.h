#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/files/UniqueFd.h"
#include "server/storage/StoredItemOrigins.h"
#include "shared/storage/JOVZipFile.h"
#include "shared/storage/ReadLimits.h"
#include "shared/storage/StorageEntryFactory.h"
#include "shared/storage/StorageFileCheck.h"
#include "shared/storage/StorageMetaData.h"
#include "shared/storage/StorageTypes.h"
#include "shared/storage/StorageXmlIndex.h"

namespace jov {

class ReplacementFile;

// A storage container: a zip archive with one item per data stream of its entries, the index
// "index.xml", and the metadata, scrambled, in the archive comment. Every item is encrypted
// with the container password (ContainerPassword).
class TZipStorage {
 public:
  TZipStorage();
  // Writes the comment first when the metadata is modified and an archive is still held;
  // failures are only noted in the debug log.
  virtual ~TZipStorage();
  TZipStorage(const TZipStorage&) = delete;
  TZipStorage& operator=(const TZipStorage&) = delete;

  // Opens an existing container and sets the status; raises nothing.
  void Open(const QString& fileName);
  // The container password from the current metadata when always or when storage is
  // encrypted, else no password.
  void ApplyPassword(bool always);
  // Writes the scrambled metadata into the archive comment; the metadata is then unmodified.
  void WriteComment();

  TStorageFileStatus GetStatus() const { return status_; }
  TStorageMetaData& GetMetaData() { return metaData_; }

 protected:
  std::shared_ptr<IZipFile> zip_;
  TStorageFileStatus status_ = TStorageFileStatus::Ok;
  TStorageMetaData metaData_;
  std::optional<TXMLFileType> index_;
};

// Builds a new container for a target file and replaces the target only at the very end of
// Commit. Streams are staged one file each in a staging folder of its own; the new archive is
// built in the target's folder and renamed over the target, so a failure at any moment leaves
// the old target whole. The staging folder and the new archive are removed on every path.
// A stream that is a file still holding what the target's item held when it was read or saved
// (TStoredItemOrigins, and its bytes' CRC-32) is not staged: that item is copied from the old
// target as it is stored, so a save's time follows what changed. The old target stays open for
// reading from the first copy until the new archive is written. The metadata is written when the
// save begins.
class TZipWriteManager final : public TZipStorage, public IStorageWriter {
 public:
  // Opens fileName (for its status and metadata), then prepares the new archive; metaData
  // (copied) replaces the metadata read from the file when given. Raises when the new archive
  // or the staging folder cannot be created.
  TZipWriteManager(const QString& fileName, const TStorageMetaData* metaData);
  ~TZipWriteManager() override;

  // Stages the entry's streams, adds its index element below parentNode and lets it write its
  // children. Nothing for an entry whose writing is disabled.
  void WriteEntry(IStorageWriteEntry& entry, const TXMLEntryType& parentNode) override;
  // A top-level entry.
  void WriteEntry(IStorageWriteEntry& entry);
  // Zips the staged files and index.xml behind them with the copied items and replaces the
  // target. Once only; afterwards the manager holds nothing and the status is 0.
  void Commit();
  // Raises (65256) when staged files are missing on disk, else (65257) when staged files are
  // not items of the archive.
  void CheckStagedFiles();

  TWriteSettings& GetSettings() { return settings_; }
  const QString& TargetFileName() const { return targetFileName_; }
  const QString& StagingFolder() const { return stagingFolder_; }
  const QStringList& StagedFiles() const { return stagedFiles_; }

 private:
  void Prepare(const TStorageMetaData* metaData);
  struct TStagedStream {
    QString path;         // in the staging folder; its name is the item's
    bool copied = false;  // the item is copied from the old target, and the file stays empty
  };
  // Raises, naming the entry, when the stream holds more than a reader takes from one item.
  TStagedStream StageStream(QIODevice& stream, const QString& description);
  // Stages a copy of the old target's item that file holds, when its bytes are still those.
  // Hands the stream's bytes to take a chunk at a time and answers how many there were; raises
  // once they pass limit, before the chunk beyond it is taken.
  qint64 ReadInChunks(QIODevice& stream, qint64 limit, const QString& description,
                      const std::function<void(const char*, qint64)>& take);
  bool CopyUnchanged(QIODevice& stream, const TFileStamp& file, const QString& path, qint64 limit,
                     const QString& description);
  // Opens the old target for the copies of unchanged items, once; without it every item is made
  // afresh.
  void OpenSource();
  // Raises when the index would keep the file from being opened again: larger than a reader
  // takes, or not parsed by it.
  void CheckIndexReadable(const QByteArray& bytes) const;
  // Raises the disk-full message, or EOSError, when bytes cannot be written.
  void WriteStaged(const UniqueFd& fd, const QString& path, const char* data, qint64 size) const;
  [[noreturn]] void RaiseDiskFull() const;
  [[noreturn]] void RaiseItemTooLarge(const QString& item, qint64 limit) const;
  // Closes the archive and removes what this manager created; never raises.
  void CleanUp() noexcept;

  QString targetFileName_;
  QString stagingFolder_;
  // The archive being built, in the target's folder.
  std::unique_ptr<ReplacementFile> archive_;
  // The target as it was when the save began; it must still be there when the save ends.
  std::optional<FileIdentity> targetIdentity_;
  QStringList stagedFiles_;
  TWriteSettings settings_;
  // What a reader takes from one file: a save never writes more.
  TReadLimits limits_;
  qint64 entryCount_ = 0;
  std::vector<char> copyBuffer_;  // one for every stream staged
  // The old target, read for the copies, and its stamp as opened; its password until it is.
  std::optional<QString> sourcePassword_;
  std::shared_ptr<IZipFile> source_;
  std::optional<TFileStamp> sourceStamp_;
  QStringList copiedFiles_;  // the empty staged files that name copied items
  // What each stream that was a file holds once the save is done.
  std::vector<std::pair<TFileStamp, QString>> origins_;
};

// Removes the staging folders of saves that were killed (their process no longer runs) among names,
// entries of TempFolder (FolderEntryNames).
void RemoveLeftoverStagingFolders(const QString& tempFolder, const QStringList& names);

// Reads one container: its status and metadata at once, its index when first asked for the
// entries, then each entry's items into the streams the entries create.
class TZipReadManager final : public TZipStorage, public IStorageReader {
 public:
  explicit TZipReadManager(const QString& fileName);
  ~TZipReadManager() override;

  // The top-level read entries; the index is loaded at the first call. GetItem raises
  // EListError for an index outside the list.
  int GetCount();
  TStorageReadEntry& GetItem(int index);
  // Reads the entry's items and, unless it reads them itself, its children. A named item that
  // the archive lacks or that cannot be extracted raises ECorruptFileException (65258).
  void ReadEntry(TStorageReadEntry& entry, IStorageContext* context) override;
  void ReadEntryAt(int index, IStorageContext* context);
  // Releases the archive; entries, metadata and status stay.
  void Close();

  const QString& FileName() const { return fileName_; }

 private:
  void LoadIndex();
  void ReadItem(TStorageReadEntry& entry, const QString& name, int index, IStorageContext* context);
  // Notes which item the file extracted holds, for the next save.
  void RememberOrigin(const QString& extracted, const QString& name);

  QString fileName_;
  std::optional<TFileStamp> stamp_;  // of the file read, when first asked for
  std::optional<std::vector<std::unique_ptr<TStorageReadEntry>>> entries_;
};

}  // namespace jov
