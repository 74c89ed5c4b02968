#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "shared/documents/DocumentFiles.h"
#include "shared/documents/ExternalDocument.h"

namespace jov {

namespace {

// The folder's real path (links resolved), without a trailing "/"; empty when it does not exist.
QString RealFolder(const QString& folder) { return QFileInfo(folder).canonicalFilePath(); }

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

void TExternalDocumentManager::LoadFromSnapshot(const TXMLED_SnapshotType& snapshot) {
  const QString ownFolder = RealFolder(tempFolder_);
  const bool sameFolder = !ownFolder.isEmpty() && ownFolder == RealFolder(snapshot.Get_TempPath());

  // The new documents are made first, keeping every file, so that a snapshot that cannot be read
  // changes nothing and deletes nothing.
  std::vector<std::unique_ptr<TExternalDocument>> loaded;
  QSet<QString> named;
  if (snapshot.HasChildList()) {
    for (const TXMLItemType& item : snapshot.Get_Child_list().Items()) {
      // Only a temp copy in our own temp folder is taken over; any other path is ignored, so a
      // snapshot can neither touch nor later delete files elsewhere.
      QString tempFile = item.Element().FirstChild(QStringLiteral("_tempfile")).Text();
      if (!IsTempCopyPath(tempFolder_, tempFile)) tempFile.clear();
      std::unique_ptr<TExternalDocument> document = TExternalDocument::Create(tempFile, item.Element(), this);
      document->SetKeepTempFiles(true);
      if (!tempFile.isEmpty()) named.insert(tempFile);
      loaded.push_back(std::move(document));
    }
  }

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
