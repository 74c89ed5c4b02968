// Open projects: the records that tie project files to the engine's project file ids.
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <optional>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/ReplacementFile.h"
#include "platform/files/TempFileGuard.h"
#include "server/com/ClientPaths.h"
#include "server/com/WFApplicationCom.h"
#include "server/contract/QuillonContract.h"
#include "server/engine/BrumkorDllTalk.h"
#include "server/storage/FileReplace.h"
#include "server/storage/StorageManager.h"
#include "server/storage/WorkflowReadWrite.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/FileShare.h"
#include "shared/storage/LockedFiles.h"
#include "shared/storage/ReadLimits.h"
#include "shared/templates/TemplateFile.h"
#include "shared/templates/TemplateManager.h"

namespace jov {
namespace {

const QString kNullProjectId = QStringLiteral("00000000-0000-0000-0000-000000000000");

TBrumkorDllTalk& Engine() { return TBrumkorDllTalk::GetInstance(); }

// A project file that another application object or another program holds open is refused: each
// holder's saves would replace the other's changes.
void RequireNotHeldElsewhere(const QString& key) {
  if (QFileInfo::exists(key) && !CanOpenFile(key, FileAccess::Read, FileShare::Exclusive))
    RaiseStorageFileLocked(key);
}

}  // namespace

QList<const TWFApplicationCom*> TWFApplicationCom::ServerObjects() const {
  QList<const TWFApplicationCom*> objects{this};
  if (server_ == nullptr) return objects;
  for (const QString& path : server_->Objects().ActivePaths(quillon::kApplicationProgId)) {
    const auto* other = qobject_cast<const TWFApplicationCom*>(server_->Objects().Find(path));
    if (other != nullptr && other != this) objects.append(other);
  }
  return objects;
}

TWFApplicationCom::TOpenRecord TWFApplicationCom::FindOpenRecord(const QString& projectFileName) const {
  // Only full paths are looked up: a relative name would be taken in the server's own folder.
  if (!QFileInfo(projectFileName).isAbsolute()) return {};
  for (const TWFApplicationCom* app : ServerObjects()) {
    TProjectFile* record = app->projects_.FindByFileName(projectFileName);
    if (record != nullptr && record->LockCount() > 0) return {record, app == this};
  }
  return {};
}

ProtectedFiles TWFApplicationCom::HeldFiles() const {
  ProtectedFiles files(seenFiles_);
  for (const TWFApplicationCom* app : ServerObjects()) {
    for (const TProjectFile* record : app->projects_.Records()) {
      files.AddProjectFile(record->FileName);
      files.AddWorkingFile(record->DataFileName);
      for (const QString& file : record->TempFiles()) files.AddWorkingFile(file);
      // An embedded document's copy goes back into the project at its next save.
      for (int i = 0; i < record->Documents.GetCount(); ++i)
        files.AddWorkingFile(record->Documents.GetDocument(i)->TempFileName());
    }
    for (const QString& file : app->tempFiles_) files.AddWorkingFile(file);
    for (const QSet<QString>& pages : app->pageFiles_)
      for (const QString& file : pages) files.AddWorkingFile(file);
    for (const auto& [client, copies] : app->templateCopies_)
      for (const TempFileGuard& copy : copies) files.AddWorkingFile(copy.Path());
  }
  return files;
}

namespace {

// The installed template of that name, searched as the template folders give them.
std::unique_ptr<TTemplateMetadata> FindInstalledTemplate(const QString& Name, TemplateMetadataCache& cache) {
  const QString folders = TJovCommonSettings::GetInstance().ReadString(
      QStringLiteral("Paths"), QStringLiteral("WorkflowTemplateFiles"), QString());
  if (folders.isEmpty()) return nullptr;
  std::unique_ptr<TTemplateMetadata> metadata;
  if (!TTemplateManager::FindTemplate(folders, QStringLiteral("*.wft"), QStringLiteral("WorkflowTemplate"),
                                      Name, TTemplateKind::Single, metadata, &cache))
    return nullptr;
  return metadata;
}

}  // namespace

QString TWFApplicationCom::FindTemplateFileName(const QString& Name) {
  const auto metadata = FindInstalledTemplate(Name, templates_);
  return metadata ? metadata->FileName : QString();
}

QString TWFApplicationCom::FindTemplateDescription(const QString& Name) {
  const auto metadata = FindInstalledTemplate(Name, templates_);
  return metadata ? metadata->Description : QString();
}

void TWFApplicationCom::RaiseNoTempFile() {
  throw Exception(ResStr("SNoTempFile", "No temporary file could be made in %1.").arg(GetTempFilePath()));
}

void TWFApplicationCom::ExtractTemplateData(const QString& TemplateFileName, QString& Name,
                                            QString& DataFile) {
  const QString file = CreateProcessTempFileName();
  if (file.isEmpty()) RaiseNoTempFile();
  TempFileGuard removeOnFailure(file);
  TTemplateFile templateFile(TemplateFileName, TTemplateFileMode::tfmRead);
  templateFile.ExtractToFile(QStringLiteral("Data.xml"), file);
  Name = templateFile.Metadata().Name;
  DataFile = removeOnFailure.Release();
}

QString TWFApplicationCom::OpenProject(const QString& projectFileName, const QString& templateFileName,
                                       const QString& year, const QString& signature, QString& yearOut) {
  QString result;
  yearOut = year;
  Frame(
      QStringLiteral("Openproject"),
      QStringLiteral("projectFileName:%1, templateFileName:%2, year:%3, signature:%4")
          .arg(projectFileName, templateFileName, year, signature),
      [&] {
        const QString projectFile = ClientFilePath(projectFileName);
        TProjectFile* record = projects_.FindByFileName(projectFile);
        TProjectFile* created = nullptr;
        if (record == nullptr) {
          RequireNotHeldElsewhere(TProjectList::FileKey(projectFile));
          auto made = std::make_unique<TProjectFile>(TProjectList::FileKey(projectFile));
          ReadWorkflowFile(made->FileName, made->DataFileName, &made->Documents);
          record = created = &projects_.Append(std::move(made));
        }
        try {
          QString templateFile = OptionalClientFilePath(templateFileName);
          if (templateFile.isEmpty()) {
            const QString templateName = ReadWorkflowTemplate(record->FileName);
            if (!templateName.isEmpty()) templateFile = FindTemplateFileName(templateName);
          }
          QString name;
          QString dataXml;
          ExtractTemplateData(templateFile, name, dataXml);
          const TempFileGuard removeDataXml(dataXml);  // on every path, once the engine has read it
          if (yearOut.isEmpty()) yearOut = ReadWorkflowFinancialYear(record->FileName);
          Engine().OpenProject(record->DataFileName, dataXml, yearOut, signature, result);
          if (result == kNullProjectId) {
            // Not handed back beside the error: a caller must not take it for a project.
            result.clear();
            throw Exception(ResStr("SErrorOpenProject",
                                   "Error open project. Datafile:%1, ProjectFile:%2, Year:%3, Signature:%4.")
                                .arg(record->DataFileName, dataXml, yearOut, signature));
          }
          Engine().SetTemplate(result, name);
          AddOpening(result, record);
        } catch (...) {
          // A failed open leaves no new record with its temporary user data behind.
          if (created != nullptr) projects_.Remove(created);
          throw;
        }
      },
      [&] { return QStringLiteral("Result:%1, year:%2").arg(result, yearOut); });
  return Answer(result, yearOut);
}

QString TWFApplicationCom::NewProject(const QString& templateFileName, const QString& year,
                                      const QString& signature, const QString& SSN) {
  QString result;
  Frame(
      QStringLiteral("NewProject"),
      QStringLiteral("templateFileName:%1, year:%2, signature:%3, SSN:%4")
          .arg(templateFileName, year, signature, SSN),
      [&] {
        // Refused before anything is made: the project could never be saved.
        CheckWorkflowMetaData(QString(), SSN, year, QString(), QString());
        QString name;
        QString dataXml;
        ExtractTemplateData(ClientFilePath(templateFileName), name, dataXml);
        const TempFileGuard removeDataXml(dataXml);
        Engine().NewProject(dataXml, year, signature, SSN, result);
        // A record without a file: the project's documents wait there until its first save takes
        // them along, and every call finds the new id as it finds any other.
        TProjectFile& record = projects_.Append(std::make_unique<TProjectFile>(QString()));
        const auto removeUnused = qScopeGuard([&] {
          if (record.Ids().isEmpty()) projects_.Remove(&record);
        });
        AddOpening(result, &record);
        Engine().SetTemplate(result, name);
      },
      [&] { return QStringLiteral("Result:") + result; });
  return Answer(result);
}

bool TWFApplicationCom::SaveDataToFile(const QString& projectFileId, const QString& userDataFileName) {
  bool result = false;
  Frame(
      QStringLiteral("SaveDataToFile"),
      QStringLiteral("projectFileId:%1, userDataFileName:%2").arg(projectFileId, userDataFileName),
      [&] {
        // Before anything is held: a closed id would leave a locked record nobody closes.
        RequireOpening(projectFileId);
        const QString key = TProjectList::FileKey(ClientFilePath(userDataFileName));
        TProjectFile* record = projects_.FindByFileName(key);
        if (record == nullptr || !record->HasId(projectFileId)) {
          // Saved under another name, the opening moves to that file and leaves its own, lock and
          // all: only its opener may do that, as with close and load.
          if (!OpenedByCaller(projectFileId))
            throw Exception(ResStr("SSaveAsOthersProject",
                                   "The project %1 was opened by another program: only that program "
                                   "saves it under another name.")
                                .arg(projectFileId));
          // Its state would stay the other openings': their changes would go into the new file,
          // and the new file's into theirs.
          if (StateShared(projectFileId))
            throw Exception(
                ResStr("SSaveAsShared",
                       "The project %1 cannot be saved as another file: other programs have it open "
                       "as well. Save it as its own file, or open the new file as a project of its own.")
                    .arg(projectFileId));
          // Another opening's project file or one of the server's own files, by whatever name.
          HeldFiles().RequireNone(key);
        }
        TProjectFile* created = nullptr;
        if (record == nullptr) {
          RequireNotHeldElsewhere(key);
          auto made = std::make_unique<TProjectFile>(key);
          if (QFileInfo::exists(key)) {
            // Read only to be sure that a project file is replaced: its documents are not the
            // opening's, which take their place.
            TExternalDocumentManager replaced(/*keepFiles=*/false);
            ReadWorkflowFile(key, made->DataFileName, &replaced);
            made->IncLockCount();
          } else {
            made->DataFileName = CreateProcessTempFileName();
          }
          record = created = &projects_.Append(std::move(made));
        }
        try {
          result = SaveOpening(projectFileId, key, created != nullptr);
        } catch (...) {
          // A record made for this save holds no opening when the save failed: it goes, with its lock.
          if (created != nullptr && projects_.FindByFileName(key) == created && created->Ids().isEmpty())
            projects_.Remove(created);
          throw;
        }
      },
      [&] { return QStringLiteral("Result: %1.").arg(BoolText(result)); });
  return Answer(result);
}

bool TWFApplicationCom::SaveOpening(const QString& projectFileId, const QString& key, bool created) {
  const QString name = GetCustomerName(projectFileId);
  const QString ssn = GetCustomerSSN(projectFileId);
  const QString financialYear = GetCurrentYear(projectFileId);
  const QString templateName = GetTemplateName(projectFileId);
  const QString clientId = GetCustomerClientId(projectFileId);
  if (ssn.isEmpty() || financialYear.isEmpty() || templateName.isEmpty())
    throw Exception(
        ResStr("SErrorSavingProcessFile", "Error saving process file. Invalid data \"%1\", \"%2\", \"%3\".")
            .arg(ssn, financialYear, templateName));

  // The calls above may have let other calls in: the record and the opening are looked up again.
  RequireOpening(projectFileId);
  TProjectFile* record = projects_.FindByFileName(key);
  if (record == nullptr)
    throw Exception(QStringLiteral("The project file %1 was closed meanwhile.").arg(key));
  // The opening's documents are written, also under another name: those of the file it is saved
  // as, if any, are never taken.
  TProjectFile* before = projects_.FindById(projectFileId);
  TExternalDocumentManager& documents = before != nullptr ? before->Documents : record->Documents;
  const bool saved = Engine().SaveDataToFile(projectFileId, record->DataFileName) != 0;

  // An open file is unlocked so that it can be replaced, and locked again whether or not the
  // write worked; a file not locked yet is locked once written.
  const bool wasLocked = record->LockCount() > 0;
  if (wasLocked) {
    // A file-sync tool may have renamed another file over the open project: that one stays,
    // also at every later save, as the project's own file is no longer held.
    const TLockedFile* lock = TLockedFileList::GetInstance().Find(key);
    const std::optional<FileIdentity> opened = lock != nullptr ? lock->Identity() : std::nullopt;
    if (!opened) RaiseFileReplacedMeanwhile(key);
    CheckStillTheOpenedFile(key, opened);
    UnlockStorageFile(key);
  }
  const auto lockAfterWrite = [&] {
    if (wasLocked)
      LockStorageFile(key);
    else
      record->IncLockCount();
  };
  try {
    WriteWorkflowFile(key, record->DataFileName, name, ssn, financialYear, templateName, clientId,
                      &documents);
  } catch (const EFileReplacedMeanwhile&) {
    throw;  // the file there now is another program's: it is not locked as the project's
  } catch (...) {
    try {
      lockAfterWrite();
    } catch (const std::exception&) {
      // The failed write is what the client needs to hear of.
    }
    throw;
  }
  lockAfterWrite();

  // Once written there, the opening is this file's: it leaves the file it was of before, and its
  // close ends its own lock on this one.
  if (record->HasId(projectFileId)) return saved;
  record->AddId(projectFileId, openings_.ClientOf(projectFileId));
  if (!created) record->IncLockCount();
  if (before != nullptr) {
    // The documents go with the opening; the record it leaves held it alone, as a state that
    // others share is not saved under another name.
    const QStringList readers = before->CurrentReaders(projectFileId);
    before->RemoveId(projectFileId);
    before->DecLockCount();
    if (before->Ids().isEmpty()) {
      record->Documents.TakeDocumentsOf(before->Documents);
      record->DocumentsChanged();
      for (const QString& reader : readers) record->DocumentsRead(reader, projectFileId);
    }
    if (before->LockCount() == 0) projects_.Remove(before);
  }
  return saved;
}

int TWFApplicationCom::CloseProject(const QString& projectFileId) {
  int result = -1;
  Frame(
      QStringLiteral("CloseProject"), QStringLiteral("projectFileId:%1").arg(projectFileId),
      [&] {
        // An id is one opening: a second close must not end another opening's lock.
        RequireOpening(projectFileId);
        // A program that was handed the id (in a command, say) must not end the opener's work.
        if (!OpenedByCaller(projectFileId))
          throw Exception(ResStr("SCloseOthersProject",
                                 "The project %1 was opened by another program: only that program closes it.")
                              .arg(projectFileId));
        EndOpening(projectFileId);
        result = Engine().CloseProject(projectFileId);
      },
      [&] { return QStringLiteral("Result: %1.").arg(result); });
  return Answer(result);
}

void TWFApplicationCom::AddOpening(QString& projectFileId, TProjectFile* record) {
  const QString client = automation::ServingCall::Client();
  bool locked = false;
  try {
    if (record != nullptr) {
      record->IncLockCount();  // raises when the file cannot be locked: no opening then
      locked = true;
      record->AddId(projectFileId, client);
    }
    openings_.Add(projectFileId, client);
    // Its openings end when it leaves the bus without closing them.
    if (server_ != nullptr) server_->WatchClient(client);
  } catch (...) {
    // An id that is no opening holds nothing: what was taken for it goes, the engine's id too, and
    // no id is answered. The first failure is the one the caller hears of.
    openings_.Remove(projectFileId);
    if (record != nullptr) {
      record->RemoveId(projectFileId);
      if (locked) {
        try {
          record->DecLockCount();
        } catch (const std::exception& e) {
          OutputDebugString(QStringLiteral(" AddOpening unlock failed: ") + QString::fromUtf8(e.what()));
        }
      }
    }
    try {
      Engine().CloseProject(projectFileId);
    } catch (const std::exception& e) {
      OutputDebugString(QStringLiteral(" AddOpening CloseProject failed: ") + QString::fromUtf8(e.what()));
    }
    projectFileId.clear();
    throw;
  }
}

void TWFApplicationCom::RequireOpening(const QString& projectFileId) const {
  if (!openings_.Contains(projectFileId))
    throw Exception(ResStr("SProjectNotOpen",
                           "The project file id \"%1\" is not open: it was closed or never given here.")
                        .arg(projectFileId));
}

bool TWFApplicationCom::OpenedByCaller(const QString& projectFileId) const {
  // The server itself (its tray form, its page objects' calls) acts for every opening.
  const QString caller = automation::ServingCall::Client();
  return caller.isEmpty() || openings_.ClientOf(projectFileId) == caller;
}

void TWFApplicationCom::EndOpening(const QString& projectFileId) {
  openings_.Remove(projectFileId);
  TProjectFile* record = projects_.FindById(projectFileId);
  if (record == nullptr) return;
  record->RemoveId(projectFileId);
  const auto removeUnused = qScopeGuard([&] {
    if (record->LockCount() == 0) projects_.Remove(record);
  });
  record->DecLockCount();
}

void TWFApplicationCom::ForgetClient(const QString& client) {
  kept_.remove(client);
  keptCount_.remove(client);
  for (const QString& file : pageFiles_.take(client)) QFile::remove(file);
  templateCopies_.erase(client);
  // A program that died never closes what it opened.
  for (const QString& id : openings_.IdsOf(client)) {
    OutputDebugString(QStringLiteral("CloseProject of a client that left: ") + id);
    try {
      EndOpening(id);
      Engine().CloseProject(id);
    } catch (const std::exception& e) {
      OutputDebugString(QStringLiteral(" CloseProject failed: ") + QString::fromUtf8(e.what()));
    }
  }
}

bool TWFApplicationCom::StateShared(const QString& projectFileId) const {
  // Openings of one project file share its state, whatever the engine says.
  const TProjectFile* record = projects_.FindById(projectFileId);
  if (record != nullptr && record->Ids().size() > 1) return true;
  // The engine keeps one state per user data file: openings that report the same one share it.
  // Its failure raises: what cannot be told is not answered as unshared.
  const QString dataFile = Engine().GetUserDataFileName(projectFileId);
  // A state without a data file was never saved or opened from a file: nothing can have joined
  // it. One of a project file with a record is not told apart from others, so it counts as shared.
  if (dataFile.isEmpty()) return record != nullptr && !record->FileName.isEmpty();
  const auto sharedIn = [&](const TWFApplicationCom& app) {
    const QStringList ids = app.openings_.Ids();
    return std::any_of(ids.begin(), ids.end(), [&](const QString& id) {
      if (id.compare(projectFileId, Qt::CaseInsensitive) == 0) return false;
      try {
        return Engine().GetUserDataFileName(id) == dataFile;
      } catch (const std::exception&) {
        return true;  // an opening the engine does not answer for may share it
      }
    });
  };
  const QList<const TWFApplicationCom*> objects = ServerObjects();
  return std::any_of(objects.begin(), objects.end(),
                     [&](const TWFApplicationCom* app) { return sharedIn(*app); });
}

int TWFApplicationCom::LoadFile(const QString& projectFileId, const QString& userDataFileName,
                                const QString& year) {
  int result = -1;  // a refusal is no load
  Frame(
      QStringLiteral("LoadFile"),
      QStringLiteral("projectfileid:%1, userdatafilename:%2, year:%3")
          .arg(projectFileId, userDataFileName, year),
      [&] {
        RequireOpening(projectFileId);
        // The other openings' data would change under them, and their next save would write it; so
        // would the opener's when another program loads into its id.
        if (!OpenedByCaller(projectFileId) || StateShared(projectFileId))
          throw Exception(ResStr("SLoadFileShared",
                                 "Another file cannot be loaded into the project %1: other programs have it "
                                 "open as well. Open the file as a project of its own.")
                              .arg(projectFileId));
        const QString file = ClientFilePath(userDataFileName);
        // The engine reads a named file whole, on the thread that serves every client: it reads a
        // copy of what one bounded read took, never the client's file, whatever its size says.
        const QString copy = CreateProcessTempFileName();
        if (copy.isEmpty()) RaiseNoTempFile();
        const TempFileGuard removeCopy(copy);
        ReplacementFile out(copy);
        out.SetSync(ReplacementFile::Sync::None);
        out.Write(ReadXmlItem(file));
        out.Commit();
        result = Engine().LoadFile(projectFileId, copy, year);
        if (result == 0) StateChanged(projectFileId);
      },
      [&] { return QStringLiteral("Result:%1").arg(result); });
  return Answer(result);
}

QString TWFApplicationCom::HookOntoProject(const QString& projectFileName) {
  QString result;
  Frame(
      QStringLiteral("HookOntoProject"), QStringLiteral("projectFileName:%1").arg(projectFileName),
      [&] {
        // A relative name is refused like everywhere else, not answered as no project.
        const QString file = ClientFilePath(projectFileName);
        // The engine knows an open project file by its temporary user data.
        const TOpenRecord open = FindOpenRecord(file);
        // Only a project file an opening holds is joined: any other file the engine knows (the
        // temporary user data above all) would give an opening no lock and no file of its own.
        if (open.record == nullptr)
          throw Exception(ResStr("SHookNotOpen",
                                 "The file %1 is no project file open here: only an open project can be "
                                 "joined.")
                              .arg(file));
        // Another object's project would be saved by its holder only.
        if (!open.own) RaiseStorageFileLocked(open.record->FileName);
        Engine().HookOntoProject(open.record->DataFileName, result);
        if (result.isEmpty()) return;
        // The hooked id is an opening of its own: its close leaves the other openings' lock.
        AddOpening(result, open.record);
      },
      [&] { return QStringLiteral("Result:") + result; });
  return Answer(result);
}

bool TWFApplicationCom::IsProjectOpen(const QString& projectFileName, const QString& year) {
  bool result = false;
  Frame(
      QStringLiteral("IsProjectOpen"),
      QStringLiteral("projectFileName:%1, year:%2").arg(projectFileName, year),
      [&] {
        const QString file = ClientFilePath(projectFileName);
        // A file no opening holds is no open project, whatever working file of the engine it is.
        const TOpenRecord open = FindOpenRecord(file);
        result = open.record != nullptr && Engine().IsProjectOpen(open.record->DataFileName, year) != 0;
      },
      [&] { return QStringLiteral("Result:") + BoolText(result); });
  return result;
}

// The project data that saving reads through the interface.
QString TWFApplicationCom::GetCurrentYear(const QString& projectFileId) {
  QString result;
  Frame(
      QStringLiteral("GetCurrentYear"), QStringLiteral("projectfileid:%1").arg(projectFileId),
      [&] {
        RequireOpening(projectFileId);
        Engine().GetCurrentYear(projectFileId, result);
      },
      [&] { return QStringLiteral("Result:") + result; });
  return result;
}

QString TWFApplicationCom::GetCustomerName(const QString& projectFileId) {
  return ForwardedGetter(QStringLiteral("GetCustomerName"), projectFileId, &TBrumkorDllTalk::GetCustomerName);
}

QString TWFApplicationCom::GetCustomerSSN(const QString& projectFileId) {
  return ForwardedGetter(QStringLiteral("GetCustomerSSN"), projectFileId, &TBrumkorDllTalk::GetCustomerSSN);
}

QString TWFApplicationCom::GetTemplateName(const QString& projectFileId) {
  return ForwardedGetter(QStringLiteral("GetTemplateName"), projectFileId, &TBrumkorDllTalk::GetTemplateName);
}

QString TWFApplicationCom::GetCustomerClientId(const QString& projectFileId) {
  return ForwardedGetter(QStringLiteral("GetCustomerClientId"), projectFileId,
                         &TBrumkorDllTalk::GetCustomerClientId);
}

}  // namespace jov
