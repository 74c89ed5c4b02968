// Implements shared/documents/ExternalDocument.h.
// The document list and the manager.
#include "shared/documents/ExternalDocument.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <utility>

#include "shared/documents/DocumentFiles.h"
#include "shared/documents/ExternalDocumentNames.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/Programs.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"

namespace jov {

// ---------------------------------------------------------------------------------------------
// TExternalDocumentList

TExternalDocument* TExternalDocumentList::GetItem(int index) const {
  // An index out of range gives nullptr instead of raising; GetDocument is the checked form that
  // throws EListError.
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

// The list takes ownership and returns the new item's index, which is always the last one.
int TExternalDocumentList::Add(std::unique_ptr<TExternalDocument> document) {
  items_.push_back(std::move(document));
  return Count() - 1;
}

// Compares by pointer identity, so a document owned by another list, or nullptr, gives -1.
int TExternalDocumentList::IndexOf(const TExternalDocument* document) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == document) return static_cast<int>(i);
  return -1;
}

bool TExternalDocumentList::Remove(TExternalDocument* document) {
  const int index = IndexOf(document);
  if (index < 0) return false;
  // The document is moved out before the slot is erased, so it is destroyed on return, after the
  // vector no longer holds it.
  std::unique_ptr<TExternalDocument> removed = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  return true;
}

void TExternalDocumentList::Clear() {
  // Swapping into a local empties items_ before any document is destroyed, so a destructor that
  // looks at this list finds it already empty.
  std::vector<std::unique_ptr<TExternalDocument>> removed;
  removed.swap(items_);
  removed.clear();
}

// ---------------------------------------------------------------------------------------------
// TExternalDocumentManager

TExternalDocumentManager::TExternalDocumentManager(bool keepFiles)
    : tempFolder_(GetTempFilePath()), keepFiles_(keepFiles) {
  // Each manager puts itself at the head of a static doubly linked list of live managers, which
  // TempCopyFoldersOfOtherLists walks; the destructor unlinks it.
  nextLive_ = firstLive_;
  if (nextLive_ != nullptr) nextLive_->previousLive_ = this;
  firstLive_ = this;
}

// The documents go while the temp folder they are checked against is still known.
TExternalDocumentManager::~TExternalDocumentManager() {
  // The documents are destroyed first, while this manager is still linked and its temp folder
  // still set.
  documents_.Clear();
  (previousLive_ != nullptr ? previousLive_->nextLive_ : firstLive_) = nextLive_;
  if (nextLive_ != nullptr) nextLive_->previousLive_ = previousLive_;
}

// Gathers the canonical folders of temp copies that documents in every other live manager will
// delete along with their document; LoadFromSnapshot copies rather than takes over a copy lying in
// one of them.
QSet<QString> TExternalDocumentManager::TempCopyFoldersOfOtherLists() const {
  QSet<QString> folders;
  for (const TExternalDocumentManager* manager = firstLive_; manager != nullptr;
       manager = manager->nextLive_) {
    if (manager == this) continue;
    for (int i = 0; i < manager->GetCount(); ++i) {
      const TExternalDocument* document = manager->documents_.GetItem(i);
      // Only the copies that go with their document count; a kept one belongs to another program.
      if (document->KeepTempFiles() || !IsTempCopyPath(manager->TempFolder(), document->TempFileName()))
        continue;
      // The copy's parent folder, resolved through links so it compares equal to other canonical
      // paths; a folder that no longer exists gives an empty string and is skipped.
      const QString folder = QFileInfo(QFileInfo(document->TempFileName()).path()).canonicalFilePath();
      if (!folder.isEmpty()) folders.insert(folder);
    }
  }
  return folders;
}

TExternalDocument* TExternalDocumentManager::AddEmbedded(const QString& fileName, const QString& groupName,
                                                         const XmlDocument* metadata, bool setDateNow,
                                                         const QString& description) {
  // Only the bare file name is validated; a rejected name returns nullptr and creates no document.
  if (!IsValidFileName(ExtractFileName(fileName))) return nullptr;
  std::unique_ptr<TExternalDocument> document =
      TExternalDocument::CreateEmbedded(fileName, setDateNow, metadata, this);
  document->SetKeepTempFiles(keepFiles_);
  return AddNew(std::move(document), groupName, description);
}

TExternalDocument* TExternalDocumentManager::AddLinked(const QString& fileName, const QString& groupName,
                                                       const XmlDocument* metadata,
                                                       const QString& description) {
  // A linked document needs an existing regular file: a directory or a missing path returns
  // nullptr.
  if (!QFileInfo(fileName).isFile()) return nullptr;
  return AddNew(TExternalDocument::CreateLinked(fileName, metadata, this), groupName, description);
}

TExternalDocument* TExternalDocumentManager::AddUrl(const QString& url, const QString& groupName,
                                                    const QString& description) {
  if (url.isEmpty()) return nullptr;
  return AddNew(TExternalDocument::CreateUrl(url, this), groupName, description);
}

// Shared tail of the three Add methods; the returned pointer stays valid until the document is
// removed or the list is cleared.
TExternalDocument* TExternalDocumentManager::AddNew(std::unique_ptr<TExternalDocument> document,
                                                    const QString& groupName, const QString& description) {
  document->SetDescription(description);
  document->SetGroupName(groupName);
  TExternalDocument* added = document.get();
  documents_.Add(std::move(document));
  MarkModified();
  return added;
}

int TExternalDocumentManager::Add(std::unique_ptr<TExternalDocument> document) {
  // Unlike AddNew, this takes a document built elsewhere (the storage reader uses it) and points
  // it at this manager before storing it.
  document->SetManager(this);
  const int index = documents_.Add(std::move(document));
  MarkModified();
  return index;
}

void TExternalDocumentManager::TakeDocumentsOf(TExternalDocumentManager& source) {
  // Without this check, Clear would destroy the very documents about to be taken.
  if (&source == this) return;
  documents_.Clear();
  // After Clear and the swap, source is left with an empty list, and each taken document is
  // re-pointed at this manager.
  std::swap(documents_, source.documents_);
  for (int i = 0; i < GetCount(); ++i) documents_.GetItem(i)->SetManager(this);
  MarkModified();
  source.MarkModified();
}

void TExternalDocumentManager::Remove(TExternalDocument* document) {
  documents_.Remove(document);
  MarkModified();
}

TExternalDocument* TExternalDocumentManager::Embed(TExternalDocument* document) {
  // Only a linked document of this very list is replaced; the embedded one is built from its file
  // and appended at the end of the list.
  if (document == nullptr || !document->IsLinked() || documents_.IndexOf(document) < 0) return nullptr;
  TExternalDocument* embedded =
      AddEmbedded(document->FilePath(), document->GroupName(), nullptr, false, document->Description());
  if (embedded == nullptr) return nullptr;
  embedded->CopyProperties(*document, /*withId=*/true);
  // Applied after CopyProperties, so the new document follows keepFiles_ whatever was copied.
  embedded->SetKeepTempFiles(keepFiles_);
  // Removing destroys the linked document, so the old pointer must not be used after this.
  Remove(document);
  return embedded;
}

TExternalDocument* TExternalDocumentManager::Unembed(TExternalDocument* document, const QString& fileName,
                                                     bool /*copyOver*/) {
  // Refuses an open document, one of another kind and one not held by this list.
  if (document == nullptr || !document->IsEmbedded() || documents_.IndexOf(document) < 0 ||
      document->IsOpen())
    return nullptr;
  // Either way an existing file is replaced, and only once the copy is complete.
  if (!CopyFileOver(document->TempFileName(), fileName, false)) return nullptr;
  // When AddLinked fails here, the file written to fileName stays and the embedded document is
  // left unchanged.
  TExternalDocument* linked = AddLinked(fileName, document->GroupName(), nullptr, document->Description());
  if (linked == nullptr) return nullptr;
  linked->CopyProperties(*document, /*withId=*/true);
  // A kept copy belongs to another list (the server's, handed over in a snapshot), which may still
  // need it: the list whose document deletes it removes it.
  if (!document->KeepTempFiles()) ShellDelete(true, document->TempFileName());
  Remove(document);
  return linked;
}

bool TExternalDocumentManager::SaveEmbeddedAs(TExternalDocument* document, const QString& fileName,
                                              bool failIfExists) {
  // The document stays embedded; only its temp copy is written out, and failIfExists decides
  // whether an existing target blocks the copy.
  if (document == nullptr || !document->IsEmbedded() || document->IsOpen()) return false;
  return CopyFileOver(document->TempFileName(), fileName, failIfExists);
}

void TExternalDocumentManager::OpenDocument(TExternalDocument* document) {
  if (document == nullptr) return;
  switch (document->Kind()) {
    case TExternalDocumentKind::Embedded:
      // An embedded document opens from its temp copy, with the manager's temp folder as the
      // working folder.
      ShellOpenFile(document->TempFileName(), tempFolder_);
      break;
    case TExternalDocumentKind::Linked: {
      const QFileInfo file(document->FilePath());
      // A linked file that has vanished opens nothing and shows no message.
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
  // A type without a program is told of by the open itself, once its look-up has found none.
  const int result = ShellExecuteFile(QStringLiteral("open"), fileName, QString(), folder);
  // A result above 32 counts as success; anything else is shown in the error message with its
  // number.
  if (result > 32) return;
  TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kOpenFileFailed,
                        msg::OpenFileFailed(fileName, QString::number(result)));
}

QString TExternalDocumentManager::MakeTempFileName(const QString& folder, const QString& name) {
  // Probes "~TempDir1", "~TempDir2" and so on under folder, and returns the name inside the first
  // that is not an existing directory; if only ~TempDir1 exists, the result is
  // folder/~TempDir2/name. No folder is created here.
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
  // The flag latches: once a document reports a changed file, it stays set until ClearModified,
  // even if the file later reports no change.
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
  // Each document's own change flag is cleared too, or the next IsModified would set the manager
  // flag again.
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
  // While the children are written, every IsHeldOpen call goes through this one scan; the scope
  // guard resets the pointer even when a write throws, so it never outlives the local scan.
  openFiles_ = &scan;
  const auto done = qScopeGuard([this] { openFiles_ = nullptr; });
  for (int i = 0; i < GetCount(); ++i) writer.WriteEntry(*documents_.GetItem(i), parentNode);
}

bool TExternalDocumentManager::IsHeldOpen(const QString& path) {
  // Outside WriteChildren each path is checked on its own.
  return openFiles_ != nullptr ? openFiles_->IsHeldOpen(path) : IsFileHeldOpen(path);
}

std::unique_ptr<IJOVModelManager> TExternalDocumentManagerCreator::CreateModelManager() {
  // Managers made through the factory never keep their temp files.
  return std::make_unique<TExternalDocumentManager>(false);
}

}  // namespace jov
