// Implements shared/documents/ExternalDocument.h.
// The exchange of the documents with another program through a snapshot.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "shared/documents/DocumentFiles.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/documents/ExternalDocumentNames.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

namespace {

// The folder's real path (links resolved), without a trailing "/"; empty when it does not exist.
QString RealFolder(const QString& folder) { return QFileInfo(folder).canonicalFilePath(); }

QString TempCopyOf(const TXMLItemType& item) {
  return item.Element().FirstChild(QStringLiteral("_tempfile")).Text();
}

QString ChildText(const TXMLItemType& item, const QString& name) {
  return item.Element().FirstChild(name).Text();
}

// An embedded document whose temp copy is missing or lies in neither temp folder: it would have no
// content, and no save could hold it.
bool LacksTempCopy(const TXMLItemType& item, const QString& ownFolder, const QString& senderFolder) {
  if (!TExternalDocument::NamesEmbedded(item.Element())) return false;
  const QString tempFile = TempCopyOf(item);
  return !(IsTempCopyPath(ownFolder, tempFile) || IsTempCopyPath(senderFolder, tempFile)) ||
         !QFileInfo(tempFile).isFile();
}

// Temp copies taken in from another temp folder; their folders go again unless kept.
class CopyFolders {
 public:
  CopyFolders() = default;
  CopyFolders(const CopyFolders&) = delete;
  CopyFolders& operator=(const CopyFolders&) = delete;
  ~CopyFolders() {
    for (const QString& folder : folders_) QDir(folder).removeRecursively();
  }

  // A copy of file under its name in a new folder of tempFolder, with its date. Raises when the
  // copy cannot be made (a full disk, say), naming the document: a document taken without its
  // content would be lost at the next save.
  QString CopyIn(const QString& file, const QString& tempFolder, const QString& documentName) {
    const auto failed = [&](const QString& why) {
      return EExternalDocumentStorageException(
          ResStr("SEmbedCopyFailed",
                 "Couldn't copy the file \"%1\" into the project.\r\n\r\n(Error message:\"%2\")")
              .arg(documentName, why));
    };
    const QString folder = CreateTempCopyFolder(tempFolder);
    if (folder.isEmpty()) throw failed(QString::fromLocal8Bit(std::strerror(errno)));
    const QString copy = folder + u'/' + QFileInfo(file).fileName();
    QString why;
    if (!CopyFileOver(file, copy, /*failIfExists=*/true, &why)) {
      QDir(folder).removeRecursively();
      throw failed(why);
    }
    folders_.append(folder);
    ::chmod(QFile::encodeName(copy).constData(), 0600);
    if (const auto date = GetFileDate(file)) SetFileDate(copy, *date);
    return copy;
  }

  void Keep() { folders_.clear(); }

 private:
  QStringList folders_;
};

}  // namespace

TXMLED_SnapshotType TExternalDocumentManager::SaveToSnapshot() {
  TXMLED_SnapshotType snapshot = NewED_Snapshot();
  snapshot.Set_TempPath(tempFolder_);
  for (int i = 0; i < GetCount(); ++i) {
    TExternalDocument* document = documents_.GetItem(i);
    TXMLItemType item = snapshot.Get_Child_list().Add();
    document->WriteElements(item.Element());
    item.Set_tempfile(document->TempFileName());
    if (!document->Metadata().Root().IsNull()) {
      XmlElement(item.Element())
          .GetOrAddChild(QStringLiteral("metadata"))
          .AppendCopyOf(document->Metadata().Root());
    }
  }
  return snapshot;
}

QStringList TExternalDocumentManager::RefusedSnapshotItems(const TXMLED_SnapshotType& snapshot) const {
  QStringList refused;
  if (!snapshot.HasChildList()) return refused;
  const QString senderFolder = QDir::cleanPath(snapshot.Get_TempPath());
  for (const TXMLItemType& item : snapshot.Get_Child_list().Items()) {
    if (!LacksTempCopy(item, tempFolder_, senderFolder)) continue;
    const QString name = ChildText(item, kOriginalFileName);
    refused << (name.isEmpty() ? ChildText(item, QStringLiteral("description")) : name);
  }
  return refused;
}

void TExternalDocumentManager::LoadFromSnapshot(const TXMLED_SnapshotType& snapshot) {
  const QString ownFolder = RealFolder(tempFolder_);
  const bool sameFolder = !ownFolder.isEmpty() && ownFolder == RealFolder(snapshot.Get_TempPath());

  // The new documents are made first, keeping every file, so that a snapshot that cannot be read
  // changes nothing and deletes nothing.
  std::vector<std::unique_ptr<TExternalDocument>> loaded;
  QSet<QString> named;
  CopyFolders copies;
  const QString senderFolder = QDir::cleanPath(snapshot.Get_TempPath());
  std::optional<QSet<QString>> ownedElsewhere;  // asked once, at the first copy in our folder
  QSet<QString> taken;                          // the folders of the copies this load takes over
  if (snapshot.HasChildList()) {
    for (const TXMLItemType& item : snapshot.Get_Child_list().Items()) {
      // Only a temp copy in our own temp folder is taken over. A temp copy in the sender's temp
      // folder elsewhere is copied into ours; any other path is ignored, so a snapshot can neither
      // touch nor later delete files elsewhere.
      // An embedded document without its temp copy has no content and could never be saved.
      if (LacksTempCopy(item, tempFolder_, senderFolder)) continue;
      QString tempFile = TempCopyOf(item);
      const QString name = ChildText(item, kOriginalFileName);
      const QString documentName = name.isEmpty() ? tempFile : name;
      if (!IsTempCopyPath(tempFolder_, tempFile)) {
        tempFile = IsTempCopyPath(senderFolder, tempFile) ? copies.CopyIn(tempFile, tempFolder_, documentName)
                                                          : QString();
      } else if (QFileInfo(tempFile).isFile()) {
        // Our documents delete their copies (unless KeepFiles): a copy whose folder another list
        // deletes with its document (a project's documents handed to another project), or that an
        // earlier item took, would go from under one of the two.
        const QString folder = RealFolder(QFileInfo(tempFile).path());
        if (!keepFiles_ && !ownedElsewhere) ownedElsewhere = TempCopyFoldersOfOtherLists();
        if (!keepFiles_ && (ownedElsewhere->contains(folder) || taken.contains(folder))) {
          tempFile = copies.CopyIn(tempFile, tempFolder_, documentName);
        } else {
          taken.insert(folder);
          // The sender may end first; its mark alone would let the copy go as a leftover.
          MarkTempCopyFolder(QFileInfo(tempFile).path());
        }
      }
      std::unique_ptr<TExternalDocument> document = TExternalDocument::Create(tempFile, item.Element(), this);
      if (document->IsEmbedded() && tempFile.isEmpty()) continue;  // no copy in either folder
      document->SetKeepTempFiles(true);
      if (!tempFile.isEmpty()) named.insert(tempFile);
      loaded.push_back(std::move(document));
    }
  }
  copies.Keep();

  // Old documents leave the temp copies the snapshot names in place, and all of theirs when the
  // snapshot comes from this very temp folder.
  for (int i = 0; i < GetCount(); ++i) {
    TExternalDocument* document = documents_.GetItem(i);
    if (sameFolder || named.contains(document->TempFileName())) document->SetKeepTempFiles(true);
  }
  documents_.Clear();
  for (auto& document : loaded) {
    document->SetKeepTempFiles(keepFiles_);
    documents_.Add(std::move(document));
  }
}

}  // namespace jov
