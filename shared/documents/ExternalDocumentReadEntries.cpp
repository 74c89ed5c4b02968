// Implements shared/documents/ExternalDocument.h.
// The storage read entries of the manager and of one document, and their registration.
#include "shared/documents/ExternalDocument.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include "shared/documents/DocumentFiles.h"
#include "shared/documents/ExternalDocumentNames.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/storage/JOVStorageUnit.h"

namespace jov {

TExternalDocumentManager* TExternalDocumentManagerStorageReadEntry::FindManager(IStorageContext* context) {
  // The context is either the manager itself or a storage unit holding one; any other context
  // raises.
  if (auto* manager = dynamic_cast<TExternalDocumentManager*>(context)) return manager;
  if (auto* unit = dynamic_cast<TJOVStorageUnit*>(context))
    return unit->GetModelManager<TExternalDocumentManager>();
  throw EExternalDocumentStorageException(
      QStringLiteral("TExternalDocumentManagerStorageReadEntry: the context has no document manager."));
}

bool TExternalDocumentManagerStorageReadEntry::ReadChildren(IStorageReader& reader,
                                                            IStorageContext* context) {
  TExternalDocumentManager* manager = FindManager(context);
  // Each child is read with the manager as its context, so the document entries find it through
  // FindManager. Failures arrive as exceptions, so the result is always true.
  for (int i = 0; i < GetCount(); ++i) reader.ReadEntry(GetItem(i), manager);
  return true;
}

// A temp copy whose item was never read in belongs to no document: it goes with its folder.
TExternalDocumentStorageReadEntry::~TExternalDocumentStorageReadEntry() {
  // The whole folder goes, not only the file; StreamRead clears the name once a document owns the
  // copy, so only an unfinished read gets here.
  if (!tempFileName_.isEmpty()) ShellDelete(false, QFileInfo(tempFileName_).path());
}

void TExternalDocumentStorageReadEntry::ReadProperties(XmlElement infoNode) {
  // The info node is kept for StreamRead, which builds the document from it; the original name is
  // needed earlier, by CreateStream.
  infoNode_ = infoNode;
  originalFileName_ = infoNode.FirstChild(kOriginalFileName).Text();
}

std::unique_ptr<QIODevice> TExternalDocumentStorageReadEntry::CreateStream(int index,
                                                                           IStorageContext* context) {
  if (index != 0) return TStorageReadEntry::CreateStream(index, context);
  // Cleared first, so that if this call throws before a copy exists, the destructor has nothing to
  // delete.
  tempFileName_.clear();
  // Without a stored name, the content goes into a memory buffer, no temp copy is made, and
  // StreamRead passes an empty temp name.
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
  // Each document with a stored name gets its own folder under the manager's temp folder, so two
  // documents with the same file name do not meet.
  const QString folder = CreateTempCopyFolder(manager->TempFolder());
  if (folder.isEmpty())
    throw EExternalDocumentStorageException(
        QStringLiteral("Cannot create a temp folder in \"%1\"").arg(manager->TempFolder()));
  tempFileName_ = folder + u'/' + name;
  auto file = std::make_unique<QFile>(tempFileName_);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    const QString why = file->errorString();
    // The folder and the name are dropped before raising, so the destructor does not try again.
    ShellDelete(false, folder);
    tempFileName_.clear();
    throw EExternalDocumentStorageException(QStringLiteral("Cannot create \"%1\": %2").arg(name, why));
  }
  // Only the owner may read or write the copy.
  file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return file;
}

void TExternalDocumentStorageReadEntry::StreamRead(std::unique_ptr<QIODevice>& stream, int index,
                                                   IStorageContext* context) {
  if (index == 0) {
    // The file is closed before the document is created from it, so its content is complete.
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
  // Each registration is checked first, so calling this more than once registers nothing twice.
  if (managers.FindCreator(managerClass) == nullptr)
    managers.RegisterModelManager(managerClass, std::make_shared<TExternalDocumentManagerCreator>());
  TStorageEntryFactory& entries = TStorageEntryFactory::GetInstance();
  if (!entries.IsRegistered(kManagerEntryType))
    entries.RegisterEntry(kManagerEntryType, StorageEntryClass<TExternalDocumentManagerStorageReadEntry>());
  if (!entries.IsRegistered(kDocumentEntryType))
    entries.RegisterEntry(kDocumentEntryType, StorageEntryClass<TExternalDocumentStorageReadEntry>());
}

void UnregisterExternalDocumentEntries() {
  // Unregistering runs whether or not the entries were registered.
  TStorageEntryFactory::GetInstance().UnregisterEntry(kManagerEntryType);
  TStorageEntryFactory::GetInstance().UnregisterEntry(kDocumentEntryType);
  TJOVModelManagerFactory::GetInstance().UnregisterModelManager(
      TJOVModelManagerClass(typeid(TExternalDocumentManager)));
}

}  // namespace jov
