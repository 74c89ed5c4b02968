/*
 * Keeps the server's records of open project files. Each TProjectFile counts its openings: it
 * locks the storage file on the first and unlocks it on the last. It also keeps its opening ids in
 * case-insensitive sorted order and stamps each reader's read of the document list with a version
 * number, which every list change raises. The nodelink helpers pick out documents tied to page
 * nodes by their metadata. TOpenings maps upper-cased ids to their original spelling and client,
 * and TProjectList owns the records and finds them by cleaned path or by id.
 */
#include "server/com/ProjectFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/debuglog/DebugLog.h"
#include "shared/storage/LockedFiles.h"

namespace jov {
namespace {

// Builds the debug text that the lock-count traces print before and after each change.
QString CountText(const QString& fileName, int count) {
  return QStringLiteral("FileName:%1, FLockCount:%2").arg(fileName).arg(count);
}

}  // namespace

TProjectFile::TProjectFile(QString fileName) : FileName(std::move(fileName)) {}

// Exceptions are swallowed here because a destructor must not throw.
TProjectFile::~TProjectFile() {
  if (lockCount_ > 0 && !FileName.isEmpty()) {
    try {
      UnlockStorageFile(FileName);
    } catch (const std::exception&) {
      // The file may have been unlocked by a failed save already.
    }
  }
  // The temporary user data is ours alone; nobody reads it once the record is gone.
  if (!DataFileName.isEmpty()) QFile::remove(DataFileName);
  for (const QString& file : tempFiles_) QFile::remove(file);
}

void TProjectFile::IncLockCount() {
  const QString label = QStringLiteral("IncLockCount");
  OutputDebugString(label + QStringLiteral(" start ") + CountText(FileName, lockCount_));
  // Locking happens before the increment, so a LockStorageFile that throws leaves the count at 0.
  if (lockCount_ == 0 && !FileName.isEmpty()) LockStorageFile(FileName);
  ++lockCount_;
  OutputDebugString(label + QStringLiteral(" end ") + CountText(FileName, lockCount_));
}

void TProjectFile::DecLockCount() {
  const QString label = QStringLiteral("DecLockCount");
  OutputDebugString(label + QStringLiteral(" start ") + CountText(FileName, lockCount_));
  if (lockCount_ > 0) {
    --lockCount_;
    if (lockCount_ == 0) {
      // A save that found another program's file in its place left it unlocked.
      if (!FileName.isEmpty() && TLockedFileList::GetInstance().Find(FileName) != nullptr)
        UnlockStorageFile(FileName);
      if (!DataFileName.isEmpty()) QFile::remove(DataFileName);
    }
  }
  OutputDebugString(label + QStringLiteral(" end ") + CountText(FileName, lockCount_));
}

void TProjectFile::AddId(const QString& id, const QString& opener) {
  if (id.isEmpty()) return;  // no id was given: nothing to find by it
  // Keeps ids_ sorted case-insensitively so lower_bound finds an equal id. With "ABC" present,
  // adding "abc" returns early and records no read.
  const auto less = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), id, less);
  if (at != ids_.end() && at->compare(id, Qt::CaseInsensitive) == 0) return;
  ids_.insert(at, id);
  // The opener's read is stamped with the current version, so it counts as current until the next
  // DocumentsChanged.
  DocumentsRead(opener, id);
}

void TProjectFile::RemoveId(const QString& id) {
  // Also drops every reader's read stamp under that id, matched by its upper-cased key.
  ids_.removeIf([&](const QString& own) { return own.compare(id, Qt::CaseInsensitive) == 0; });
  const QString key = id.toUpper();
  documentsRead_.removeIf([&](const auto& read) { return read.key().second == key; });
}

void TProjectFile::DocumentsRead(const QString& reader, const QString& id) {
  // A repeated read by the same reader and id overwrites the older version.
  documentsRead_.insert({reader, id.toUpper()}, documentsVersion_);
}

bool TProjectFile::ReadCurrentDocuments(const QString& reader, const QString& id) const {
  const auto read = documentsRead_.constFind({reader, id.toUpper()});
  // For example, a read stamped at version 3 stops being current once DocumentsChanged raises the
  // version to 4, until the reader reads again.
  return read != documentsRead_.cend() && *read == documentsVersion_;
}

QStringList TProjectFile::CurrentReaders(const QString& id) const {
  QStringList readers;
  const QString key = id.toUpper();
  for (auto read = documentsRead_.cbegin(); read != documentsRead_.cend(); ++read)
    if (read.key().second == key && *read == documentsVersion_) readers.append(read.key().first);
  return readers;
}

bool TProjectFile::HasId(const QString& id) const { return ids_.contains(id, Qt::CaseInsensitive); }

namespace nodelink {

bool IsNodeLink(const TExternalDocument& document) {
  // The root element name is compared exactly, with case.
  return document.Metadata().Root().Name() == QStringLiteral("workflow_externalDoc");
}

QString FileId(const TExternalDocument& document) {
  return document.Metadata().Root().FirstChild(QStringLiteral("file-id")).Text();
}

QString NodeId(const TExternalDocument& document) {
  return document.Metadata().Root().FirstChild(QStringLiteral("node-id")).Text();
}

void SetFileId(TExternalDocument& document, const QString& fileId) {
  // Creates the file-id child when it is missing.
  document.Metadata().Root().GetOrAddChild(QStringLiteral("file-id")).SetText(fileId);
}

}  // namespace nodelink

// Scans the documents in list order and returns the first match.
TExternalDocument* TProjectFile::FindNodeLink(const QString& FileId) const {
  const TExternalDocumentList& list = Documents.Documents();
  for (int i = 0; i < list.Count(); ++i) {
    TExternalDocument* document = list.GetItem(i);
    if (nodelink::IsNodeLink(*document) && nodelink::FileId(*document) == FileId) return document;
  }
  return nullptr;
}

bool TProjectFile::OpenExternalDocument(const QString& FileId) {
  TExternalDocument* document = FindNodeLink(FileId);
  if (document == nullptr || !document->Exists()) return false;
  document->Open();
  return true;
}

bool TProjectFile::DeleteExternalDocument(const QString& FileId) {
  TExternalDocument* document = FindNodeLink(FileId);
  if (document == nullptr) return false;
  Documents.Remove(document);
  // Raises the version so readers still holding the old list are refused.
  DocumentsChanged();
  return true;
}

// Inserting under an existing upper-case key replaces it, so the newest spelling and client win.
void TOpenings::Add(const QString& id, const QString& client) { items_.insert(id.toUpper(), {id, client}); }

void TOpenings::Remove(const QString& id) { items_.remove(id.toUpper()); }

bool TOpenings::Contains(const QString& id) const { return !id.isEmpty() && items_.contains(id.toUpper()); }

// An unknown id yields a default TOpening whose client is empty.
QString TOpenings::ClientOf(const QString& id) const { return items_.value(id.toUpper()).client; }

QString TOpenings::Spelling(const QString& id) const {
  const auto it = items_.constFind(id.toUpper());
  return it == items_.cend() ? id : it->id;
}

QStringList TOpenings::IdsOf(const QString& client) const {
  QStringList ids;
  // QHash iteration order is unspecified, so IdsOf and Ids return ids in no set order.
  for (const TOpening& opening : items_)
    if (opening.client == client) ids.append(opening.id);
  return ids;
}

QStringList TOpenings::Ids() const {
  QStringList ids;
  for (const TOpening& opening : items_) ids.append(opening.id);
  return ids;
}

QString TProjectList::FileKey(const QString& fileName) {
  // The path is made absolute against the current directory and cleaned of ".", ".." and doubled
  // separators, without resolving links. For example, "a/../b.wf" run from "/work" gives
  // "/work/b.wf".
  return fileName.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

TProjectFile* TProjectList::FindByFileName(const QString& fileName) const {
  const QString key = FileKey(fileName);
  if (key.isEmpty()) return nullptr;
  for (const auto& record : items_)
    if (record->FileName == key) return record.get();
  return nullptr;
}

TProjectFile* TProjectList::FindById(const QString& id) const {
  // Returns the first record in insertion order that holds the id.
  for (const auto& record : items_)
    if (record->HasId(id)) return record.get();
  return nullptr;
}

QList<const TProjectFile*> TProjectList::Records() const {
  QList<const TProjectFile*> records;
  for (const auto& record : items_) records.append(record.get());
  return records;
}

TProjectFile& TProjectList::Append(std::unique_ptr<TProjectFile> record) {
  items_.push_back(std::move(record));
  return *items_.back();
}

void TProjectList::Remove(const TProjectFile* record) {
  // Destroying the unique_ptr runs the record's destructor, which unlocks its file and deletes its
  // temporary files. A pointer not in the list removes nothing.
  items_.remove_if([record](const std::unique_ptr<TProjectFile>& item) { return item.get() == record; });
}

}  // namespace jov
