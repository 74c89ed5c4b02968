#pragma once

#include <QIcon>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "platform/xml/Xml.h"
#include "shared/documents/DocumentFiles.h"
#include "shared/documents/ExternalDocumentSnapshotXml.h"
#include "shared/framework/JovDate.h"
#include "shared/storage/DataModelTypes.h"
#include "shared/storage/JOVModelManagerFactory.h"
#include "shared/storage/StorageEntryFactory.h"
#include "shared/storage/StorageExceptions.h"
#include "shared/storage/StorageTypes.h"

namespace jov {

JOV_DECLARE_EXCEPTION(EExternalDocumentStorageException, EStorageException);

enum class TExternalDocumentKind : quint8 { None = 0, Embedded = 1, Linked = 2, Url = 3 };

class TExternalDocumentManager;

// One document attached to a project: a file stored inside the project (embedded, worked on
// through its temp copy), a link to a file elsewhere, or a web address.
class TExternalDocument final : public IStorageWriteEntry {
 public:
  // Copies FileName into a new temp copy of the manager's temp folder. Raises
  // EExternalDocumentStorageException when the copy cannot be made (nothing is left behind).
  static std::unique_ptr<TExternalDocument> CreateEmbedded(const QString& fileName, bool setDateNow,
                                                           const XmlDocument* metadata,
                                                           TExternalDocumentManager* manager);
  static std::unique_ptr<TExternalDocument> CreateLinked(const QString& fileName, const XmlDocument* metadata,
                                                         TExternalDocumentManager* manager);
  static std::unique_ptr<TExternalDocument> CreateUrl(const QString& url, TExternalDocumentManager* manager);
  // Reads a document info node; TempFileName is an existing temp copy or empty.
  static std::unique_ptr<TExternalDocument> Create(const QString& tempFileName, XmlElement infoNode,
                                                   TExternalDocumentManager* manager);
  // True when Create makes an embedded document of the info node: one whose content is its temp copy.
  static bool NamesEmbedded(XmlElement infoNode);
  // Deletes the temp copy's folder unless KeepTempFiles.
  ~TExternalDocument() override;
  TExternalDocument(const TExternalDocument&) = delete;
  TExternalDocument& operator=(const TExternalDocument&) = delete;

  bool IsEmbedded() const { return kind_ == TExternalDocumentKind::Embedded; }
  bool IsLinked() const { return kind_ == TExternalDocumentKind::Linked; }
  // Linked: the file exists; every other kind: True.
  bool Exists() const;
  // Embedded: the temp copy is held open elsewhere or missing. Other kinds: False.
  bool IsOpen() const;
  QString GetDisplayName() const;
  // The level-th name of the group path (from 1); empty beyond the last.
  QString GetGroupLevel(int level) const;
  QString GetTopGroupName() const { return GetGroupLevel(1); }
  // The small icon of the document's type; a null icon for a document of no kind.
  QIcon GetIcon();
  // Repairs a link: FilePath and Extension change, the kind stays.
  void SetFilePath(const QString& path);
  void Open();
  // Refreshes StoredDate, then writes the seven info elements into Node.
  void WriteElements(XmlElement node);
  void CopyProperties(const TExternalDocument& source, bool withId);
  static void AssignMetadata(const XmlDocument& source, XmlDocument& target);
  bool IsFileChanged();
  void ClearFileChanged();

  TExternalDocumentKind Kind() const { return kind_; }
  const QString& UniqueId() const { return uniqueId_; }
  const QString& OriginalFileName() const { return originalFileName_; }
  const QString& FilePath() const { return filePath_; }
  const QString& Url() const { return url_; }
  // The address of a URL document, as its edit dialog changes it.
  void SetUrl(const QString& url) { url_ = url; }
  const QString& Description() const { return description_; }
  void SetDescription(const QString& description) { description_ = description; }
  const QString& GroupName() const { return groupName_; }
  void SetGroupName(const QString& groupName) { groupName_ = groupName; }
  const QString& TempFileName() const { return tempFileName_; }
  const QString& Extension() const { return extension_; }
  TDateTime ReferenceDate() const { return referenceDate_; }
  TDateTime StoredDate() const { return storedDate_; }
  XmlDocument& Metadata() { return metadata_; }
  const XmlDocument& Metadata() const { return metadata_; }
  TExternalDocumentManager* Manager() const { return manager_; }
  void SetManager(TExternalDocumentManager* manager) { manager_ = manager; }
  bool KeepTempFiles() const { return keepTempFiles_; }
  void SetKeepTempFiles(bool keep) { keepTempFiles_ = keep; }

  // IStorageWriteEntry: item 0 the embedded file (empty for the other kinds), item 1 the metadata
  // when there is any.
  QString GetEntryType() override;
  QString GetDescription() override;
  bool GetWriteEnabled() override { return true; }
  std::unique_ptr<QIODevice> GetFirstStream(const TWriteSettings& settings) override;
  std::unique_ptr<QIODevice> GetNextStream(const TWriteSettings& settings) override;
  void WriteProperties(XmlElement infoNode, const TWriteSettings& settings) override;
  void WriteChildren(IStorageWriter&, const TXMLEntryType&, const TWriteSettings&) override {}

 private:
  explicit TExternalDocument(TExternalDocumentManager* manager);
  QByteArray SavedMetadata() const;

  QString uniqueId_;
  TExternalDocumentKind kind_ = TExternalDocumentKind::None;
  QString originalFileName_;
  QString filePath_;
  QString url_;
  QString description_;
  QString groupName_;
  QString tempFileName_;
  QString extension_;
  std::optional<QIcon> icon_;
  TExternalDocumentManager* manager_;
  bool fileChanged_ = false;
  TDateTime referenceDate_ = 0;
  TDateTime storedDate_ = 0;
  XmlDocument metadata_;
  bool metadataPending_ = false;
  bool keepTempFiles_ = false;
};

// The documents of one manager, owned.
class TExternalDocumentList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // nullptr at or beyond the end.
  TExternalDocument* GetItem(int index) const;
  int Add(std::unique_ptr<TExternalDocument> document);
  int IndexOf(const TExternalDocument* document) const;
  // Frees the document; False when it is not in the list.
  bool Remove(TExternalDocument* document);
  void Clear();

 private:
  std::vector<std::unique_ptr<TExternalDocument>> items_;
};

// The documents of one project: adds, removes, converts, extracts and opens them, and writes and
// reads them as entries of a storage file.
class TExternalDocumentManager final : public IJOVModelManager,
                                       public ChildrenOnlyWriteEntry,
                                       public IStorageContext {
 public:
  // With KeepFiles, no document of this manager ever deletes its temp copy.
  explicit TExternalDocumentManager(bool keepFiles);
  ~TExternalDocumentManager() override;
  TExternalDocumentManager(const TExternalDocumentManager&) = delete;
  TExternalDocumentManager& operator=(const TExternalDocumentManager&) = delete;

  // nullptr when the file name is not valid; raises when the temp copy cannot be made.
  TExternalDocument* AddEmbedded(const QString& fileName, const QString& groupName,
                                 const XmlDocument* metadata, bool setDateNow, const QString& description);
  // nullptr when the file does not exist.
  TExternalDocument* AddLinked(const QString& fileName, const QString& groupName, const XmlDocument* metadata,
                               const QString& description);
  // nullptr for an empty address.
  TExternalDocument* AddUrl(const QString& url, const QString& groupName, const QString& description);
  int Add(std::unique_ptr<TExternalDocument> document);
  void Remove(TExternalDocument* document);
  // A linked document becomes embedded; nullptr (nothing changed) for another kind or an invalid name.
  TExternalDocument* Embed(TExternalDocument* document);
  // An embedded document becomes a link to a copy of it at FileName; nullptr (nothing changed) for
  // another kind, an open temp copy or a failed copy. An existing FileName is replaced whole. The
  // temp copy goes unless the document keeps it.
  TExternalDocument* Unembed(TExternalDocument* document, const QString& fileName, bool copyOver);
  // Copies the temp copy of an embedded document that is not open to FileName.
  bool SaveEmbeddedAs(TExternalDocument* document, const QString& fileName, bool failIfExists);
  void OpenDocument(TExternalDocument* document);
  // Opens a file with the desktop's program for it; failures are shown as messages 2800 and 2801.
  static void ShellOpenFile(const QString& fileName, const QString& folder);
  // The first Folder/~TempDir<n>/Name whose folder does not exist; creates nothing.
  static QString MakeTempFileName(const QString& folder, const QString& name);

  int GetCount() const { return documents_.Count(); }
  // Raises EListError for an index outside the list.
  TExternalDocument* GetDocument(int index) const;
  const TExternalDocumentList& Documents() const { return documents_; }
  void MarkModified() { modified_ = true; }
  const QString& TempFolder() const { return tempFolder_; }
  // IsFileHeldOpen, from one scan of the open files while the documents are written.
  bool IsHeldOpen(const QString& path);
  bool KeepFiles() const { return keepFiles_; }

  // The exchange document of the manager's documents.
  TXMLED_SnapshotType SaveToSnapshot();
  // Replaces the documents by those of the snapshot; nothing changes when it cannot be read. An
  // embedded document whose temp copy lies neither in our temp folder nor in the sender's, or is
  // missing, is left out: it has no content. A temp copy of the sender's elsewhere is copied into
  // a folder of our own. A temp copy belongs to one document that deletes it: without KeepFiles,
  // one that another manager's document deletes when it goes, or that an earlier item took, is
  // copied too. A copy that cannot be made raises EExternalDocumentStorageException naming the
  // document, and nothing changes.
  void LoadFromSnapshot(const TXMLED_SnapshotType& snapshot);
  // This manager's documents are replaced by those of source, which is left empty: the documents
  // move with their temp copies, which are neither copied nor deleted.
  void TakeDocumentsOf(TExternalDocumentManager& source);
  // The names of the embedded documents that LoadFromSnapshot leaves out of this snapshot.
  QStringList RefusedSnapshotItems(const TXMLED_SnapshotType& snapshot) const;

  // IJOVModelManager
  TJOVObject* GetObject() override { return this; }
  bool IsOwnedByUnit() override { return true; }
  bool IsModified() override;
  void ClearModified() override;
  TJOVStorageUnit* GetStorageUnit() override { return storageUnit_; }
  void SetStorageUnit(TJOVStorageUnit* unit) override { storageUnit_ = unit; }
  quint8 GetFlags() override { return flags_; }
  void SetFlags(quint8 flags) override { flags_ = flags; }
  void Initialize(IJOVModelManagerInitializator* info) override;

  // IStorageWriteEntry: one child entry per document.
  QString GetEntryType() override;
  QString GetDescription() override;
  void WriteChildren(IStorageWriter& writer, const TXMLEntryType& parentNode,
                     const TWriteSettings& settings) override;

 private:
  // The folders (real paths) of the temp copies that documents of the other managers of this
  // process delete when they go.
  QSet<QString> TempCopyFoldersOfOtherLists() const;
  // Gives a document just made its group and description and adds it.
  TExternalDocument* AddNew(std::unique_ptr<TExternalDocument> document, const QString& groupName,
                            const QString& description);

  TExternalDocumentList documents_;
  QString tempFolder_;
  OpenFileScan* openFiles_ = nullptr;  // during WriteChildren
  // The managers alive in this process (main thread only), so that a snapshot can ask the others
  // which temp copies their documents delete. A list of plain pointers: it needs no destruction, as
  // a manager may go after every static object has (a storage unit's, say).
  static inline TExternalDocumentManager* firstLive_ = nullptr;
  TExternalDocumentManager* previousLive_ = nullptr;
  TExternalDocumentManager* nextLive_ = nullptr;
  TJOVStorageUnit* storageUnit_ = nullptr;
  bool modified_ = false;
  quint8 flags_ = 0;
  bool keepFiles_;
};

class TExternalDocumentManagerCreator final : public IJOVModelManagerCreator {
 public:
  std::unique_ptr<IJOVModelManager> CreateModelManager() override;
};

// Reads "EXTERNAL_DOCUMENT_manager": its children read into the manager of the context.
class TExternalDocumentManagerStorageReadEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;
  bool ReadChildren(IStorageReader& reader, IStorageContext* context) override;
  // The context's manager: the context itself, or a storage unit's (made when it has none).
  static TExternalDocumentManager* FindManager(IStorageContext* context);
};

// Reads one "EXTERNAL_DOCUMENT_Data" entry into a new document of the context's manager.
class TExternalDocumentStorageReadEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;
  ~TExternalDocumentStorageReadEntry() override;
  std::unique_ptr<QIODevice> CreateStream(int index, IStorageContext* context) override;
  void StreamRead(std::unique_ptr<QIODevice>& stream, int index, IStorageContext* context) override;

 protected:
  void ReadProperties(XmlElement infoNode) override;

 private:
  QString originalFileName_;
  XmlElement infoNode_;
  QString tempFileName_;
  TExternalDocument* document_ = nullptr;
};

// Registers the document manager's creator and the two document read entries; a second call does
// nothing. The programs call it at start.
void RegisterExternalDocumentEntries();
void UnregisterExternalDocumentEntries();

}  // namespace jov
