// Years, customer data, used files, documents attached to page nodes, document snapshots and
// template files for the clients.
#include <QFile>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/TempFileGuard.h"
#include "server/com/ClientPaths.h"
#include "server/com/WFApplicationCom.h"
#include "server/engine/BrumkorDllTalk.h"
#include "server/storage/WorkflowReadWrite.h"
#include "shared/documents/ExternalDocumentSnapshotXml.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"

namespace jov {
namespace {

// Every engine call in this file goes through this shared instance from GetInstance().
TBrumkorDllTalk& Engine() { return TBrumkorDllTalk::GetInstance(); }

// Maps a bool onto the plugin's 16-bit true and false constants, the form SetNodeLinkedFile takes
// for its embedded flag.
plugin::Bool16 Bool16(bool value) { return value ? plugin::kTrue16 : plugin::kFalse16; }

// The node-link metadata of a new attachment, its file id still empty.
XmlDocument NodeLinkMetadata() {
  // The "file-id" child is left empty here; AddFile fills it once the engine has returned the id,
  // then appends a "node-id" child.
  XmlDocument metadata;
  metadata.CreateRoot(QStringLiteral("workflow_externalDoc")).AddChild(QStringLiteral("file-id"));
  return metadata;
}

// The values the next save writes into the project file's metadata, with the one that changed
// read in place of its getter's, must fit there: a value that does not would make every save fail,
// so it is refused where it is set.
using Getter = QString (TBrumkorDllTalk::*)(const QString&);
// The lambda compares member-function pointers. The slot whose getter equals changed gets the new
// value, and every other slot is read from the engine. For example, SetCustomerSSN passes
// GetCustomerSSN, so the check sees the new SSN with the stored name, year and client id. The
// template name is always read from the engine, because no caller here passes its getter.
void CheckStorable(const QString& projectFileId, Getter changed, const QString& value) {
  const auto current = [&](Getter get) { return get == changed ? value : (Engine().*get)(projectFileId); };
  CheckWorkflowMetaData(current(&TBrumkorDllTalk::GetCustomerName), current(&TBrumkorDllTalk::GetCustomerSSN),
                        current(&TBrumkorDllTalk::GetCurrentYear), Engine().GetTemplateName(projectFileId),
                        current(&TBrumkorDllTalk::GetCustomerClientId));
}

// Marked noreturn so callers can test a null record and go straight on without an else branch.
[[noreturn]] void UnknownProject(const QString& projectFileId) {
  throw Exception(QStringLiteral("No open project has the id \"%1\".").arg(projectFileId));
}

}  // namespace

// Forwarders: the engine keeps this data.

QString TWFApplicationCom::ForwardedGetter(const QString& label, const QString& projectFileId,
                                           void (TBrumkorDllTalk::*get)(const QString&, QString&)) {
  // result starts empty and is filled only through the engine's out-parameter, which runs after
  // RequireOpening. The second lambda builds the log text from whatever result then holds.
  QString result;
  Frame(
      label, QStringLiteral("projectFileId:%1").arg(projectFileId),
      [&] {
        // The project must be open before the engine is asked for anything about it.
        RequireOpening(projectFileId);
        (Engine().*get)(projectFileId, result);
      },
      [&] { return QStringLiteral("Result:") + result; });
  return result;
}

// A plain forward: the engine writes the list into the out-parameter that ForwardedGetter returns.
QString TWFApplicationCom::GetListOfYears(const QString& projectFileId) {
  return ForwardedGetter(QStringLiteral("GetListOfYears"), projectFileId, &TBrumkorDllTalk::GetListOfYears);
}

bool TWFApplicationCom::DeleteYear(const QString& projectFileId, const QString& year) {
  // Stays false unless the engine call returns, so the log lambda reports false when the body
  // throws first.
  bool result = false;
  Frame(
      QStringLiteral("DeleteYear"), QStringLiteral("projectFileId:%1, year:%2").arg(projectFileId, year),
      [&] {
        RequireOpening(projectFileId);
        // The engine reports success as nonzero. StateChanged is sent only for a year that was
        // actually deleted.
        result = Engine().DeleteYear(projectFileId, year) != 0;
        if (result) StateChanged(projectFileId);
      },
      [&] { return QStringLiteral("Result: %1.").arg(BoolText(result)); });
  return Answer(result);
}

void TWFApplicationCom::ReplaceCurrentYear(const QString& projectFileId, const QString& replaceWithYear) {
  Frame(QStringLiteral("ReplaceCurrentYear"),
        QStringLiteral("projectFileId:%1, replaceWithYear:%2").arg(projectFileId, replaceWithYear),
        [&] {
          RequireOpening(projectFileId);
          // StateChanged follows the engine call, so it is skipped if the engine throws.
          Engine().ReplaceCurrentYear(projectFileId, replaceWithYear);
          StateChanged(projectFileId);
        },
        {});
}

void TWFApplicationCom::SetUsedFile(const QString& projectFileId, const QString& usedFile,
                                    const QString& typeOfFile) {
  Frame(
      QStringLiteral("SetUsedFile"),
      QStringLiteral("projectFileId:%1, usedFile:%2, typeOfFile:%3").arg(projectFileId, usedFile, typeOfFile),
      [&] {
        RequireOpening(projectFileId);
        // typeOfFile is passed unchanged; the same value selects the entry again in GetUsedFile.
        Engine().SetUsedFile(projectFileId, usedFile, typeOfFile);
        StateChanged(projectFileId);
      },
      {});
}

QString TWFApplicationCom::GetUsedFile(const QString& projectFileId, const QString& typeOfFile) {
  QString result;
  Frame(
      QStringLiteral("GetUsedFile"),
      QStringLiteral("projectFileId:%1, typeOfFile:%2").arg(projectFileId, typeOfFile),
      [&] {
        RequireOpening(projectFileId);
        // This getter takes a second argument, typeOfFile, so it cannot use ForwardedGetter's
        // two-argument member pointer.
        Engine().GetUsedFile(projectFileId, typeOfFile, result);
      },
      [&] { return QStringLiteral("Result:") + result; });
  return result;
}

QString TWFApplicationCom::GetXml(const QString& projectFileId, const QString& tempPath,
                                  const QString& BrowserId) {
  QString result;
  Frame(
      QStringLiteral("GetXml"),
      QStringLiteral("projectFileId:%1, tempPath:%2, BrowserId:%3").arg(projectFileId, tempPath, BrowserId),
      [&] {
        RequireOpening(projectFileId);
        // The client's path is converted first, and the HeldFiles check runs on the converted path
        // before the engine is given it as its output file.
        const QString file = ClientFilePath(tempPath);
        HeldFiles().RequireNone(file);
        // The log lambda below deliberately leaves result out, so the XML text never goes into the
        // debug log.
        Engine().GetXml(projectFileId, file, BrowserId, result);
      },
      [] { return QStringLiteral("Result: A lot of xml"); });
  return result;
}

// Forwarded like GetListOfYears; MakePage uses this value for the page's login line.
QString TWFApplicationCom::GetUserSignature(const QString& projectFileId) {
  return ForwardedGetter(QStringLiteral("GetUserSignature"), projectFileId,
                         &TBrumkorDllTalk::GetUserSignature);
}

// Forwarded through the same frame as the other getters; only the engine's out-parameter differs.
QString TWFApplicationCom::GetUserDataFileName(const QString& projectFileId) {
  return ForwardedGetter(QStringLiteral("GetUserDataFileName"), projectFileId,
                         &TBrumkorDllTalk::GetUserDataFileName);
}

void TWFApplicationCom::ChangeCustomerData(const QString& projectFileId) {
  Frame(QStringLiteral("ChangeCustomerData"), QStringLiteral("projectFileId:%1").arg(projectFileId),
        [&] {
          RequireOpening(projectFileId);
          // The engine changes the data itself, and the clients are told through StateChanged
          // afterwards.
          Engine().ChangeCustomerData(projectFileId);
          StateChanged(projectFileId);
        },
        {});
}

// Shared by the three customer setters. get tells CheckStorable which metadata slot the new value
// replaces, and set writes it. The check runs before the setter, so a value that would not fit
// never reaches the engine.
void TWFApplicationCom::SetCustomerValue(const QString& label, const QString& valueName,
                                         const QString& projectFileId, const QString& value,
                                         CustomerGetter get, CustomerSetter set) {
  Frame(label, QStringLiteral("projectFileId:%1, %2:%3").arg(projectFileId, valueName, value),
        [&] {
          RequireOpening(projectFileId);
          CheckStorable(projectFileId, get, value);
          (Engine().*set)(projectFileId, value);
          StateChanged(projectFileId);
        },
        {});
}

// The customer name slot of the metadata check is the one replaced by customerName.
void TWFApplicationCom::SetCustomerName(const QString& projectFileId, const QString& customerName) {
  SetCustomerValue(QStringLiteral("SetCustomerName"), QStringLiteral("customerName"), projectFileId,
                   customerName, &TBrumkorDllTalk::GetCustomerName, &TBrumkorDllTalk::SetCustomerName);
}

// Checked against the stored name, year and client id before the engine takes the new SSN.
void TWFApplicationCom::SetCustomerSSN(const QString& projectFileId, const QString& customerSSN) {
  SetCustomerValue(QStringLiteral("SetCustomerSSN"), QStringLiteral("customerSSN"), projectFileId,
                   customerSSN, &TBrumkorDllTalk::GetCustomerSSN, &TBrumkorDllTalk::SetCustomerSSN);
}

// Same path as the other two setters, with the client id slot replaced.
void TWFApplicationCom::SetCustomerClientId(const QString& projectFileId, const QString& customerClientId) {
  SetCustomerValue(QStringLiteral("SetCustomerClientId"), QStringLiteral("customerClientId"), projectFileId,
                   customerClientId, &TBrumkorDllTalk::GetCustomerClientId,
                   &TBrumkorDllTalk::SetCustomerClientId);
}

void TWFApplicationCom::SetNodeCommandParam(const QString& projectFileId, const QString& NodeId,
                                            const QString& Parameter) {
  Frame(QStringLiteral("SetNodeCommandParam"),
        QStringLiteral("ProjectFileId:%1, NodeId:%2, Parameter:%3").arg(projectFileId, NodeId, Parameter),
        [&] {
          RequireOpening(projectFileId);
          // NodeId and Parameter go to the engine unchanged; the project is reported changed only
          // once the call returns.
          Engine().SetNodeCommandParam(projectFileId, NodeId, Parameter);
          StateChanged(projectFileId);
        },
        {});
}

QString TWFApplicationCom::SetNodeLinkedFile(const QString& projectFileId, const QString& NodeId,
                                             const QString& fileNameAndPath, const QString& description,
                                             bool embedded) {
  // The public entry point always names a client path, so LinkNodeFile converts it with
  // ClientFilePath.
  return LinkNodeFile(projectFileId, NodeId, fileNameAndPath, LinkedName::ClientPath, description, embedded);
}

// Its frame keeps the label "SetNodeLinkedFile" for both of its callers. result receives the file
// id the engine assigns to the new link.
QString TWFApplicationCom::LinkNodeFile(const QString& projectFileId, const QString& NodeId,
                                        const QString& name, LinkedName kind, const QString& description,
                                        bool embedded) {
  QString result;
  Frame(QStringLiteral("SetNodeLinkedFile"),
        QStringLiteral("projectFileId:%1, nodeId:%2, fileNameAndPath:%3").arg(projectFileId, NodeId, name),
        [&] {
          RequireOpening(projectFileId);
          // ClientPath names are converted to the server's path, and DocumentName names go to the
          // engine as they are; the embedded flag is sent as the plugin's 16-bit bool.
          Engine().SetNodeLinkedFile(projectFileId, NodeId,
                                     kind == LinkedName::ClientPath ? ClientFilePath(name) : name,
                                     description, Bool16(embedded), result);
          StateChanged(projectFileId);
        },
        {});
  return Answer(result);
}

void TWFApplicationCom::DeleteNodeLinkedFile(const QString& projectFileId, const QString& NodeId,
                                             const QString& fileId) {
  Frame(QStringLiteral("DeleteNodeLinkedFile"),
        QStringLiteral("projectFileId:%1, nodeId:%2, fileId:%3").arg(projectFileId, NodeId, fileId),
        [&] {
          RequireOpening(projectFileId);
          // Only the engine's link is removed here; DeleteLinkedFile also removes the project's
          // external document.
          Engine().DeleteNodeLinkedFile(projectFileId, NodeId, fileId);
          StateChanged(projectFileId);
        },
        {});
}

// The year changes against the template's current definition: the engine gets the installed
// template's "Data.xml" for the change and its name back afterwards.
void TWFApplicationCom::SetCurrentYear(const QString& projectFileId, const QString& year) {
  Frame(QStringLiteral("SetCurrentYear"),
        QStringLiteral("projectfileid:%1, year:%2").arg(projectFileId, year),
        [&] {
          RequireOpening(projectFileId);
          // The year is checked against the metadata before the template is touched, so a refused
          // year leaves the template name as it was.
          CheckStorable(projectFileId, &TBrumkorDllTalk::GetCurrentYear, year);
          // The template file is located from the template name the engine holds now.
          const QString templateFile = FindTemplateFileName(Engine().GetTemplateName(projectFileId));
          QString name;
          QString dataXml;
          // ExtractTemplateData yields both the template's name, to restore later, and the path of
          // its extracted Data.xml in dataXml.
          ExtractTemplateData(templateFile, name, dataXml);
          // The extracted file is registered with KeepTempFile under this project before the
          // engine is given its path.
          KeepTempFile(projectFileId, dataXml);
          // For the duration of the year change, the engine's template is the extracted Data.xml
          // path rather than the template name.
          Engine().SetTemplate(projectFileId, dataXml);
          // The name is put back whatever happens: a temp path left as the template name would be
          // saved into the project file.
          try {
            Engine().SetCurrentYear(projectFileId, year);
          } catch (...) {
            // The restore has its own try, so a failure there is only logged, and the
            // SetCurrentYear exception is the one rethrown.
            try {
              Engine().SetTemplate(projectFileId, name);
            } catch (const std::exception& e) {
              OutputDebugString(QStringLiteral(" SetCurrentYear SetTemplate failed: ") +
                                QString::fromUtf8(e.what()));
            }
            throw;
          }
          // On success the name is restored before StateChanged. If this restore throws,
          // StateChanged is not sent.
          Engine().SetTemplate(projectFileId, name);
          StateChanged(projectFileId);
        },
        {});
}

// Unlike the framed calls, this one logs its own start and end lines.
bool TWFApplicationCom::AddFile(const TAddedFile& added, const QString& ProjectFileId,
                                const QString& NodeId) {
  const QString label = QStringLiteral("AddFile");
  OutputDebugString(label + QStringLiteral(" start ") +
                    QStringLiteral("ProjectFileId:%1, NodeId:%2").arg(ProjectFileId, NodeId));
  // handled is a copy because it turns false when the documents refuse the file.
  bool handled = added.handled;
  const QString& fileName = added.fileName;
  const QString& description = added.description;
  const bool asLink = added.asLink;
  const bool fileAdded = added.fileAdded;
  // A client that handled the request without a file for us may have attached it its own way.
  if (handled && !fileAdded) StateChanged(ProjectFileId);
  // Only the case where the client both handled the request and passed a file back creates a link
  // and a document here.
  if (handled && fileAdded) {
    // The client may have closed the project while it was asked.
    TProjectFile* record = projects_.FindById(ProjectFileId);
    if (record == nullptr) UnknownProject(ProjectFileId);
    // The engine link is made first, because its file id goes into the document's metadata. An
    // attachment not kept as a link is sent as embedded.
    XmlDocument metadata = NodeLinkMetadata();
    const QString fileId =
        Engine().SetNodeLinkedFile(ProjectFileId, NodeId, fileName, description, Bool16(!asLink));
    metadata.Root().FirstChild(QStringLiteral("file-id")).SetText(fileId);
    metadata.Root().AddChild(QStringLiteral("node-id"), NodeId);
    TExternalDocument* document = nullptr;
    // If adding the document throws, the engine link made above is removed before the exception is
    // rethrown, so the engine holds no link without a document.
    try {
      document = asLink ? record->Documents.AddLinked(fileName, QString(), &metadata, description)
                        : record->Documents.AddEmbedded(fileName, QString(), &metadata, false, description);
    } catch (...) {
      Engine().DeleteNodeLinkedFile(ProjectFileId, NodeId, fileId);
      throw;
    }
    if (document == nullptr) {
      // A file the documents refuse is not left linked in the engine, and the page is told so.
      Engine().DeleteNodeLinkedFile(ProjectFileId, NodeId, fileId);
      handled = false;
    } else {
      // Documents are marked changed and the clients told before the new document's group name is
      // taken from the engine's node.
      record->DocumentsChanged();
      StateChanged(ProjectFileId);
      document->SetGroupName(Engine().GetNodeGroupName(ProjectFileId, NodeId));
    }
  }
  // Handled is logged as 1 or 0, while the other flags use BoolText.
  OutputDebugString(label + QStringLiteral(" end ") +
                    QStringLiteral("Handled:%1, FileAdded:%2, FileName:%3, Description:%4, AsLink:%5")
                        .arg(handled ? 1 : 0)
                        .arg(BoolText(fileAdded), fileName, description, BoolText(asLink)));
  return handled;
}

// No RequireOpening check is made here: an unknown project id gives false rather than an
// exception.
bool TWFApplicationCom::OpenExternalDocument(const QString& ProjectFileId, const QString& FileId) {
  TProjectFile* record = projects_.FindById(ProjectFileId);
  return record != nullptr && record->OpenExternalDocument(FileId);
}

// Not framed. The engine link is removed and StateChanged sent before the record is looked up, so
// a missing record returns false after the engine has already dropped the link.
bool TWFApplicationCom::DeleteLinkedFile(const QString& ProjectFileId, const QString& NodeId,
                                         const QString& FileId) {
  RequireOpening(ProjectFileId);
  Engine().DeleteNodeLinkedFile(ProjectFileId, NodeId, FileId);
  StateChanged(ProjectFileId);
  TProjectFile* record = projects_.FindById(ProjectFileId);
  if (record == nullptr) return false;
  record->DeleteExternalDocument(FileId);
  return true;
}

QString TWFApplicationCom::GetExternalDocumentsSnapshot(const QString& projectFileId) {
  // Captured outside the lambda, because DocumentsRead below records the read under this caller.
  const QString caller = Caller();  // the reader
  QString result;
  UnframedOrError([&] {
    RequireOpening(projectFileId);
    TProjectFile* record = projects_.FindById(projectFileId);
    if (record == nullptr) UnknownProject(projectFileId);
    const TXMLED_SnapshotType snapshot = record->Documents.SaveToSnapshot();
    // The file is created to be kept, and an empty name means none could be made.
    const QString file = CreateTempFileName(/*keep=*/true);
    if (file.isEmpty()) RaiseNoTempFile();
    // The guard removes the file if saving the snapshot throws. Release hands back the path and
    // ends that removal.
    TempFileGuard removeOnFailure(file);
    SaveED_SnapshotFile(snapshot, file);
    result = removeOnFailure.Release();
    KeepTempFile(projectFileId, result);
    // This records that the caller has read the current list, which SetExternalDocumentsSnapshot
    // checks later through ReadCurrentDocuments.
    record->DocumentsRead(caller, projectFileId);
  });
  return Answer(result);
}

void TWFApplicationCom::SetExternalDocumentsSnapshot(const QString& projectFileId,
                                                     const QString& docFileName) {
  const QString caller = Caller();  // the reader, whose read of the list counts
  UnframedOrError([&] {
    RequireOpening(projectFileId);
    TProjectFile* record = projects_.FindById(projectFileId);
    if (record == nullptr) UnknownProject(projectFileId);
    // Read before anything changes: a snapshot that cannot be loaded leaves every link in place.
    const TXMLED_SnapshotType snapshot = LoadED_SnapshotFile(ClientFilePath(docFileName));
    // The snapshot is the whole list: made from an older one, it would drop what came since.
    if (!record->ReadCurrentDocuments(caller, projectFileId)) {
      // The refusal is kept as a message for the caller and the call returns normally, so nothing
      // has changed at this point.
      KeepMessage(caller, ResStr("SSnapshotOutdated",
                                 "The documents of the project %1 were changed after this program read "
                                 "them, by another program or on the page. Nothing was replaced: read the "
                                 "documents again and make the change there.")
                              .arg(projectFileId));
      return;
    }
    // Items the documents would refuse are gathered before the load and reported only after every
    // link has been redone.
    const QStringList refused = record->Documents.RefusedSnapshotItems(snapshot);

    QList<QPair<QString, QString>> oldLinks;  // node id, file id
    const TExternalDocumentList& documents = record->Documents.Documents();
    // The old node links are collected before LoadFromSnapshot, because the old documents are gone
    // after it.
    for (int i = 0; i < documents.Count(); ++i) {
      const TExternalDocument& document = *documents.GetItem(i);
      if (nodelink::IsNodeLink(document))
        oldLinks.append({nodelink::NodeId(document), nodelink::FileId(document)});
    }
    // The list is replaced before any link goes: a document whose copy cannot be taken (a full
    // disk, say) refuses the snapshot while everything is still as it was.
    try {
      record->Documents.LoadFromSnapshot(snapshot);
    } catch (const EExternalDocumentStorageException& e) {
      // Only a storage failure becomes a kept message. Any other exception from the load
      // propagates out of the lambda.
      KeepMessage(caller, e.Message());
      return;
    }
    record->DocumentsChanged();
    // Recorded as a fresh read, so the same caller can replace the list again without reading it
    // first.
    record->DocumentsRead(caller, projectFileId);
    StateChanged(projectFileId);

    // The old links go and the new ones come; each call keeps its own failure.
    for (const auto& [nodeId, fileId] : oldLinks) DeleteNodeLinkedFile(projectFileId, nodeId, fileId);
    // The record is found again after the DeleteNodeLinkedFile calls rather than reused; a project
    // no longer open throws here.
    record = projects_.FindById(projectFileId);
    if (record == nullptr) UnknownProject(projectFileId);
    // Only node-link documents get a new engine link, and each one is made with LinkNodeFile.
    for (int i = 0; i < record->Documents.GetCount(); ++i) {
      TExternalDocument& document = *record->Documents.GetDocument(i);
      if (!nodelink::IsNodeLink(document)) continue;
      // Only a linked file is named by a path; an embedded one travels with the project and is
      // known by its bare name, a web address by no name at all.
      const bool embedded = document.IsEmbedded();
      // A linked file passes FilePath() as a client path and is converted. An embedded one passes
      // OriginalFileName() unconverted. A document that is neither passes FilePath() unconverted.
      const QString fileId =
          LinkNodeFile(projectFileId, nodelink::NodeId(document),
                       embedded ? document.OriginalFileName() : document.FilePath(),
                       document.IsLinked() ? LinkedName::ClientPath : LinkedName::DocumentName,
                       document.Description(), embedded);
      // The engine's new file id is written back into the document's metadata, replacing the one
      // from the snapshot.
      nodelink::SetFileId(document, fileId);
    }
    // The left-out list is kept as a message even though the rest of the snapshot was applied.
    if (!refused.isEmpty())
      KeepMessage(caller,
                  ResStr("SSnapshotItemsLeftOut",
                         "These documents were left out: their temporary copies are missing or do not "
                         "lie in the temporary folder %1.\n\n%2")
                      .arg(GetTempFilePath(), refused.join(QStringLiteral("\n"))));
  });
}

// No project is involved: the template is read straight from the client's path.
QString TWFApplicationCom::LoadTemplate(const QString& templateFileName) {
  const QString caller = Caller();
  QString result;
  Frame(
      QStringLiteral("LoadTemplate"), QStringLiteral("TemplateFileName:%1").arg(templateFileName),
      [&] {
        // The template's name is not used; only the extracted path in result is returned.
        QString name;
        ExtractTemplateData(ClientFilePath(templateFileName), name, result);
        // The extracted copy's path is appended to this caller's list in templateCopies_.
        templateCopies_[caller].emplace_back(result);
      },
      [&] { return QStringLiteral("Result:") + result; });
  return Answer(result);
}

QString TWFApplicationCom::SaveTemplate(const QString& XmlFilename, const QString& OldTemplateFileName,
                                        bool SaveAs, bool IsMaster) {
  QString result;
  Frame(
      QStringLiteral("SaveTemplate"),
      QStringLiteral("XmlFilename:%1,OldTemplateFileName:%2, SaveAs:%3, IsMaster:%4")
          .arg(XmlFilename, OldTemplateFileName, BoolText(SaveAs), BoolText(IsMaster)),
      [&] {
        // The program's default dialogs are used unless a templateSaveUi_ has been set.
        TTemplateSaveUiDefault programUi;
        ITemplateSaveUi& ui = templateSaveUi_ != nullptr ? *templateSaveUi_ : programUi;
        // The old template is written over in its place.
        const QString oldTemplate = OptionalClientFilePath(OldTemplateFileName);
        // An empty old name stays empty through OptionalClientFilePath, and then no held-file
        // check is made.
        if (!oldTemplate.isEmpty()) HeldFiles().RequireNone(oldTemplate);
        const automation::NestedWait modal;  // the dialogs let clients release this object meanwhile
        // The XML file is converted from the client's path, while the old template is passed in
        // its already converted, possibly empty, form.
        result = TTemplateSaver(ui).SaveTemplate(ClientFilePath(XmlFilename), oldTemplate, SaveAs, IsMaster);
      },
      [&] { return QStringLiteral("Result:") + result; });
  return Answer(result);
}

}  // namespace jov
