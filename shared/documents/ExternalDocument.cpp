/*
 * Implements a project's attached documents. CreateEmbedded copies a file into a new exclusive
 * temp folder, CreateLinked keeps only a path, CreateUrl an address, and Create rebuilds any of
 * them from a stored info node. An embedded document is worked on through its temp copy:
 * IsFileChanged compares that file's date with referenceDate_, and storedDate_ is the date written
 * into the info node. When the document is written to storage, GetFirstStream hands over the temp
 * copy under an exclusive share lock, GetNextStream then gives the metadata once, and
 * WriteProperties fills the info node. The destructor deletes the temp folder only when it is one
 * the documents made.
 */
#include "shared/documents/ExternalDocument.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

#include "platform/clock/Clock.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/documents/DocumentFiles.h"
#include "shared/documents/ExternalDocumentNames.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/GuidText.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/FileShare.h"

namespace jov {

namespace {

// Child element names of the info node: Create reads and WriteElements writes the same names, so
// both change together.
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

QString ChildText(XmlElement node, const QString& name) { return node.FirstChild(name).Text(); }

// The temp copy opened for reading with no sharing, as a stream that holds the share lock.
class UnsharedFileStream final : public QFile {
 public:
  // The moved-in handle lives as long as the stream, so the exclusive share lock lasts until the
  // stream goes. QFile reads through the same descriptor with DontCloseHandle, leaving that
  // descriptor to the handle. A failed open throws EFileOpenError, which GetFirstStream turns into
  // a storage exception.
  explicit UnsharedFileStream(FileHandle handle) : handle_(std::move(handle)) {
    if (!open(handle_.Fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
      throw EFileOpenError(errorString());
  }
  // Closing in the body stops QFile using the descriptor before handle_, a member destroyed right
  // after this body, releases it.
  ~UnsharedFileStream() override { close(); }

 private:
  FileHandle handle_;
};

}  // namespace

// Every new document gets a fresh id; Create then replaces it with the stored one.
TExternalDocument::TExternalDocument(TExternalDocumentManager* manager)
    : uniqueId_(NewGuidText()), manager_(manager) {}

std::unique_ptr<TExternalDocument> TExternalDocument::CreateEmbedded(const QString& fileName, bool setDateNow,
                                                                     const XmlDocument* metadata,
                                                                     TExternalDocumentManager* manager) {
  std::unique_ptr<TExternalDocument> document(new TExternalDocument(manager));
  document->kind_ = TExternalDocumentKind::Embedded;
  document->originalFileName_ = ExtractFileName(fileName);
  document->extension_ = ExtractFileExt(fileName);

  // Each failure below throws this exception, naming the source file and the reason.
  auto failed = [&](const QString& why) {
    return EExternalDocumentStorageException(
        ResStr("SEmbedCopyFailed",
               "Couldn't copy the file \"%1\" into the project.\r\n\r\n(Error message:\"%2\")")
            .arg(fileName, why));
  };
  // Without a manager the general temp path is the parent folder.
  const QString folder = CreateTempCopyFolder(manager ? manager->TempFolder() : GetTempFilePath());
  if (folder.isEmpty()) throw failed(QStringLiteral("Cannot create a temp folder"));
  const QString tempFileName = folder + u'/' + document->originalFileName_;
  QString why;
  // On a failed copy the folder just made is deleted as well, so a failure leaves nothing behind.
  if (!CopyFileOver(fileName, tempFileName, false, &why)) {
    ShellDelete(false, folder);
    throw failed(why);
  }
  document->tempFileName_ = tempFileName;
  // Read-only or hidden states of the source do not carry over.
  ::chmod(QFile::encodeName(tempFileName).constData(), 0600);
  // With setDateNow both dates below start at the current time rather than the source's date.
  if (setDateNow) SetFileDate(tempFileName, FromQDateTime(Clock().Now()));
  // An unreadable date counts as 0. Both dates start equal, so IsFileChanged reports nothing until
  // the temp copy's date moves.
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

// Mirrors the order Create uses to pick the kind: a stored original name wins, and a node naming
// neither path nor URL also stays embedded.
bool TExternalDocument::NamesEmbedded(XmlElement infoNode) {
  return !ChildText(infoNode, kOriginalFileName).isEmpty() ||
         (ChildText(infoNode, kFilePath).isEmpty() && ChildText(infoNode, kUrl).isEmpty());
}

std::unique_ptr<TExternalDocument> TExternalDocument::Create(const QString& tempFileName, XmlElement infoNode,
                                                             TExternalDocumentManager* manager) {
  std::unique_ptr<TExternalDocument> document(new TExternalDocument(manager));
  // Embedded is the default, kept when the node names no file, path or URL.
  document->kind_ = TExternalDocumentKind::Embedded;
  document->tempFileName_ = tempFileName;
  // A stored name is only ever a bare file name; anything else is reduced to its last part.
  const QString storedName = ChildText(infoNode, kOriginalFileName);
  // Example: a stored "C:\docs\a.txt" becomes "a.txt". A stored name that reduces to nothing
  // raises rather than silently turning into a linked or URL document.
  document->originalFileName_ = storedName.isEmpty() ? QString() : BareFileName(storedName);
  if (!storedName.isEmpty() && document->originalFileName_.isEmpty())
    throw EExternalDocumentStorageException(
        ResStr("SInvalidEmbeddedName", "The embedded document \"%1\" has no valid file name.")
            .arg(storedName));
  const TDateTime fileDate = IsoTextToDateTime(ChildText(infoNode, kFileDateTime));
  // The stored date is put back on the temp copy, so the date read back below agrees with it. A
  // zero date is not applied.
  if (fileDate != 0 && !tempFileName.isEmpty()) SetFileDate(tempFileName, fileDate);
  document->uniqueId_ = ChildText(infoNode, kUniqueId);
  document->filePath_ = ChildText(infoNode, kFilePath);
  document->url_ = ChildText(infoNode, kUrl);
  document->description_ = ChildText(infoNode, kDescription);
  document->groupName_ = ChildText(infoNode, kGroupName);
  const XmlElement metadata = infoNode.FirstChild(kMetadata);
  // Only the first child of the metadata element is kept, copied as the root of a new document.
  if (const std::vector<XmlElement> elements = metadata.Children(); !elements.empty()) {
    document->metadata_ = XmlDocument();
    document->metadata_.SetRootCopyOf(elements.front());
  }
  // When the date cannot be read, both dates are 0.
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
    // The whole folder goes: the temp copy and the process marks beside it.
    ShellDelete(false, QFileInfo(tempFileName_).path());
  }
  OutputDebugString(QStringLiteral("TExternalDocument.Destroy: Done"));
}

bool TExternalDocument::Exists() const { return !IsLinked() || QFileInfo(filePath_).isFile(); }

bool TExternalDocument::IsOpen() const {
  if (!IsEmbedded()) return false;
  // Through the manager, the check shares one scan of open files while documents are written;
  // without one, each call checks afresh. A missing temp copy counts as open.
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

// Example: for "A\B\C", level 2 gives "B" and level 4 gives empty. A name without a backslash is
// returned whole for any level up to 1, including 0.
QString TExternalDocument::GetGroupLevel(int level) const {
  if (!groupName_.contains(u'\\')) return level <= 1 ? groupName_ : QString();
  const QStringList parts = groupName_.split(u'\\');
  if (level <= 0 || level > parts.size()) return {};
  return parts.at(level - 1);
}

QIcon TExternalDocument::GetIcon() {
  // The icon is cached after the first call; SetFilePath clears it.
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
  // The new extension may mean another type, so the cached icon is dropped.
  icon_.reset();
}

void TExternalDocument::Open() {
  if (manager_ != nullptr) manager_->OpenDocument(this);
}

void TExternalDocument::WriteElements(XmlElement node) {
  // The extension is wrapped in bars before the search, so ".xls" matches only as "|.xls|" and a
  // partial extension such as ".xl" does not. An open spreadsheet keeps its previous stored date.
  const bool keepDate = kSpreadsheetExtensions.contains(u'|' + extension_ + u'|', Qt::CaseInsensitive) &&
                        !extension_.isEmpty() && IsOpen();
  if (!keepDate) {
    // An unreadable date also keeps the previous stored date.
    if (const auto date = GetFileDate(tempFileName_)) storedDate_ = *date;
  }
  // The metadata is not among these elements; it is written as the second stream.
  node.GetOrAddChild(kOriginalFileName).SetText(originalFileName_);
  node.GetOrAddChild(kFileDateTime).SetText(DateTimeToIsoText(storedDate_));
  node.GetOrAddChild(kUniqueId).SetText(uniqueId_);
  node.GetOrAddChild(kFilePath).SetText(filePath_);
  node.GetOrAddChild(kUrl).SetText(url_);
  node.GetOrAddChild(kDescription).SetText(description_);
  node.GetOrAddChild(kGroupName).SetText(groupName_);
}

// Only group, description, optionally the id, and metadata the source has are copied; kind, files
// and dates stay.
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
  // Saving to text and parsing it back gives the target its own copy, sharing nothing with the
  // source.
  target = XmlDocument::ParseMemory(source.Save());
}

QByteArray TExternalDocument::SavedMetadata() const {
  // The empty array is what GetNextStream takes as no metadata.
  return metadata_.Root().IsNull() ? QByteArray() : metadata_.Save();
}

bool TExternalDocument::IsFileChanged() {
  // The flag sticks once set, until ClearFileChanged; an unreadable date leaves it as it is.
  if (!fileChanged_ && (IsEmbedded() || IsLinked())) {
    if (const auto date = GetFileDate(tempFileName_)) fileChanged_ = *date != referenceDate_;
  }
  return fileChanged_;
}

void TExternalDocument::ClearFileChanged() {
  fileChanged_ = false;
  // The current date becomes the new reference, so later edits are measured from now.
  if (const auto date = GetFileDate(tempFileName_)) referenceDate_ = *date;
}

QString TExternalDocument::GetEntryType() { return kDocumentEntryType; }

QString TExternalDocument::GetDescription() {
  return ResStr("SEmbeddedDocument", "Embedded document %1").arg(description_);
}

std::unique_ptr<QIODevice> TExternalDocument::GetFirstStream(const TWriteSettings&) {
  // Arms GetNextStream to give the metadata once after this item.
  metadataPending_ = true;
  // An embedded document that never had a temp copy has no content to lose: it must not stop the save.
  if (!IsEmbedded() || tempFileName_.isEmpty()) {
    auto empty = std::make_unique<QBuffer>();
    empty->open(QIODevice::ReadOnly);
    return empty;
  }
  try {
    // An open copy gets a clear message here. A missing one, which IsOpen also reports, falls
    // through to the open below, which fails with its own error.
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
  // nullptr ends the items: on a second call, or when there is no metadata.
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
  // The info node gets the same elements WriteElements writes, including the refreshed stored
  // date.
  WriteElements(infoNode);
}

}  // namespace jov
