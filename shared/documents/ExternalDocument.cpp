#include "shared/documents/ExternalDocument.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QUuid>

#include "platform/clock/Clock.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/documents/DocumentFiles.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/GuidText.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/Programs.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/FileShare.h"
#include "shared/storage/JOVStorageUnit.h"

namespace jov {

namespace {

const QString kManagerEntryType = QStringLiteral("EXTERNAL_DOCUMENT_manager");
const QString kDocumentEntryType = QStringLiteral("EXTERNAL_DOCUMENT_Data");

const QString kOriginalFileName = QStringLiteral("originalfilename");
const QString kFileDateTime = QStringLiteral("filedatetime");
const QString kUniqueId = QStringLiteral("uniqueid");
const QString kFilePath = QStringLiteral("filepath");
const QString kUrl = QStringLiteral("url");
const QString kDescription = QStringLiteral("description");
const QString kGroupName = QStringLiteral("groupname");
const QString kMetadata = QStringLiteral("metadata");

// Spreadsheets keep their file date while open, so an open one's date says nothing.
const QString kSpreadsheetExtensions = QStringLiteral("|.xla|.xlc|.xls|.xlt|.xlm|.xlw|.xlb|.xlk|.xll|");

QString NewGuidText() { return GuidToText(QUuid::createUuid()); }

QString ExtractFileName(const QString& fileName) { return QFileInfo(fileName).fileName(); }

QString ChildText(XmlElement node, const QString& name) { return node.FirstChild(name).Text(); }

// The temp copy opened for reading with no sharing, as a stream that holds the share lock.
class UnsharedFileStream final : public QFile {
 public:
  explicit UnsharedFileStream(FileHandle handle) : handle_(std::move(handle)) {
    if (!open(handle_.Fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
      throw EFileOpenError(errorString());
  }
  ~UnsharedFileStream() override { close(); }

 private:
  FileHandle handle_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TExternalDocument

TExternalDocument::TExternalDocument(TExternalDocumentManager* manager)
    : uniqueId_(NewGuidText()), manager_(manager) {}

std::unique_ptr<TExternalDocument> TExternalDocument::CreateEmbedded(const QString& fileName, bool setDateNow,
                                                                     const XmlDocument* metadata,
                                                                     TExternalDocumentManager* manager) {
  std::unique_ptr<TExternalDocument> document(new TExternalDocument(manager));
  document->kind_ = TExternalDocumentKind::Embedded;
  document->originalFileName_ = ExtractFileName(fileName);
  document->extension_ = ExtractFileExt(fileName);

  auto failed = [&](const QString& why) {
    return EExternalDocumentStorageException(
        ResStr("SEmbedCopyFailed",
               "Couldn't copy the file \"%1\" into the project.\r\n\r\n(Error message:\"%2\")")
            .arg(fileName, why));
  };
  const QString folder = CreateTempCopyFolder(manager ? manager->TempFolder() : GetTempFilePath());
  if (folder.isEmpty()) throw failed(QStringLiteral("Cannot create a temp folder"));
  const QString tempFileName = folder + u'/' + document->originalFileName_;
  QString why;
  if (!CopyFileOver(fileName, tempFileName, false, &why)) {
    ShellDelete(false, folder);
    throw failed(why);
  }
  document->tempFileName_ = tempFileName;
  // Read-only or hidden states of the source do not carry over.
  ::chmod(QFile::encodeName(tempFileName).constData(), 0600);
  if (setDateNow) SetFileDate(tempFileName, FromQDateTime(Clock().Now()));
  document->referenceDate_ = GetFileDate(tempFileName).value_or(0);
  document->storedDate_ = document->referenceDate_;
  if (metadata != nullptr) AssignMetadata(*metadata, document->metadata_);
  OutputDebugString(QStringLiteral("TExternalDocument.CreateEmbedded : Done"));
  return document;
}

std::unique_ptr<TExternalDocument> TExternalDocument::CreateLinked(const QString& fileName,
                                                                   const XmlDocument* metadata,
                                                                   TExternalDocumentManager* manager) {
  std::unique_ptr<TExternalDocument> document(new TExternalDocument(manager));
  document->kind_ = TExternalDocumentKind::Linked;
  document->filePath_ = fileName;
  document->extension_ = ExtractFileExt(fileName);
  if (metadata != nullptr) AssignMetadata(*metadata, document->metadata_);
  OutputDebugString(QStringLiteral("TExternalDocument.CreateLinked : Done"));
  return document;
}

std::unique_ptr<TExternalDocument> TExternalDocument::CreateUrl(const QString& url,
                                                                TExternalDocumentManager* manager) {
  std::unique_ptr<TExternalDocument> document(new TExternalDocument(manager));
  document->kind_ = TExternalDocumentKind::Url;
  document->url_ = url;
  OutputDebugString(QStringLiteral("TExternalDocument.CreateUrl : Done"));
  return document;
}

std::unique_ptr<TExternalDocument> TExternalDocument::Create(const QString& tempFileName, XmlElement infoNode,
                                                             TExternalDocumentManager* manager) {
  std::unique_ptr<TExternalDocument> document(new TExternalDocument(manager));
  document->kind_ = TExternalDocumentKind::Embedded;
  document->tempFileName_ = tempFileName;
  // A stored name is only ever a bare file name; anything else is reduced to its last part.
  const QString storedName = ChildText(infoNode, kOriginalFileName);
  document->originalFileName_ = storedName.isEmpty() ? QString() : BareFileName(storedName);
  if (!storedName.isEmpty() && document->originalFileName_.isEmpty())
    throw EExternalDocumentStorageException(
        ResStr("SInvalidEmbeddedName", "The embedded document \"%1\" has no valid file name.")
            .arg(storedName));
  const TDateTime fileDate = IsoTextToDateTime(ChildText(infoNode, kFileDateTime));
  if (fileDate != 0 && !tempFileName.isEmpty()) SetFileDate(tempFileName, fileDate);
  document->uniqueId_ = ChildText(infoNode, kUniqueId);
  document->filePath_ = ChildText(infoNode, kFilePath);
  document->url_ = ChildText(infoNode, kUrl);
  document->description_ = ChildText(infoNode, kDescription);
  document->groupName_ = ChildText(infoNode, kGroupName);
  const XmlElement metadata = infoNode.FirstChild(kMetadata);
  if (const std::vector<XmlElement> elements = metadata.Children(); !elements.empty()) {
    document->metadata_ = XmlDocument();
    document->metadata_.SetRootCopyOf(elements.front());
  }
  document->referenceDate_ = GetFileDate(tempFileName).value_or(0);
  document->storedDate_ = document->referenceDate_;
  if (!document->originalFileName_.isEmpty()) {
    document->kind_ = TExternalDocumentKind::Embedded;
    document->extension_ = ExtractFileExt(document->originalFileName_);
  } else if (!document->filePath_.isEmpty()) {
    document->kind_ = TExternalDocumentKind::Linked;
    document->extension_ = ExtractFileExt(document->filePath_);
  } else if (!document->url_.isEmpty()) {
    document->kind_ = TExternalDocumentKind::Url;
  }
  OutputDebugString(QStringLiteral("TExternalDocument.Create: Done"));
  return document;
}

TExternalDocument::~TExternalDocument() {
  // Only a folder the documents made themselves is ever deleted, whatever a stored name says.
  if (!keepTempFiles_ && !tempFileName_.isEmpty() && manager_ != nullptr &&
      IsTempCopyPath(manager_->TempFolder(), tempFileName_)) {
    ShellDelete(false, QFileInfo(tempFileName_).path());
  }
  OutputDebugString(QStringLiteral("TExternalDocument.Destroy: Done"));
}

bool TExternalDocument::Exists() const { return !IsLinked() || QFileInfo(filePath_).isFile(); }

bool TExternalDocument::IsOpen() const {
  if (!IsEmbedded()) return false;
  const bool open = manager_ != nullptr ? manager_->IsHeldOpen(tempFileName_) : IsFileHeldOpen(tempFileName_);
  if (open) OutputDebugString(QStringLiteral("TExternalDocument.IsOpen: True"));
  return open;
}

QString TExternalDocument::GetDisplayName() const {
  switch (kind_) {
    case TExternalDocumentKind::Embedded:
      return originalFileName_;
    case TExternalDocumentKind::Linked:
      return filePath_;
    case TExternalDocumentKind::Url:
      return url_;
    default:
      return {};
  }
}

QString TExternalDocument::GetGroupLevel(int level) const {
  if (!groupName_.contains(u'\\')) return level <= 1 ? groupName_ : QString();
  const QStringList parts = groupName_.split(u'\\');
  if (level <= 0 || level > parts.size()) return {};
  return parts.at(level - 1);
}

QIcon TExternalDocument::GetIcon() {
  if (icon_) return *icon_;
  if (kind_ == TExternalDocumentKind::None) return {};
  const QMimeDatabase mimeTypes;
  QMimeType type;
  if (kind_ == TExternalDocumentKind::Url)
    type = mimeTypes.mimeTypeForName(QStringLiteral("text/html"));
  else
    type = mimeTypes.mimeTypeForFile(IsEmbedded() ? tempFileName_ : filePath_);
  icon_ = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  return *icon_;
}

void TExternalDocument::SetFilePath(const QString& path) {
  filePath_ = path;
  extension_ = ExtractFileExt(path);
  icon_.reset();
}

void TExternalDocument::Open() {
  if (manager_ != nullptr) manager_->OpenDocument(this);
}

void TExternalDocument::WriteElements(XmlElement node) {
  const bool keepDate = kSpreadsheetExtensions.contains(u'|' + extension_ + u'|', Qt::CaseInsensitive) &&
                        !extension_.isEmpty() && IsOpen();
  if (!keepDate) {
    if (const auto date = GetFileDate(tempFileName_)) storedDate_ = *date;
  }
  node.GetOrAddChild(kOriginalFileName).SetText(originalFileName_);
  node.GetOrAddChild(kFileDateTime).SetText(DateTimeToIsoText(storedDate_));
  node.GetOrAddChild(kUniqueId).SetText(uniqueId_);
  node.GetOrAddChild(kFilePath).SetText(filePath_);
  node.GetOrAddChild(kUrl).SetText(url_);
  node.GetOrAddChild(kDescription).SetText(description_);
  node.GetOrAddChild(kGroupName).SetText(groupName_);
}

void TExternalDocument::CopyProperties(const TExternalDocument& source, bool withId) {
  groupName_ = source.groupName_;
  description_ = source.description_;
  if (withId) uniqueId_ = source.uniqueId_;
  if (!source.metadata_.Root().IsNull()) {
    metadata_ = XmlDocument();
    AssignMetadata(source.metadata_, metadata_);
  }
}

void TExternalDocument::AssignMetadata(const XmlDocument& source, XmlDocument& target) {
  if (source.Root().IsNull()) return;
  target = XmlDocument::ParseMemory(source.Save());
}

QByteArray TExternalDocument::SavedMetadata() const {
  return metadata_.Root().IsNull() ? QByteArray() : metadata_.Save();
}

bool TExternalDocument::IsFileChanged() {
  if (!fileChanged_ && (IsEmbedded() || IsLinked())) {
    if (const auto date = GetFileDate(tempFileName_)) fileChanged_ = *date != referenceDate_;
  }
  return fileChanged_;
}

void TExternalDocument::ClearFileChanged() {
  fileChanged_ = false;
  if (const auto date = GetFileDate(tempFileName_)) referenceDate_ = *date;
}

QString TExternalDocument::GetEntryType() { return kDocumentEntryType; }

QString TExternalDocument::GetDescription() {
  return ResStr("SEmbeddedDocument", "Embedded document %1").arg(description_);
}

std::unique_ptr<QIODevice> TExternalDocument::GetFirstStream(const TWriteSettings&) {
  metadataPending_ = true;
  if (!IsEmbedded()) {
    auto empty = std::make_unique<QBuffer>();
    empty->open(QIODevice::ReadOnly);
    return empty;
  }
  try {
    if (IsOpen() && QFileInfo(tempFileName_).isFile())
      throw EFileOpenError(QStringLiteral("The file is in use by another process."));
    return std::make_unique<UnsharedFileStream>(
        FileHandle::Open(tempFileName_, FileAccess::Read, FileShare::Exclusive));
  } catch (const Exception& e) {
    throw EExternalDocumentStorageException(
        ResStr("SEmbeddedFileOpen",
               "Couldn't save the embedded file \"%1\". Make sure the file is not opened in an "
               "application.\r\n\r\n(Error message:\"%2\")")
            .arg(ExtractFileName(tempFileName_), e.Message()));
  }
}

std::unique_ptr<QIODevice> TExternalDocument::GetNextStream(const TWriteSettings&) {
  if (!metadataPending_) return nullptr;
  metadataPending_ = false;
  const QByteArray saved = SavedMetadata();
  if (saved.isEmpty()) return nullptr;
  auto stream = std::make_unique<QBuffer>();
  stream->setData(saved);
  stream->open(QIODevice::ReadOnly);
  return stream;
}

void TExternalDocument::WriteProperties(XmlElement infoNode, const TWriteSettings&) {
  WriteElements(infoNode);
}

// ---------------------------------------------------------------------------------------------
// TExternalDocumentList

TExternalDocument* TExternalDocumentList::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

int TExternalDocumentList::Add(std::unique_ptr<TExternalDocument> document) {
  items_.push_back(std::move(document));
  return Count() - 1;
}

int TExternalDocumentList::IndexOf(const TExternalDocument* document) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == document) return static_cast<int>(i);
  return -1;
}

bool TExternalDocumentList::Remove(TExternalDocument* document) {
  const int index = IndexOf(document);
  if (index < 0) return false;
  std::unique_ptr<TExternalDocument> removed = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  return true;
}

void TExternalDocumentList::Clear() {
  std::vector<std::unique_ptr<TExternalDocument>> removed;
  removed.swap(items_);
  removed.clear();
}

// ---------------------------------------------------------------------------------------------
// TExternalDocumentManager

TExternalDocumentManager::TExternalDocumentManager(bool keepFiles)
    : tempFolder_(GetTempFilePath()), keepFiles_(keepFiles) {}

// The documents go while the temp folder they are checked against is still known.
TExternalDocumentManager::~TExternalDocumentManager() { documents_.Clear(); }

TExternalDocument* TExternalDocumentManager::AddEmbedded(const QString& fileName, const QString& groupName,
                                                         const XmlDocument* metadata, bool setDateNow,
                                                         const QString& description) {
  if (!IsValidFileName(ExtractFileName(fileName))) return nullptr;
  std::unique_ptr<TExternalDocument> document =
      TExternalDocument::CreateEmbedded(fileName, setDateNow, metadata, this);
  document->SetDescription(description);
  document->SetGroupName(groupName);
  document->SetKeepTempFiles(keepFiles_);
  TExternalDocument* added = document.get();
  documents_.Add(std::move(document));
  MarkModified();
  return added;
}

TExternalDocument* TExternalDocumentManager::AddLinked(const QString& fileName, const QString& groupName,
                                                       const XmlDocument* metadata,
                                                       const QString& description) {
  if (!QFileInfo(fileName).isFile()) return nullptr;
  std::unique_ptr<TExternalDocument> document = TExternalDocument::CreateLinked(fileName, metadata, this);
  document->SetDescription(description);
  document->SetGroupName(groupName);
  TExternalDocument* added = document.get();
  documents_.Add(std::move(document));
  MarkModified();
  return added;
}

TExternalDocument* TExternalDocumentManager::AddUrl(const QString& url, const QString& groupName,
                                                    const QString& description) {
  if (url.isEmpty()) return nullptr;
  std::unique_ptr<TExternalDocument> document = TExternalDocument::CreateUrl(url, this);
  document->SetDescription(description);
  document->SetGroupName(groupName);
  TExternalDocument* added = document.get();
  documents_.Add(std::move(document));
  MarkModified();
  return added;
}

int TExternalDocumentManager::Add(std::unique_ptr<TExternalDocument> document) {
  document->SetManager(this);
  const int index = documents_.Add(std::move(document));
  MarkModified();
  return index;
}

void TExternalDocumentManager::Remove(TExternalDocument* document) {
  documents_.Remove(document);
  MarkModified();
}

TExternalDocument* TExternalDocumentManager::Embed(TExternalDocument* document) {
  if (document == nullptr || !document->IsLinked() || documents_.IndexOf(document) < 0) return nullptr;
  TExternalDocument* embedded =
      AddEmbedded(document->FilePath(), document->GroupName(), nullptr, false, document->Description());
  if (embedded == nullptr) return nullptr;
  embedded->CopyProperties(*document, /*withId=*/true);
  embedded->SetKeepTempFiles(keepFiles_);
  Remove(document);
  return embedded;
}

TExternalDocument* TExternalDocumentManager::Unembed(TExternalDocument* document, const QString& fileName,
                                                     bool /*copyOver*/) {
  if (document == nullptr || !document->IsEmbedded() || documents_.IndexOf(document) < 0 ||
      document->IsOpen())
    return nullptr;
  // Either way an existing file is replaced, and only once the copy is complete.
  if (!CopyFileOver(document->TempFileName(), fileName, false)) return nullptr;
  TExternalDocument* linked = AddLinked(fileName, document->GroupName(), nullptr, document->Description());
  if (linked == nullptr) return nullptr;
  linked->CopyProperties(*document, /*withId=*/true);
  ShellDelete(true, document->TempFileName());
  Remove(document);
  return linked;
}

bool TExternalDocumentManager::SaveEmbeddedAs(TExternalDocument* document, const QString& fileName,
                                              bool failIfExists) {
  if (document == nullptr || !document->IsEmbedded() || document->IsOpen()) return false;
  return CopyFileOver(document->TempFileName(), fileName, failIfExists);
}

void TExternalDocumentManager::OpenDocument(TExternalDocument* document) {
  if (document == nullptr) return;
  switch (document->Kind()) {
    case TExternalDocumentKind::Embedded:
      ShellOpenFile(document->TempFileName(), tempFolder_);
      break;
    case TExternalDocumentKind::Linked: {
      const QFileInfo file(document->FilePath());
      if (file.isFile()) ShellOpenFile(file.fileName(), file.absolutePath());
      break;
    }
    case TExternalDocumentKind::Url:
      ShellOpenUrl(document->Url());
      break;
    default:
      break;
  }
}

void TExternalDocumentManager::ShellOpenFile(const QString& fileName, const QString& folder) {
  const int result = ShellExecuteFile(QStringLiteral("open"), fileName, QString(), folder);
  if (result > 32) return;
  if (result == kShellNoAssociation)
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kNotAnAssociatedFile, msg::NotAnAssociatedFile());
  else
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kOpenFileFailed,
                          msg::OpenFileFailed(fileName, QString::number(result)));
}

QString TExternalDocumentManager::MakeTempFileName(const QString& folder, const QString& name) {
  const QString base = WithSeparator(folder) + QStringLiteral("~TempDir");
  for (int n = 1;; ++n) {
    const QString candidate = base + QString::number(n);
    if (!QFileInfo(candidate).isDir()) return candidate + u'/' + name;
  }
}

TExternalDocument* TExternalDocumentManager::GetDocument(int index) const {
  if (index < 0 || index >= GetCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  return documents_.GetItem(index);
}

bool TExternalDocumentManager::IsModified() {
  if (modified_) return true;
  for (int i = 0; i < GetCount(); ++i) {
    if (documents_.GetItem(i)->IsFileChanged()) {
      modified_ = true;
      return true;
    }
  }
  return false;
}

void TExternalDocumentManager::ClearModified() {
  for (int i = 0; i < GetCount(); ++i) documents_.GetItem(i)->ClearFileChanged();
  modified_ = false;
}

void TExternalDocumentManager::Initialize(IJOVModelManagerInitializator* info) {
  if (info != nullptr) info->InitializeModelManager(*this);
}

QString TExternalDocumentManager::GetEntryType() { return kManagerEntryType; }

QString TExternalDocumentManager::GetDescription() {
  return ResStr("SEmbeddedDocuments", "Embedded documents");
}

void TExternalDocumentManager::WriteChildren(IStorageWriter& writer, const TXMLEntryType& parentNode,
                                             const TWriteSettings&) {
  OpenFileScan scan;
  openFiles_ = &scan;
  const auto done = qScopeGuard([this] { openFiles_ = nullptr; });
  for (int i = 0; i < GetCount(); ++i) writer.WriteEntry(*documents_.GetItem(i), parentNode);
}

bool TExternalDocumentManager::IsHeldOpen(const QString& path) {
  return openFiles_ != nullptr ? openFiles_->IsHeldOpen(path) : IsFileHeldOpen(path);
}

std::unique_ptr<IJOVModelManager> TExternalDocumentManagerCreator::CreateModelManager() {
  return std::make_unique<TExternalDocumentManager>(false);
}

// ---------------------------------------------------------------------------------------------
// Read entries

TExternalDocumentManager* TExternalDocumentManagerStorageReadEntry::FindManager(IStorageContext* context) {
  if (auto* manager = dynamic_cast<TExternalDocumentManager*>(context)) return manager;
  if (auto* unit = dynamic_cast<TJOVStorageUnit*>(context))
    return unit->GetModelManager<TExternalDocumentManager>();
  throw EExternalDocumentStorageException(
      QStringLiteral("TExternalDocumentManagerStorageReadEntry: the context has no document manager."));
}

bool TExternalDocumentManagerStorageReadEntry::ReadChildren(IStorageReader& reader,
                                                            IStorageContext* context) {
  TExternalDocumentManager* manager = FindManager(context);
  for (int i = 0; i < GetCount(); ++i) reader.ReadEntry(GetItem(i), manager);
  return true;
}

// A temp copy whose item was never read in belongs to no document: it goes with its folder.
TExternalDocumentStorageReadEntry::~TExternalDocumentStorageReadEntry() {
  if (!tempFileName_.isEmpty()) ShellDelete(false, QFileInfo(tempFileName_).path());
}

void TExternalDocumentStorageReadEntry::ReadProperties(XmlElement infoNode) {
  infoNode_ = infoNode;
  originalFileName_ = infoNode.FirstChild(kOriginalFileName).Text();
}

std::unique_ptr<QIODevice> TExternalDocumentStorageReadEntry::CreateStream(int index,
                                                                           IStorageContext* context) {
  if (index != 0) return TStorageReadEntry::CreateStream(index, context);
  tempFileName_.clear();
  if (originalFileName_.isEmpty()) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::ReadWrite);
    return buffer;
  }
  TExternalDocumentManager* manager = TExternalDocumentManagerStorageReadEntry::FindManager(context);
  // A stored name never steers the copy out of its own folder.
  const QString name = BareFileName(originalFileName_);
  if (name.isEmpty())
    throw EExternalDocumentStorageException(
        ResStr("SInvalidEmbeddedName", "The embedded document \"%1\" has no valid file name.")
            .arg(originalFileName_));
  const QString folder = CreateTempCopyFolder(manager->TempFolder());
  if (folder.isEmpty())
    throw EExternalDocumentStorageException(
        QStringLiteral("Cannot create a temp folder in \"%1\"").arg(manager->TempFolder()));
  tempFileName_ = folder + u'/' + name;
  auto file = std::make_unique<QFile>(tempFileName_);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    const QString why = file->errorString();
    ShellDelete(false, folder);
    tempFileName_.clear();
    throw EExternalDocumentStorageException(QStringLiteral("Cannot create \"%1\": %2").arg(name, why));
  }
  file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return file;
}

void TExternalDocumentStorageReadEntry::StreamRead(std::unique_ptr<QIODevice>& stream, int index,
                                                   IStorageContext* context) {
  if (index == 0) {
    stream.reset();  // closes the temp copy
    TExternalDocumentManager* manager = TExternalDocumentManagerStorageReadEntry::FindManager(context);
    std::unique_ptr<TExternalDocument> document =
        TExternalDocument::Create(tempFileName_, infoNode_, manager);
    document_ = document.get();
    manager->Add(std::move(document));
    tempFileName_.clear();  // the document has it now
  } else if (index == 1 && document_ != nullptr && stream) {
    stream->seek(0);
    const QByteArray data = stream->readAll();
    if (!data.isEmpty()) document_->Metadata() = XmlDocument::ParseMemory(data);
  }
}

void RegisterExternalDocumentEntries() {
  TJOVModelManagerFactory& managers = TJOVModelManagerFactory::GetInstance();
  const TJOVModelManagerClass managerClass(typeid(TExternalDocumentManager));
  if (managers.FindCreator(managerClass) == nullptr)
    managers.RegisterModelManager(managerClass, std::make_shared<TExternalDocumentManagerCreator>());
  TStorageEntryFactory& entries = TStorageEntryFactory::GetInstance();
  if (!entries.IsRegistered(kManagerEntryType))
    entries.RegisterEntry(kManagerEntryType, StorageEntryClass<TExternalDocumentManagerStorageReadEntry>());
  if (!entries.IsRegistered(kDocumentEntryType))
    entries.RegisterEntry(kDocumentEntryType, StorageEntryClass<TExternalDocumentStorageReadEntry>());
}

void UnregisterExternalDocumentEntries() {
  TStorageEntryFactory::GetInstance().UnregisterEntry(kManagerEntryType);
  TStorageEntryFactory::GetInstance().UnregisterEntry(kDocumentEntryType);
  TJOVModelManagerFactory::GetInstance().UnregisterModelManager(
      TJOVModelManagerClass(typeid(TExternalDocumentManager)));
}

}  // namespace jov
