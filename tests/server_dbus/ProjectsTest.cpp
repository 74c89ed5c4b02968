/*
 * Tests how a server, run in this process and reached over the bus, opens, saves, locks and closes
 * workflow project files for one or more client programs. ProjectsTest starts the server, points
 * its template setting at a fresh folder holding one template, and wraps the bus calls in helpers
 * that return an empty id or false when a call fails, leaving the reason in LastException. Each
 * open project file has one record holding the file's lock, shared by every id opened on it, and
 * the tests check it by lock count, by WritableElsewhere and by the server's temp folder against a
 * baseline. SharedProjectTest adds a second client on the same application object and a sink that
 * collects the ids of every OnRefresh the desktop receives. One test starts this binary again in a
 * child process, which runs ProjectFileProbe against a file the parent holds.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <atomic>
#include <functional>
#include <thread>

#include "platform/debuglog/DebugLog.h"
#include "platform/registry/Registry.h"
#include "server/com/ServerStartup.h"
#include "server/com/WFApplicationCom.h"
#include "server/engine/BrumkorDllTalk.h"
#include "server/storage/WorkflowReadWrite.h"
#include "shared/documents/DocumentFiles.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/documents/ExternalDocumentSnapshotXml.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/FileShare.h"
#include "shared/storage/JOVStorageUnit.h"
#include "shared/storage/LockedFiles.h"
#include "shared/templates/TemplateFile.h"
#include "standins/sibling/SiblingSink.h"
#include "tests/server_dbus/BusTestSupport.h"
#include "tests/support/StandInEngine.h"
#include "tests/support/StoredZipItems.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using bustest::BusClient;

// Financial years in the form the server takes and returns: first day, a hyphen, last day. kYear
// is the year of every project made here; kYear2 and kYear3 are the years the refresh test adds,
// renames and deletes.
const QString kYear = "2023-01-01-2023-12-31";
const QString kYear2 = "2024-01-01-2024-12-31";
const QString kYear3 = "2025-01-01-2025-12-31";
const QString kNullId = "00000000-0000-0000-0000-000000000000";

// Smallest workflow the tests need: one headline, one panel and one check box with the id c1.
// BrowserClick commands, linked files and document links all name that step.
const char kDefinition[] =
    R"(<workflow name="Bokslut"><headline id="h1" title="H"><panel id="p1" type="1" title="P">
  <checkbox id="c1" text="C"/></panel></headline></workflow>)";

// True when another opener could take the file for writing (no lock of ours on it).
bool WritableElsewhere(const QString& file) {
  // A missing or unreadable file gives false, so callers that may name a missing file also test
  // that it does not exist.
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A descriptor opened here has its own open file description, and flock locks belong to
  // descriptions, so this conflicts with the server's lock even though the server runs in the same
  // process.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  // The probe's own lock, if it got one, went with close() on the previous line, so the check
  // leaves the file as it found it.
  return free;
}

// A client with the stand-in engine behind the server and one workflow template, "Bokslut", in the
// common template folder.
class ProjectsTest : public ::testing::Test {
 protected:
  // The server must run before Factory can create the application object whose path every helper
  // uses. tempBefore is taken last, so it is the baseline that later checks on leftover temp files
  // compare against.
  void SetUp() override {
    server = bustest::StartServer();
    path = client.Factory("CreateObject");

    templates = test::MakeTempFolder("templates");
    TRegistry user;
    // The test stops here if the key cannot be opened, because without this value the server would
    // look for templates somewhere else and not find "Bokslut".
    ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
    user.WriteString("WorkflowTemplateFiles", templates);
    templateFile = MakeTemplate("Bokslut");
    folder = test::MakeTempFolder("projects");
    tempBefore = TempFiles();
  }
  // The server goes first, which releases its locks and temp data. The key deleted here is the
  // parent of the Paths key set in SetUp and of the Limits key that one test writes.
  void TearDown() override {
    server.reset();
    TRegistry user;
    user.DeleteKey("\\Software\\Tessdal Lexfors\\Common settings");
  }

  // Writes the definition to Data.xml in a fresh temp folder, then packs it with its metadata into
  // <templates>/<name>.wft. The default content is kDefinition; the item-limit test passes a
  // larger one.
  QString MakeTemplate(const QString& name, const QByteArray& content = kDefinition) {
    const QString definition = test::WriteFile(test::MakeTempFolder("definition") + "/Data.xml", content);
    const QString file = templates + "/" + name + ".wft";
    TTemplateFile writer(file, TTemplateFileMode::tfmWrite);
    writer.Metadata().Name = name;
    writer.Metadata().Description = name;
    writer.Metadata().TemplateType = "WorkflowTemplate";
    writer.AddFileFromDisk("Data.xml", definition);
    writer.WriteMetadata();
    writer.Finish();
    return file;
  }
  // Only names are listed, not paths or sizes, so equality with a baseline shows that nothing was
  // added to or removed from the server's temp folder.
  static QStringList TempFiles() {
    return QDir(GetTempFilePath()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  }
  TWFApplicationCom& App() {
    // Gives the tests the application object inside this process, so they can read its records and
    // openings next to the bus replies.
    return *qobject_cast<TWFApplicationCom*>(server->Automation().Objects().Find(path));
  }
  // Null when no opening holds the file, which is how the tests see that a record was dropped or
  // never made.
  const TProjectFile* Record(const QString& file) { return App().Projects().FindByFileName(file); }

  QString NewProject(const QString& ssn = "556000-0001") {
    // Arguments are template, year, signature and SSN. QList::value(0) gives an empty QVariant
    // when the reply is empty, so a failed call yields "" and the tests check for a 36-character
    // id.
    return client.Call(path, "NewProject", {templateFile, kYear, "AB", ssn}).value(0).toString();
  }
  bool Save(const QString& id, const QString& file) {
    return client.Call(path, "SaveDataToFile", {id, file}).value(0).toBool();
  }
  // The id and the year returned.
  std::pair<QString, QString> Open(const QString& file, const QString& year = "", const QString& tmpl = "") {
    // The server's argument order is file, template, year, signature, which differs from this
    // helper's own parameter order. An empty year lets the file decide the year.
    const auto reply = client.Call(path, "OpenProject", {file, tmpl, year, "AB"});
    return {reply.value(0).toString(), reply.value(1).toString()};
  }
  // 0 means closed; the tests expect -1 for an id the caller may not close or that is no longer
  // open.
  int Close(const QString& id) { return client.Call(path, "CloseProject", {id}).value(0).toInt(); }
  // The project's documents as a program reads them: the name of a snapshot file.
  QString ReadDocuments(BusClient& reader, const QString& id) {
    // The reader is a parameter because the server records which program read the list; a later
    // snapshot from a program that read an older list is refused.
    return reader.Call(path, "GetExternalDocumentsSnapshot", {id}).value(0).toString();
  }
  // Adds a document to the snapshot file, tied to the step c1 as the page ties them: a link to the
  // file, or an embedded copy of it.
  static void AddDocument(const QString& snapshot, const QString& file, const QString& description,
                          bool embedded = false) {
    // keepFiles is true, so loading and saving the list here does not remove the temp copies the
    // snapshot names. The link element leaves file-id empty and ties the document to c1.
    TExternalDocumentManager documents(/*keepFiles=*/true);
    documents.LoadFromSnapshot(LoadED_SnapshotFile(snapshot));
    XmlDocument link;
    XmlElement root = link.CreateRoot("workflow_externalDoc");
    root.AddChild("file-id");
    root.AddChild("node-id", "c1");
    const TExternalDocument* added = embedded ? documents.AddEmbedded(file, "", &link, false, description)
                                              : documents.AddLinked(file, "", &link, description);
    // A fatal assertion in a helper returns from the helper only; the test goes on, and its next
    // checks on the documents fail instead.
    ASSERT_NE(added, nullptr);
    SaveED_SnapshotFile(documents.SaveToSnapshot(), snapshot);
  }
  // A null record gives an empty list because the loop condition tests for null before every
  // index.
  static QStringList Descriptions(const TProjectFile* record) {
    QStringList seen;
    for (int i = 0; record != nullptr && i < record->Documents.GetCount(); ++i)
      seen << record->Documents.GetDocument(i)->Description();
    return seen;
  }
  // A project file written by the server and closed again.
  QString SavedProject(const QString& name) {
    // EXPECT is used rather than ASSERT because gtest's fatal assertions need a void function. The
    // project is closed before returning, so the returned file is saved but not locked.
    const QString file = folder + "/" + name;
    const QString id = NewProject();
    EXPECT_TRUE(Save(id, file));
    EXPECT_EQ(Close(id), 0);
    return file;
  }

  // Declared before server, so it is built before the server member and destroyed after it.
  test::ScopedStandInEngine engine;
  std::unique_ptr<TQuillonServer> server;
  // The "desktop" program: it opens the projects whose pages receive the refreshes.
  BusClient client{"desktop"};
  // path is the application object's bus path from CreateObject; folder holds the project files a
  // test writes.
  QString path, templates, templateFile, folder;
  // Some tests take the baseline again after making files of their own, so only what the calls
  // under test leave behind is counted.
  QStringList tempBefore;
};

TEST_F(ProjectsTest, NewProjectSavedToANewPathIsLockedUntilClosed) {
  const QString id = NewProject();
  // 36 characters is a GUID in text form with its hyphens; on failure the server's last exception
  // is printed.
  ASSERT_EQ(id.size(), 36) << client.LastException(path).toStdString();
  const TProjectFile* unsaved = App().Projects().FindById(id);
  ASSERT_NE(unsaved, nullptr) << "its documents wait in a record";
  EXPECT_EQ(unsaved->FileName, "") << "a new project has no file yet";
  // NewProject unpacks the template's definition, and it must already be gone when the call
  // returns.
  EXPECT_EQ(TempFiles(), tempBefore) << "the extracted definition is gone";

  const QString file = folder + "/Ny.wfd";
  debuglog::ScopedCapture log;
  EXPECT_TRUE(Save(id, file));
  EXPECT_EQ(client.LastException(path), "");
  // The same successful save that reaches the client as true appears in the log as Result -1.
  EXPECT_TRUE(log.Contains("SaveDataToFile end Result: -1."));
  EXPECT_TRUE(log.Contains("IncLockCount end FileName:" + file + ", FLockCount:1"));
  ASSERT_NE(Record(file), nullptr);
  EXPECT_EQ(Record(file)->LockCount(), 1);
  EXPECT_FALSE(WritableElsewhere(file));
  EXPECT_EQ(ReadWorkflowTemplate(file), "Bokslut");
  EXPECT_EQ(ReadWorkflowFinancialYear(file), kYear);

  // Saved again while open: replaced, and still locked.
  EXPECT_TRUE(Save(id, file));
  EXPECT_EQ(client.LastException(path), "");
  EXPECT_EQ(Record(file)->LockCount(), 1);
  EXPECT_FALSE(WritableElsewhere(file));

  // The last close drops the record, releases the lock and removes the temporary user data, so the
  // temp folder matches the baseline again.
  EXPECT_EQ(Close(id), 0);
  EXPECT_EQ(App().Projects().Count(), 0);
  EXPECT_TRUE(WritableElsewhere(file));
  EXPECT_EQ(TempFiles(), tempBefore) << "the temporary user data is deleted";
}

TEST_F(ProjectsTest, ProjectOpenedTwiceHasOneRecordLockedUntilTheLastClose) {
  const QString file = SavedProject("Kund.wfd");
  debuglog::ScopedCapture log;
  // No year is given, so the year comes back as the one stored in the file.
  const auto [first, year] = Open(file);
  ASSERT_EQ(first.size(), 36) << client.LastException(path).toStdString();
  EXPECT_EQ(year, kYear) << "the year comes from the file";
  EXPECT_TRUE(log.Contains("Openproject end Result:" + first + ", year:" + kYear));
  // The same file under another spelling of its path.
  const auto [second, year2] = Open(folder + "/./Kund.wfd", "2024-01-01-2024-12-31");
  ASSERT_EQ(second.size(), 36) << client.LastException(path).toStdString();
  EXPECT_EQ(year2, "2024-01-01-2024-12-31");
  EXPECT_NE(first, second);
  ASSERT_EQ(App().Projects().Count(), 1);
  const TProjectFile* record = Record(file);
  // One record with two ids and a lock count of 2: each opening counts once.
  EXPECT_EQ(record->LockCount(), 2);
  EXPECT_EQ(record->Ids().size(), 2);
  // The temporary user data belongs to the record, so every opening of the file uses the same file
  // until the last close.
  const QString dataFile = record->DataFileName;
  EXPECT_TRUE(QFileInfo::exists(dataFile));
  // The id given out is in one case; looking it up in lower case finds the same record.
  EXPECT_EQ(App().Projects().FindById(second.toLower()), record) << "ids are found without regard to case";

  // The first close lowers the count to 1. The lock and the data file stay, and only the closed id
  // is removed from the record.
  EXPECT_EQ(Close(first), 0);
  EXPECT_EQ(Record(file)->LockCount(), 1);
  EXPECT_FALSE(WritableElsewhere(file));
  EXPECT_TRUE(QFileInfo::exists(dataFile));
  EXPECT_EQ(App().Projects().FindById(first), nullptr) << "a closed id is no longer the record's";

  // The last close removes the record, releases the file and deletes the shared data file.
  EXPECT_EQ(Close(second), 0);
  EXPECT_EQ(App().Projects().Count(), 0);
  EXPECT_TRUE(WritableElsewhere(file));
  EXPECT_FALSE(QFileInfo::exists(dataFile));
}

TEST_F(ProjectsTest, AnOpeningSavedUnderAnotherNameBecomesThatFilesAndOneCloseEndsIt) {
  const QString first = SavedProject("Kund.wfd");
  const QString copy = folder + "/Kopia.wfd";
  const QString id = Open(first).first;
  ASSERT_EQ(id.size(), 36) << client.LastException(path).toStdString();
  // Saved under a new name, the only opening moves its record to the copy: the old file's record
  // is dropped and its lock released, and the copy is locked once.
  EXPECT_TRUE(Save(id, copy));
  EXPECT_EQ(Record(first), nullptr) << "its only opening left it";
  EXPECT_TRUE(WritableElsewhere(first));
  ASSERT_NE(Record(copy), nullptr);
  EXPECT_EQ(Record(copy)->LockCount(), 1);
  // A second save to the copy, which the id now holds, leaves the count at 1.
  EXPECT_TRUE(Save(id, copy)) << "saved there again";
  EXPECT_EQ(Record(copy)->LockCount(), 1);
  EXPECT_EQ(Close(id), 0);
  EXPECT_TRUE(WritableElsewhere(copy));
  EXPECT_EQ(App().Projects().Count(), 0);
}

TEST_F(ProjectsTest, NamesThatDifferInCaseAreTwoProjects) {
  // On a case-sensitive file system these are two files, so they get two records, and closing one
  // releases only its own lock.
  const QString lower = SavedProject("kund.wfd");
  const QString upper = SavedProject("KUND.wfd");
  const QString a = Open(lower).first;
  const QString b = Open(upper).first;
  EXPECT_EQ(App().Projects().Count(), 2);
  EXPECT_EQ(Record(lower)->LockCount(), 1);
  EXPECT_EQ(Record(upper)->LockCount(), 1);
  EXPECT_NE(Record(lower), Record(upper));
  Close(a);
  EXPECT_TRUE(WritableElsewhere(lower));
  EXPECT_FALSE(WritableElsewhere(upper));
  Close(b);
}

TEST_F(ProjectsTest, ObjectThatGoesUnlocksItsProjectsAndDeletesTheirTempData) {
  const QString file = SavedProject("Kund.wfd");
  ASSERT_EQ(Open(file).first.size(), 36);
  const QString dataFile = Record(file)->DataFileName;
  ASSERT_TRUE(QFileInfo::exists(dataFile));
  // Destroying the server with an opening still present releases the lock and deletes the temp
  // data. TearDown's later reset of the now empty pointer does nothing.
  server.reset();
  EXPECT_TRUE(WritableElsewhere(file));
  EXPECT_FALSE(QFileInfo::exists(dataFile));
}

TEST_F(ProjectsTest, FailedOpensLeaveNoRecordAndNoTempFiles) {
  // A project of a template that is not installed.
  const QString orphan = SavedProject("Orphan.wfd");
  // Also written before the removal; the last case opens it with the oversized template named
  // explicitly.
  const QString saved = SavedProject("Kund.wfd");
  ASSERT_TRUE(QFile::remove(templateFile));
  // A project whose user data the engine refuses: opened as the all-zero id.
  const QString garbage = test::WriteFile(folder + "/garbage.xml", "not user data");
  const QString refused = folder + "/Refused.wfd";
  TExternalDocumentManager documents(false);
  WriteWorkflowFile(refused, garbage, "", "1", kYear, "Bokslut", "", &documents);
  const QString otherTemplate = MakeTemplate("Annan");
  // Items that the engine would read whole, far below the limit for files but above the one for XML.
  const QByteArray padding = "<!--" + QByteArray(2 << 20, ' ') + "-->";
  const QString bigData = test::WriteFile(folder + "/big.xml", padding);
  const QString bomb = folder + "/Bomb.wfd";
  WriteWorkflowFile(bomb, bigData, "", "1", kYear, "Bokslut", "", &documents);
  // The same definition followed by the padding, so the template's Data.xml is larger than the XML
  // limit.
  const QString bigTemplate = MakeTemplate("Stor", kDefinition + padding);
  TRegistry limits;
  ASSERT_TRUE(limits.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Limits", true));
  // 1 << 20 is 1,048,576 bytes, written as text.
  limits.WriteString("MaxXmlItemSize", QString::number(1 << 20));
  // Taken after every file above was made, so only what the failed opens leave behind breaks the
  // comparison.
  tempBefore = TempFiles();

  const struct {
    QString file, templateFile, message;
  } cases[] = {
      {folder + "/missing.wfd", otherTemplate, ""},
      {orphan, "", ""},
      {refused, otherTemplate, "Error open project. Datafile:"},
      {bomb, otherTemplate, "The item \""},
      {saved, bigTemplate, "The item \"Data.xml\""},
  };
  // Every failing case must report an error, return no id, leave no record and no temp files, and
  // leave the file unlocked or absent.
  for (const auto& c : cases) {
    const auto [id, year] = Open(c.file, "", c.templateFile);
    const QString message = client.LastException(path);
    EXPECT_FALSE(message.isEmpty()) << c.file.toStdString();
    EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
    EXPECT_EQ(App().Projects().Count(), 0) << c.file.toStdString();
    EXPECT_EQ(TempFiles(), tempBefore) << c.file.toStdString();
    // The missing file cannot be opened at all, so WritableElsewhere is false for it and the
    // existence test on the right decides.
    EXPECT_TRUE(WritableElsewhere(c.file) || !QFileInfo::exists(c.file));
    EXPECT_EQ(id, "") << "no id beside the error";
    // Only the case with the refused user data has a message that also names the year and the
    // signature it was opened with.
    if (c.message.startsWith("Error open project")) {
      EXPECT_TRUE(message.endsWith(", Year:" + kYear + ", Signature:AB.")) << message.toStdString();
    }
  }
}

// A shared temp folder may hold many files of others: the server looks through it once, when it
// starts, and never while a client waits for a save.
TEST_F(ProjectsTest, SavesLeaveWhatEndedProcessesLeftInTheTempFolderAlone) {
  // The child exits at once and is reaped below, so its process id is no longer a running process
  // when the leftovers are named after it.
  const pid_t ended = ::fork();  // its id names nothing that runs once it has ended
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const QString temp = GetTempFilePath();
  // One leftover in the naming of a save's staging folder and one in the naming of the server's
  // data file, both tagged with the ended process id; the save below must leave both in place.
  const QStringList leftovers = {
      test::WriteFile(temp + QString("jov-stage-%1-Qx7Lm2/1A2B3C4D.tmp").arg(ended),
                      "a killed save's stream"),
      test::WriteFile(temp + QString("~wf%1-aB3dE9.tmp").arg(ended), "a killed server's data"),
  };
  const QString file = SavedProject("Kund.wfd");
  EXPECT_TRUE(Save(Open(file).first, file)) << client.LastException(path).toStdString();
  for (const QString& leftover : leftovers)
    EXPECT_TRUE(QFileInfo::exists(leftover)) << leftover.toStdString();
  // The test removes its own leftovers: the staging folder with everything in it, then the single
  // file.
  QDir(QFileInfo(leftovers[0]).path()).removeRecursively();
  QFile::remove(leftovers[1]);
}

TEST_F(ProjectsTest, SavingWithoutCustomerDataWritesNothing) {
  const QString file = SavedProject("Kund.wfd");
  // The saved bytes are kept so the refused save can be shown to have written nothing at all.
  const QByteArray before = test::ReadFile(file);
  // A project whose engine data has no SSN.
  const QString blank = NewProject();
  ASSERT_EQ(blank.size(), 36) << client.LastException(path).toStdString();
  TBrumkorDllTalk::GetInstance().SetCustomerSSN(blank, "");  // behind the server's check
  // The refusal names the empty SSN, the year and the template, in that order.
  EXPECT_FALSE(Save(blank, file));
  EXPECT_EQ(client.LastException(path),
            "Error saving process file. Invalid data \"\", \"" + kYear + "\", \"Bokslut\".");
  EXPECT_EQ(test::ReadFile(file), before);
  // A new project whose save was refused never takes the file, so no record holds it and it stays
  // unlocked.
  EXPECT_EQ(Record(file), nullptr) << "a refused id is not the file's: nothing holds it";
  EXPECT_TRUE(WritableElsewhere(file));
  Close(blank);
}

TEST_F(ProjectsTest, ProgramsOnOneObjectShareTheProjectAndEverySaveHoldsBoth) {
  const QString file = SavedProject("Kund.wfd");
  sibling::TSiblingSink desktopSink{{}};
  QStringList refreshed;
  // Takes the text after the first '(' and drops the last character, so "OnRefresh(X)" records
  // "X", the id the desktop's page knows the project by.
  desktopSink.onRecord = [&](const QString& line) {
    if (line.contains("OnRefresh(")) refreshed << line.section('(', 1).chopped(1);
  };
  // The sink is exported and advised before any opening, so no refresh from the calls below is
  // missed.
  ASSERT_TRUE(desktopSink.Export(client.Connection(), "/sink"));
  client.Advise(path, "/sink");
  const QString mine = Open(file).first;
  ASSERT_EQ(mine.size(), 36) << client.LastException(path).toStdString();

  // Another program takes the running object and asks about the file the desktop shows.
  BusClient other("other");
  // GetActiveObject returns the running object, so both programs work through the same application
  // object.
  ASSERT_EQ(other.Factory("GetActiveObject"), path);
  const auto isOpen = [&](const QString& name, const QString& year) {
    return other.Call(path, "IsProjectOpen", {name, year}).value(0).toBool();
  };
  // An empty year matches whatever year the project has; a year the project does not have, or a
  // file that is not open, gives false.
  EXPECT_TRUE(isOpen(file, ""));
  EXPECT_TRUE(isOpen(file, kYear));
  EXPECT_FALSE(isOpen(file, "2030-01-01-2030-12-31"));
  EXPECT_FALSE(isOpen(folder + "/Annan.wfd", ""));
  // The second opening joins the existing record, which now has a lock count of 2.
  const QString theirs = other.Call(path, "OpenProject", {file, "", "", "CD"}).value(0).toString();
  ASSERT_EQ(theirs.size(), 36) << other.LastException(path).toStdString();
  EXPECT_EQ(Record(file)->LockCount(), 2);

  // Their tick reaches the desktop's page as a refresh of its own id; the desktop's change of the
  // customer is theirs too.
  EXPECT_EQ(other.Call(path, "BrowserClick", {theirs + " CHECK c1 1", "CD"}).value(0).toInt(), 0);
  EXPECT_TRUE(refreshed.contains(mine)) << refreshed.join(' ').toStdString();
  client.Call(path, "SetCustomerName", {mine, "Nytt AB"});
  EXPECT_EQ(other.Call(path, "GetCustomerName", {theirs}).value(0).toString(), "Nytt AB");

  // A hooked program gets an id of its own, closed without ending the others' lock.
  const QString hooked = other.Call(path, "HookOntoProject", {file}).value(0).toString();
  ASSERT_EQ(hooked.size(), 36) << other.LastException(path).toStdString();
  EXPECT_EQ(other.Call(path, "GetCustomerName", {hooked}).value(0).toString(), "Nytt AB");
  EXPECT_EQ(other.Call(path, "CloseProject", {hooked}).value(0).toInt(), 0);
  EXPECT_EQ(Record(file)->LockCount(), 2);

  // They save first, the desktop last: the file holds both changes.
  EXPECT_TRUE(other.Call(path, "SaveDataToFile", {theirs, file}).value(0).toBool());
  EXPECT_TRUE(Save(mine, file));
  EXPECT_EQ(other.Call(path, "CloseProject", {theirs}).value(0).toInt(), 0);
  EXPECT_EQ(Close(mine), 0);
  EXPECT_FALSE(isOpen(file, ""));
  // After the last close nothing is open to join, so HookOntoProject returns no id.
  EXPECT_EQ(other.Call(path, "HookOntoProject", {file}).value(0).toString(), "");
  const QString again = Open(file).first;
  EXPECT_EQ(client.Call(path, "GetCustomerName", {again}).value(0).toString(), "Nytt AB");
  // 1 means the box was already ticked, so the tick came back from the file.
  EXPECT_EQ(client.Call(path, "BrowserClick", {again + " CHECK c1 1", "AB"}).value(0).toInt(), 1)
      << "the tick was saved";
  Close(again);
  desktopSink.Unexport();
}

// Saved under another name, a project takes its documents along, linked and embedded, and never
// those of a project file it replaces.
TEST_F(ProjectsTest, ASaveAsTakesTheProjectsDocumentsAndNeverThoseOfTheFileItReplaces) {
  // An existing project file with a document of its own; the second round saves over it and must
  // not carry that document along.
  const QString replaced = SavedProject("Annan.wfd");
  {
    const QString id = Open(replaced).first;
    const QString documents = ReadDocuments(client, id);
    AddDocument(documents, test::WriteFile(folder + "/annan.txt", "annan"), "Annans bilaga");
    client.Call(path, "SetExternalDocumentsSnapshot", {id, documents});
    ASSERT_TRUE(Save(id, replaced)) << client.LastException(path).toStdString();
    Close(id);
  }
  const QString linked = test::WriteFile(folder + "/avtal.txt", "avtal");
  const QString embedded = test::WriteFile(test::MakeTempFolder("docs") + "/bokslut.txt", "bokslut 2023");
  const struct {
    const char* name;
    QString target;
  } targets[] = {
      {"a new file", folder + "/Kopia.wfd"},
      {"an existing project file", replaced},
  };
  int n = 0;
  for (const auto& t : targets) {
    SCOPED_TRACE(t.name);
    // ++n gives each round its own source file, Kalla1.wfd and then Kalla2.wfd.
    const QString source = folder + QStringLiteral("/Kalla%1.wfd").arg(++n);
    const QString id = NewProject();
    ASSERT_TRUE(Save(id, source));
    const QString documents = ReadDocuments(client, id);
    AddDocument(documents, linked, "Avtal");
    AddDocument(documents, embedded, "Bokslut", /*embedded=*/true);
    client.Call(path, "SetExternalDocumentsSnapshot", {id, documents});
    // Before the save-as, the record of the source file holds both documents.
    ASSERT_EQ(Descriptions(Record(source)), QStringList({"Avtal", "Bokslut"}));

    // The sole opening moves to the target: the source record is dropped and the target's record
    // carries the two documents in place of any the target file had.
    EXPECT_TRUE(Save(id, t.target)) << client.LastException(path).toStdString();
    EXPECT_EQ(Record(source), nullptr);
    EXPECT_EQ(Descriptions(Record(t.target)), QStringList({"Avtal", "Bokslut"})) << "the opening has them";
    EXPECT_TRUE(Save(id, t.target)) << "and saves them again";
    EXPECT_EQ(Close(id), 0);

    const QString again = Open(t.target).first;
    ASSERT_EQ(again.size(), 36) << client.LastException(path).toStdString();
    const TProjectFile* record = Record(t.target);
    EXPECT_EQ(Descriptions(record), QStringList({"Avtal", "Bokslut"})) << "the file has them";
    // Guards the indexed reads, so a wrong document count fails only the expectation above instead
    // of reading past the list.
    if (record != nullptr && record->Documents.GetCount() == 2) {
      // The linked document still points at the original file, and the embedded one is unpacked
      // again with its own content.
      EXPECT_EQ(record->Documents.GetDocument(0)->FilePath(), linked);
      EXPECT_EQ(test::ReadFile(record->Documents.GetDocument(1)->TempFileName()), "bokslut 2023");
    }
    Close(again);
  }
}

TEST_F(ProjectsTest, ASaveAfterAChangeCopiesAnUnchangedEmbeddedDocumentAsItIsStored) {
  // 3 << 19 is 1,572,864 bytes of random data, which a compressor cannot shrink.
  QByteArray scan(3 << 19, '\0');  // incompressible, as a scan is
  // Fills scan.size() / 4 = 393,216 words, which is every byte. The fixed seed gives the same
  // bytes on every run.
  QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(scan.data()), scan.size() / 4);
  const QString file = folder + "/Skannad.wfd";
  QString id = NewProject();
  ASSERT_TRUE(Save(id, file));
  const QString documents = ReadDocuments(client, id);
  AddDocument(documents, test::WriteFile(test::MakeTempFolder("docs") + "/scan.pdf", scan), "Skanning",
              /*embedded=*/true);
  client.Call(path, "SetExternalDocumentsSnapshot", {id, documents});
  ASSERT_TRUE(Save(id, file)) << client.LastException(path).toStdString();
  EXPECT_EQ(Close(id), 0);
  // The stored bytes of the entry keyed by the scan's size, kept to compare with what the next
  // save writes.
  const QByteArray stored = test::StoredBytesBySize(file)[scan.size()];
  ASSERT_FALSE(stored.isEmpty());

  id = Open(file).first;
  ASSERT_EQ(id.size(), 36) << client.LastException(path).toStdString();
  // A change that does not touch the document, so the next save must carry the stored entry over
  // byte for byte.
  client.Call(path, "SetCustomerName", {id, "Nytt AB"});
  ASSERT_TRUE(Save(id, file)) << client.LastException(path).toStdString();
  EXPECT_TRUE(test::StoredBytesBySize(file)[scan.size()] == stored) << "copied, not compressed again";
  EXPECT_EQ(Close(id), 0);

  id = Open(file).first;
  EXPECT_EQ(client.Call(path, "GetCustomerName", {id}).value(0).toString(), "Nytt AB");
  const TProjectFile* record = Record(file);
  ASSERT_TRUE(record != nullptr && record->Documents.GetCount() == 1);
  // After reopening, the unpacked copy equals the original scan, so the copied entry is still
  // complete.
  EXPECT_TRUE(test::ReadFile(record->Documents.GetDocument(0)->TempFileName()) == scan);
  Close(id);
}

// A new project takes documents before its first save like any other project, and that save
// keeps them; closed unsaved, it leaves no copy behind.
TEST_F(ProjectsTest, ANewProjectTakesDocumentsBeforeItsFirstSave) {
  const QString attachment = test::WriteFile(test::MakeTempFolder("docs") + "/avtal.txt", "avtal");
  const QString file = folder + "/Ny.wfd";
  // The first round saves to file, and the second makes a new project, gives it the same document
  // and closes it unsaved; only the first round's save is reopened at the end.
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "saved" : "closed unsaved");
    const QString id = NewProject();
    QString documents;
    // Call can throw the bus error, so failures here are reported as thrown rather than crashing
    // the test.
    ASSERT_NO_THROW(documents = ReadDocuments(client, id));
    AddDocument(documents, attachment, "Avtal", /*embedded=*/true);
    ASSERT_NO_THROW(client.Call(path, "SetExternalDocumentsSnapshot", {id, documents}));
    EXPECT_EQ(client.LastException(path), "");
    // An unsaved project has a record found by id only, and the documents already live in it.
    EXPECT_EQ(Descriptions(App().Projects().FindById(id)), QStringList{"Avtal"});
    if (saved) {
      EXPECT_TRUE(Save(id, file)) << client.LastException(path).toStdString();
    }
    EXPECT_EQ(Close(id), 0);
    EXPECT_EQ(App().Projects().Count(), 0);
  }
  // Checked after both rounds: the unsaved project's embedded copy went with its close.
  EXPECT_EQ(TempFiles(), tempBefore) << "no copy left behind";
  const QString again = Open(file).first;
  const TProjectFile* record = Record(file);
  ASSERT_EQ(Descriptions(record), QStringList{"Avtal"});
  EXPECT_EQ(test::ReadFile(record->Documents.GetDocument(0)->TempFileName()), "avtal");
  Close(again);
}

// A program copies one project's documents into another with the server's own two calls. Each
// project then holds a copy of its own: whichever closes or saves first, in whatever order, the
// other still saves its document whole.
TEST_F(ProjectsTest, DocumentsCopiedIntoAnotherProjectAreThatProjectsOwn) {
  const QString attachment = test::WriteFile(test::MakeTempFolder("docs") + "/avtal.txt", "avtal");
  // Takes one project's list with a read and sets it on another, the same two bus calls a program
  // would use.
  const auto copyDocuments = [&](const QString& from, const QString& to) {
    client.Call(path, "SetExternalDocumentsSnapshot", {to, ReadDocuments(client, from)});
    EXPECT_EQ(client.LastException(path), "");
  };
  // The openings of a round: P has the embedded document, R and S are other projects.
  QString p, r, s, pFile, rFile, sFile;
  const struct {
    const char* name;
    // Copied from P into R, what follows; the files that are to hold the document then, beside P's.
    std::function<QStringList()> then;
  } cases[] = {
      {"the copy closed unsaved",
       [&] {
         // Each case returns the files that must hold the document afterwards, in addition to P's
         // own file, which the loop adds.
         Close(r);
         return QStringList{};
       }},
      {"the copy saved and closed",
       [&] {
         EXPECT_TRUE(Save(r, rFile));
         Close(r);
         return QStringList{rFile};
       }},
      {"the copy saved under another name",
       [&] {
         const QString other = rFile + ".kopia.wfd";
         EXPECT_TRUE(Save(r, other));
         Close(r);
         return QStringList{other};
       }},
      {"copied into two projects",
       [&] {
         // S gets a second copy of the same list and is closed unsaved; R's copy must still save
         // whole.
         copyDocuments(p, s);
         Close(s);
         EXPECT_TRUE(Save(r, rFile));
         Close(r);
         return QStringList{rFile};
       }},
      {"the first project closed first",
       [&] {
         // std::exchange closes P's id and clears p, so the loop below skips its own save and
         // close of P.
         Close(std::exchange(p, QString()));
         EXPECT_TRUE(Save(r, rFile)) << client.LastException(path).toStdString();
         Close(r);
         return QStringList{rFile};
       }},
      {"copied into itself",
       [&] {
         // Setting P's own list on P must not double the document or lose its copy.
         copyDocuments(p, p);
         EXPECT_EQ(Descriptions(Record(pFile)), QStringList{"Avtal"});
         Close(r);
         return QStringList{};
       }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    // Fresh files each round, so one round's documents cannot reach the next.
    pFile = SavedProject(QStringLiteral("P%1.wfd").arg(round));
    rFile = SavedProject(QStringLiteral("R%1.wfd").arg(round));
    sFile = SavedProject(QStringLiteral("S%1.wfd").arg(round));
    // Taken before any of the round's openings, so every temp copy the round makes must be gone by
    // the end.
    const QStringList tempBeforeRound = TempFiles();
    p = Open(pFile).first;
    const QString documents = ReadDocuments(client, p);
    AddDocument(documents, attachment, "Avtal", /*embedded=*/true);
    client.Call(path, "SetExternalDocumentsSnapshot", {p, documents});
    ASSERT_TRUE(Save(p, pFile)) << client.LastException(path).toStdString();
    r = Open(rFile).first;
    s = Open(sFile).first;
    // R now holds the document in its record, and the case decides what happens next.
    copyDocuments(p, r);

    QStringList holders = c.then();
    // An empty p means the case already closed P.
    if (!p.isEmpty()) {
      EXPECT_TRUE(Save(p, pFile)) << client.LastException(path).toStdString();
      EXPECT_EQ(client.LastException(path), "");
      Close(p);
    }
    // Only the "copied into two projects" case closes S; in every other case it is still open
    // here.
    if (App().Openings().Contains(s)) Close(s);
    EXPECT_EQ(App().Projects().Count(), 0);
    EXPECT_EQ(TempFiles(), tempBeforeRound) << "each copy went with its own project";
    holders << pFile;
    // Every holder is opened again and must hold one document, "Avtal", whose unpacked copy has
    // its full content.
    for (const QString& holder : holders) {
      SCOPED_TRACE(holder.toStdString());
      const QString id = Open(holder).first;
      const TProjectFile* record = Record(holder);
      EXPECT_EQ(Descriptions(record), QStringList{"Avtal"});
      if (record != nullptr && record->Documents.GetCount() == 1) {
        EXPECT_EQ(test::ReadFile(record->Documents.GetDocument(0)->TempFileName()), "avtal");
      }
      Close(id);
    }
  }
}

// Raises the file size limit back and stops ignoring the signal of a write beyond it when it goes.
class FileSizeLimit {
 public:
  // Only the soft limit is changed; the hard limit stays as it was. The limit is per process, so
  // it also applies to the server running here.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails instead
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit first and then the handler, so no write under the old handler can meet the
  // lowered limit.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  // Copying is deleted because each copy's destructor would restore the limit and handler, the
  // first of them while the other still needs them lowered.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  // The SIGXFSZ handler that was in place before the constructor, put back by the destructor.
  sighandler_t oldHandler_;
};

// Another program hands over a document whose copy lies in its own temp folder, and the server's
// disk cannot take the copy: the snapshot is refused with the document's name before anything
// changes, and the project keeps its documents and their links.
TEST_F(ProjectsTest, ASnapshotWhoseDocumentCannotBeCopiedInIsRefusedBeforeAnythingChanges) {
  const QString file = SavedProject("Kund.wfd");
  const QString id = Open(file).first;
  ASSERT_EQ(id.size(), 36) << client.LastException(path).toStdString();
  QString documents = ReadDocuments(client, id);
  AddDocument(documents, test::WriteFile(folder + "/avtal.txt", "avtal"), "Avtal");
  client.Call(path, "SetExternalDocumentsSnapshot", {id, documents});
  ASSERT_EQ(Descriptions(Record(file)), QStringList{"Avtal"});
  // The id under which the page links the first document, compared later to show that the refused
  // snapshot did not link it anew.
  const QString fileId = nodelink::FileId(*Record(file)->Documents.GetDocument(0));

  // The sender's copy of a document too large for the disk that is left.
  const QString senderFolder = test::MakeTempFolder("sender");
  // 512 * 1024 = 524,288 bytes, while the limit below is 64 * 1024 = 65,536, so the server's copy
  // of it cannot be written.
  const QString sent =
      test::WriteFile(CreateTempCopyFolder(senderFolder) + "/bilaga.pdf", QByteArray(512 * 1024, 'x'));
  documents = ReadDocuments(client, id);
  {
    // keepFiles is false here, unlike AddDocument.
    TExternalDocumentManager list(/*keepFiles=*/false);
    list.LoadFromSnapshot(LoadED_SnapshotFile(documents));
    ASSERT_NE(list.AddEmbedded(sent, "", nullptr, false, "Bilaga"), nullptr);
    TXMLED_SnapshotType snapshot = list.SaveToSnapshot();
    // The snapshot names the sender's folder as its temp path and the sent file as the new item's
    // temp copy, so the server has to copy the document in from the other program's folder.
    snapshot.Set_TempPath(senderFolder);
    snapshot.Get_Child_list().Items().back().Set_tempfile(sent);
    SaveED_SnapshotFile(snapshot, documents);
  }
  const QStringList tempBeforeSet = TempFiles();
  {
    // The limit lasts only for this one call; the destructor lifts it again before the checks.
    const FileSizeLimit full(64 * 1024);
    client.Call(path, "SetExternalDocumentsSnapshot", {id, documents});
  }
  const QString kept = client.LastException(path);
  // The refusal names the document that could not be copied.
  EXPECT_TRUE(kept.contains("bilaga.pdf")) << kept.toStdString();
  EXPECT_EQ(Descriptions(Record(file)), QStringList{"Avtal"});
  EXPECT_EQ(nodelink::FileId(*Record(file)->Documents.GetDocument(0)), fileId) << "not linked anew";
  // GetXml writes the page for the project and returns the written path; the first document's link
  // id must still be in it.
  const QString page = client.Call(path, "GetXml", {id, folder + "/page.xml", "B1"}).value(0).toString();
  EXPECT_TRUE(QString::fromUtf8(test::ReadFile(page)).contains(fileId)) << "the link stays";
  EXPECT_EQ(TempFiles(), tempBeforeSet) << "no copy left behind";

  // With room on the disk the same snapshot is taken whole, and saved.
  client.Call(path, "SetExternalDocumentsSnapshot", {id, documents});
  EXPECT_EQ(client.LastException(path), "");
  EXPECT_EQ(Descriptions(Record(file)), QStringList({"Avtal", "Bilaga"}));
  EXPECT_TRUE(Save(id, file));
  Close(id);
  const QString again = Open(file).first;
  EXPECT_EQ(Descriptions(Record(file)), QStringList({"Avtal", "Bilaga"}));
  Close(again);
}

TEST_F(ProjectsTest, AnOpenProjectIsRefusedToOtherObjectsProgramsAndProjects) {
  const QString file = SavedProject("Kund.wfd");
  const QString mine = Open(file).first;
  ASSERT_EQ(mine.size(), 36) << client.LastException(path).toStdString();
  const QByteArray before = test::ReadFile(file);
  // Every refusal of the file in this test carries this one message, whichever program or project
  // asks.
  const QString locked = "The file " + file + " is locked by another application";

  // A program with an object of its own: told, not given a second record of the file.
  BusClient other("other");
  // A separate application object, not the running one, so none of the desktop's openings belong
  // to it.
  const QString own = other.Factory("CreateObject");
  ASSERT_NE(own, path);
  other.Call(own, "OpenProject", {file, "", "", "CD"});
  EXPECT_EQ(other.LastException(own), locked);
  // IsProjectOpen asked through the other object still answers true, even though that object
  // cannot open the file.
  EXPECT_TRUE(other.Call(own, "IsProjectOpen", {file, ""}).value(0).toBool()) << "it is open";
  EXPECT_EQ(other.Call(own, "HookOntoProject", {file}).value(0).toString(), "");
  EXPECT_EQ(other.LastException(own), locked);
  const QString theirs =
      other.Call(own, "NewProject", {templateFile, kYear, "CD", "556000-0002"}).value(0).toString();
  // The other object's new project may not be saved over the held file either.
  EXPECT_FALSE(other.Call(own, "SaveDataToFile", {theirs, file}).value(0).toBool());
  EXPECT_EQ(other.LastException(own), locked);

  // Another project saved over the open one through the same object.
  const QString another = NewProject("556000-0003");
  EXPECT_FALSE(Save(another, file));
  EXPECT_EQ(client.LastException(path), locked);
  EXPECT_EQ(test::ReadFile(file), before);
  Close(another);
  // The refused project never took the file, so closing it leaves the opener's single lock.
  EXPECT_EQ(Record(file)->LockCount(), 1) << "the refused id's close leaves the opener's lock";
  EXPECT_FALSE(WritableElsewhere(file));
  EXPECT_EQ(Close(mine), 0);

  // A file another program holds (another server on another bus, say).
  tempBefore = TempFiles();
  {
    // The test itself holds the file with writes denied to others, as another process would; the
    // server must refuse it without leaving a record or temp files.
    FileHandle held = FileHandle::Open(file, FileAccess::Read, FileShare::DenyWrite);
    EXPECT_EQ(Open(file).first, "");
    EXPECT_EQ(client.LastException(path), locked);
    EXPECT_EQ(App().Projects().Count(), 0);
    EXPECT_EQ(TempFiles(), tempBefore);
  }
  // This opening is never closed; TearDown's reset of the server releases it.
  EXPECT_EQ(Open(file).first.size(), 36) << "free again once the other program let go";
}

// Another program on the running object, beside the desktop that shows the project.
class SharedProjectTest : public ProjectsTest {
 protected:
  // Runs after the base SetUp, so the server and object exist. The sink is advised before the
  // desktop opens the file, and the other client attaches to the same running object at the end.
  void SetUp() override {
    ProjectsTest::SetUp();
    file = SavedProject("Kund.wfd");
    ASSERT_TRUE(desktopSink.Export(client.Connection(), "/sink"));
    client.Advise(path, "/sink");
    desktopSink.onRecord = [&](const QString& line) {
      if (line.contains("OnRefresh(")) refreshed << line.section('(', 1).chopped(1);
    };
    mine = Open(file).first;
    ASSERT_EQ(mine.size(), 36) << client.LastException(path).toStdString();
    ASSERT_EQ(other.Factory("GetActiveObject"), path);
  }
  // The sink is unexported before the base TearDown destroys the server.
  void TearDown() override {
    desktopSink.Unexport();
    ProjectsTest::TearDown();
  }
  bool IsOpen(BusClient& asker) { return asker.Call(path, "IsProjectOpen", {file, ""}).value(0).toBool(); }
  // 0 when no record exists, so a dropped record and a released lock read the same way.
  int LockCount() { return Record(file) != nullptr ? Record(file)->LockCount() : 0; }
  // True when the tick on c1 is in the project's state: ticking it again changes nothing.
  bool Ticked(const QString& id) {
    // The click also sets the tick when it was not set: the first call on an unticked project
    // returns false and leaves it ticked, so a later call returns true.
    return client.Call(path, "BrowserClick", {id + " CHECK c1 1", "AB"}).value(0).toInt() == 1;
  }

  QString file, mine;
  sibling::TSiblingSink desktopSink{{}};
  QStringList refreshed;
  BusClient other{"other"};
};

TEST_F(SharedProjectTest, AClosedOrUnknownIdIsRefusedByEveryCallAndChangesNothing) {
  // Hooking adds a second opening, raising the count to 2; closing it takes the count back to 1
  // with no error.
  const QString hooked = other.Call(path, "HookOntoProject", {file}).value(0).toString();
  ASSERT_EQ(hooked.size(), 36) << other.LastException(path).toStdString();
  EXPECT_EQ(LockCount(), 2);
  EXPECT_EQ(other.Call(path, "CloseProject", {hooked}).value(0).toInt(), 0);
  EXPECT_EQ(other.LastException(path), "");
  EXPECT_EQ(LockCount(), 1);

  // Another project file, not open: a save there must not lock it.
  const QString free = SavedProject("Fri.wfd");
  const QByteArray freeBefore = test::ReadFile(free);
  const QString userData = test::WriteFile(folder + "/data.xml", "<x/>");
  // Shaped like an id but never given out.
  const QString unknown = "11111111-2222-3333-4444-555555555555";
  const struct {
    const char* method;
    QVariantList args;  // after the id
  } calls[] = {
      {"CloseProject", {}},
      {"SaveDataToFile", {free}},
      {"SaveDataToFile", {file}},
      {"LoadFile", {userData, ""}},
      {"GetCurrentYear", {}},
      {"SetCurrentYear", {kYear}},
      {"GetListOfYears", {}},
      {"DeleteYear", {kYear}},
      {"ReplaceCurrentYear", {kYear}},
      {"SetUsedFile", {"/x.dat", "Ravelin"}},
      {"GetUsedFile", {"Ravelin"}},
      {"GetCustomerName", {}},
      {"SetCustomerName", {"Kapad AB"}},
      {"GetCustomerSSN", {}},
      {"SetCustomerSSN", {"556000-0009"}},
      {"GetCustomerClientId", {}},
      {"SetCustomerClientId", {"K9"}},
      {"ChangeCustomerData", {}},
      {"GetUserSignature", {}},
      {"GetTemplateName", {}},
      {"GetUserDataFileName", {}},
      {"SetNodeCommandParam", {"c1", "p"}},
      {"SetNodeLinkedFile", {"c1", userData, "d", false}},
      {"DeleteNodeLinkedFile", {"c1", "1"}},
      {"GetXml", {folder + "/page.xml", "B1"}},
  };
  // The closed id, the same id in lower case, and the unknown id: each of them with every call
  // below.
  for (const QString& id : {hooked, hooked.toLower(), unknown}) {
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(c.method) + " " + id.toStdString());
      refreshed.clear();
      // The id goes first and the call's own arguments follow it.
      other.Call(path, c.method, QVariantList{id} + c.args);
      // Every call gives the same refusal, and none of them changes a lock, a record, the free
      // file or the desktop's page.
      EXPECT_EQ(other.LastException(path),
                "The project file id \"" + id + "\" is not open: it was closed or never given here.");
      EXPECT_EQ(LockCount(), 1);
      EXPECT_FALSE(WritableElsewhere(file));
      EXPECT_TRUE(IsOpen(other));
      EXPECT_TRUE(WritableElsewhere(free)) << "the closed id holds nothing";
      EXPECT_EQ(Record(free), nullptr);
      EXPECT_TRUE(refreshed.isEmpty());
    }
  }
  // The refused saves, customer setters and GetXml calls changed nothing: the free file's bytes,
  // the desktop's customer name and the page path are as before.
  EXPECT_EQ(test::ReadFile(free), freeBefore);
  EXPECT_EQ(client.Call(path, "GetCustomerName", {mine}).value(0).toString(), "");
  EXPECT_FALSE(QFileInfo::exists(folder + "/page.xml"));

  // The desktop's lock holds: another object is refused the file, and the desktop saves its tick.
  BusClient third("third");
  const QString own = third.Factory("CreateObject");
  // An object that has none of the openings is refused the file while the desktop holds it.
  EXPECT_EQ(third.Call(own, "OpenProject", {file, "", "", "CD"}).value(0).toString(), "");
  EXPECT_EQ(third.LastException(own), "The file " + file + " is locked by another application");
  // False means this call set the tick, so the save below writes it.
  EXPECT_FALSE(Ticked(mine));
  EXPECT_TRUE(Save(mine, file));
  EXPECT_EQ(Close(mine), 0);
  // A second close of the same id gets -1 and the not-open message.
  EXPECT_EQ(Close(mine), -1) << "a second close is refused";
  EXPECT_EQ(client.LastException(path),
            "The project file id \"" + mine + "\" is not open: it was closed or never given here.");
  EXPECT_FALSE(IsOpen(other));
  const QString again = Open(file).first;
  // Ticked returns true here because the tick came back from the saved file.
  EXPECT_TRUE(Ticked(again)) << "the desktop's saved tick is there";
  Close(again);
}

TEST_F(SharedProjectTest, AProgramHandedTheDesktopsIdCanNeitherCloseNorReplaceIt) {
  // A sibling program gets the id with a command and works on the project with it.
  other.Call(path, "SetUsedFile", {mine, "/arsredovisning.dat", "Ravelin"});
  EXPECT_EQ(other.LastException(path), "");
  // Closing is kept for the program that opened the id, so the lock count stays at 1.
  EXPECT_EQ(other.Call(path, "CloseProject", {mine}).value(0).toInt(), -1);
  EXPECT_EQ(other.LastException(path),
            "The project " + mine + " was opened by another program: only that program closes it.");
  EXPECT_EQ(LockCount(), 1);
  EXPECT_TRUE(IsOpen(other));
  const QString userData = test::WriteFile(folder + "/data.xml", "<x/>");
  // Loading is refused because another program also works through this id, even though the file
  // has only the desktop's opening.
  EXPECT_NE(other.Call(path, "LoadFile", {mine, userData, ""}).value(0).toInt(), 0);
  EXPECT_EQ(other.LastException(path), "Another file cannot be loaded into the project " + mine +
                                           ": other programs have it open as well. Open the file as a "
                                           "project of its own.");
  // The sibling's SetUsedFile before the refusals did reach the desktop's state.
  EXPECT_EQ(client.Call(path, "GetUsedFile", {mine, "Ravelin"}).value(0).toString(), "/arsredovisning.dat");
  EXPECT_EQ(Close(mine), 0);
  EXPECT_FALSE(IsOpen(other));
}

TEST_F(SharedProjectTest, OpeningsOfAClientThatLeftEndWithIt) {
  const QString theirs = other.Call(path, "OpenProject", {file, "", "", "CD"}).value(0).toString();
  ASSERT_EQ(theirs.size(), 36) << other.LastException(path).toStdString();
  const QString hooked = other.Call(path, "HookOntoProject", {file}).value(0).toString();
  ASSERT_EQ(hooked.size(), 36) << other.LastException(path).toStdString();
  // A new project made by the other program, saved to a file of its own so that it holds a lock as
  // well.
  const QString made =
      other.Call(path, "NewProject", {templateFile, kYear, "CD", "556000-0002"}).value(0).toString();
  ASSERT_EQ(made.size(), 36) << other.LastException(path).toStdString();
  EXPECT_TRUE(other.Call(path, "SaveDataToFile", {made, folder + "/Deras.wfd"}).value(0).toBool());
  // The desktop's opening, the other's opening and the hooked id: three locks on the shared file.
  EXPECT_EQ(LockCount(), 3);

  other.Leave();  // as a program that is killed: nothing closed
  // The server notices the departure without a close; polling waits until only the desktop's lock
  // is left.
  EXPECT_TRUE(bustest::WaitUntil([&] { return LockCount() == 1; })) << LockCount();
  // The leaving program's own saved project is released along with its openings.
  EXPECT_EQ(Record(folder + "/Deras.wfd"), nullptr);
  EXPECT_TRUE(WritableElsewhere(folder + "/Deras.wfd"));
  EXPECT_EQ(App().Openings().Ids(), QStringList{mine});
  BusClient asker("asker");
  ASSERT_EQ(asker.Factory("GetActiveObject"), path);
  EXPECT_TRUE(IsOpen(asker)) << "the desktop still has it";
  EXPECT_EQ(client.Call(path, "GetCustomerName", {mine}).value(0).toString(), "")
      << "the desktop's opening works on";

  EXPECT_EQ(Close(mine), 0);
  // The asker still holds the object, so it lives, but no opening of the file is left.
  EXPECT_FALSE(IsOpen(asker)) << "the object lives on (the asker holds it), the openings are gone";
  EXPECT_TRUE(WritableElsewhere(file));
  EXPECT_EQ(asker.Call(path, "HookOntoProject", {file}).value(0).toString(), "");
  // A new object can now open the file, showing that no lock remained.
  const QString own = asker.Factory("CreateObject");
  const QString reopened = asker.Call(own, "OpenProject", {file, "", "", "EF"}).value(0).toString();
  EXPECT_EQ(reopened.size(), 36) << asker.LastException(own).toStdString();
}

TEST_F(SharedProjectTest, LoadFileIntoASharedStateIsRefusedAndNothingChanges) {
  // The user data of another customer.
  const QString another = NewProject("556000-0009");
  client.Call(path, "SetCustomerName", {another, "Annan kund"});
  ASSERT_TRUE(Save(another, folder + "/Annan.wfd"));
  const QString userData = folder + "/annan.xml";
  // Copied out before Close, because closing deletes the temporary user data.
  ASSERT_TRUE(QFile::copy(client.Call(path, "GetUserDataFileName", {another}).value(0).toString(), userData));
  Close(another);

  client.Call(path, "SetCustomerName", {mine, "Kund AB"});
  // 0: the tick is set now and is not saved yet.
  ASSERT_EQ(client.Call(path, "BrowserClick", {mine + " CHECK c1 1", "AB"}).value(0).toInt(), 0);
  const QString theirs = other.Call(path, "OpenProject", {file, "", "", "CD"}).value(0).toString();
  ASSERT_EQ(theirs.size(), 36) << other.LastException(path).toStdString();
  const QString hooked = other.Call(path, "HookOntoProject", {file}).value(0).toString();

  // The other's opening, the hooked id and the desktop's own id are all refused while the state is
  // shared.
  for (const QString& id : {theirs, hooked, mine}) {
    SCOPED_TRACE(id.toStdString());
    BusClient& caller = id == mine ? client : other;
    EXPECT_NE(caller.Call(path, "LoadFile", {id, userData, ""}).value(0).toInt(), 0);
    EXPECT_EQ(caller.LastException(path),
              "Another file cannot be loaded into the project " + id +
                  ": other programs have it open as well. Open the file as a project of its own.");
    EXPECT_EQ(client.Call(path, "GetCustomerName", {mine}).value(0).toString(), "Kund AB");
    // True because the tick is still in the state; this call changes nothing.
    EXPECT_TRUE(Ticked(mine)) << "the unsaved tick stays";
  }
  EXPECT_TRUE(Save(mine, file));

  // Alone on the state, a program may load into its own opening.
  other.Call(path, "CloseProject", {theirs});
  other.Call(path, "CloseProject", {hooked});
  EXPECT_EQ(client.Call(path, "LoadFile", {mine, userData, ""}).value(0).toInt(), 0);
  EXPECT_EQ(client.LastException(path), "");
  EXPECT_EQ(client.Call(path, "GetCustomerName", {mine}).value(0).toString(), "Annan kund");
  // Closed without saving, so the loaded customer is lost and the reopened file has the name and
  // tick saved above.
  Close(mine);
  const QString again = Open(file).first;
  EXPECT_EQ(client.Call(path, "GetCustomerName", {again}).value(0).toString(), "Kund AB") << "as saved";
  EXPECT_TRUE(Ticked(again));
  Close(again);
}

// Saved under another name, an opening would take the state the others share along: the copy's
// changes would go into the desktop's file and the desktop's into the copy.
TEST_F(SharedProjectTest, AnOpeningOfASharedStateIsNotSavedUnderAnotherName) {
  const QString theirs = other.Call(path, "OpenProject", {file, "", "", "CD"}).value(0).toString();
  ASSERT_EQ(theirs.size(), 36) << other.LastException(path).toStdString();
  const QString hooked = other.Call(path, "HookOntoProject", {file}).value(0).toString();
  ASSERT_EQ(hooked.size(), 36) << other.LastException(path).toStdString();
  const QString copy = folder + "/Kopia.wfd";
  // None of the three ids may save the shared state under another name, and no file or record is
  // made for the copy.
  for (const QString& id : {theirs, hooked, mine}) {
    SCOPED_TRACE(id.toStdString());
    BusClient& caller = id == mine ? client : other;
    EXPECT_FALSE(caller.Call(path, "SaveDataToFile", {id, copy}).value(0).toBool());
    EXPECT_EQ(caller.LastException(path),
              "The project " + id +
                  " cannot be saved as another file: other programs have it open as "
                  "well. Save it as its own file, or open the new file as a project "
                  "of its own.");
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(Record(copy), nullptr);
  }
  other.Call(path, "SetCustomerName", {theirs, "Deras AB"});
  // Saving to the file all three share is allowed, and the record keeps its three locks.
  EXPECT_TRUE(other.Call(path, "SaveDataToFile", {theirs, file}).value(0).toBool())
      << "its own file it saves";
  EXPECT_EQ(Record(file)->LockCount(), 3);

  // Alone on the state, a program saves it under another name.
  other.Call(path, "CloseProject", {theirs});
  other.Call(path, "CloseProject", {hooked});
  // Alone on the state, the desktop's save-as moves its opening to the copy and drops the record
  // of the old file.
  EXPECT_TRUE(Save(mine, copy));
  EXPECT_EQ(client.LastException(path), "");
  EXPECT_EQ(Record(file), nullptr);
  EXPECT_EQ(Close(mine), 0);
  EXPECT_EQ(App().Projects().Count(), 0);
}

// A program with an application object of its own never opened the desktop's project: an id it
// learnt elsewhere changes nothing there, by a click or through a page object of its own.
TEST_F(SharedProjectTest, AProgramOnAnotherObjectCannotChangeAProjectItNeverOpened) {
  const QString userData = test::WriteFile(folder + "/bilaga.txt", "x");
  // The desktop links a file to c1; the returned id is what the page's delete below names and what
  // the page must still contain.
  const QString fileId =
      client.Call(path, "SetNodeLinkedFile", {mine, "c1", userData, "d", false}).value(0).toString();
  ASSERT_FALSE(fileId.isEmpty()) << client.LastException(path).toStdString();
  BusClient third("third");
  const QString own = third.Factory("CreateObject");
  // A page object made on the third client's own connection.
  const QString page = third.Factory("CreateObject", quillon::kWebBrowserProgId);
  const auto pageCall = [&](const char* method, const QVariantList& args) {
    automation::CallMethod(third.Connection(), quillon::kBusName, page, quillon::kWebBrowserInterface, method,
                           args);
  };
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"BrowserClick",
       [&] {
         EXPECT_EQ(third.Call(own, "BrowserClick", {mine + " CHECK c1 1", "CD"}).value(0).toInt(), -1);
         EXPECT_EQ(third.LastException(own),
                   "The project file id \"" + mine + "\" is not open: it was closed or never given here.");
       }},
      {"the page's check box",
       [&] {
         pageCall("OnClickStatusCheckbox", {mine + " CHECK c1", "1", "CD"});
       }},
      {"the page's delete",
       [&] { pageCall("OnDeleteFile", {"BId={B1}|PId=" + mine + "|NId=c1|FId=" + fileId}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refreshed.clear();
    c.call();
    EXPECT_TRUE(refreshed.isEmpty());
    const QString xml = client.Call(path, "GetXml", {mine, folder + "/page.xml", "B1"}).value(0).toString();
    ASSERT_EQ(xml, folder + "/page.xml") << client.LastException(path).toStdString();
    EXPECT_TRUE(QString::fromUtf8(test::ReadFile(xml)).contains(fileId)) << "the link stays";
  }
  // False means none of the three cases ticked c1; this call sets the tick itself.
  EXPECT_FALSE(Ticked(mine)) << "the desktop's project was not ticked";
  // A program on the desktop's own object works on the project with the desktop's id.
  refreshed.clear();
  // Value 0 clears the tick that Ticked just set, and returns 0 because the box changed. The
  // refresh goes to the desktop's id.
  EXPECT_EQ(other.Call(path, "BrowserClick", {mine + " CHECK c1 0", "CD"}).value(0).toInt(), 0);
  EXPECT_TRUE(refreshed.contains(mine));
  Close(mine);
}

TEST_F(SharedProjectTest, CustomerDataSetByOneProgramRefreshesEveryOpeningsPage) {
  const QString theirs = other.Call(path, "OpenProject", {file, "", "", "CD"}).value(0).toString();
  ASSERT_EQ(theirs.size(), 36) << other.LastException(path).toStdString();
  const struct {
    const char *method, *value, *getter;
  } setters[] = {
      {"SetCustomerName", "Nytt AB", "GetCustomerName"},
      {"SetCustomerSSN", "556000-0005", "GetCustomerSSN"},
      {"SetCustomerClientId", "K7", "GetCustomerClientId"},
  };
  // Each setter, called with the other's own id, refreshes the desktop's page, and the desktop's
  // getter then reads the new value.
  for (const auto& c : setters) {
    SCOPED_TRACE(c.method);
    refreshed.clear();
    other.Call(path, c.method, {theirs, c.value});
    EXPECT_EQ(other.LastException(path), "");
    EXPECT_TRUE(refreshed.contains(mine)) << refreshed.join(' ').toStdString();
    EXPECT_EQ(client.Call(path, c.getter, {mine}).value(0).toString(), c.value);
  }
  // A value the project file cannot hold is refused and refreshes nothing.
  refreshed.clear();
  // A line break in a name is refused with an error and no refresh.
  other.Call(path, "SetCustomerName", {theirs, "Rad\nbrytning"});
  EXPECT_NE(other.LastException(path), "");
  EXPECT_TRUE(refreshed.isEmpty());
  other.Call(path, "CloseProject", {theirs});
  Close(mine);
}

// Whatever another program changes in the state it shares with the desktop reaches the desktop's
// page, once per call, also when the call makes its change through other calls of the interface.
TEST_F(SharedProjectTest, EveryChangeOfTheSharedStateRefreshesTheOtherOpeningOnce) {
  const QString theirs = other.Call(path, "OpenProject", {file, "", "", "CD"}).value(0).toString();
  ASSERT_EQ(theirs.size(), 36) << other.LastException(path).toStdString();
  const QString attachment = test::WriteFile(folder + "/bilaga.txt", "bilaga");
  // Every case calls with the other's own id, followed by the case's arguments.
  const auto call = [&](const char* method, const QVariantList& args) {
    return other.Call(path, method, QVariantList{theirs} + args);
  };
  QString fileId;
  QString documents;
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"SetCurrentYear", [&] { call("SetCurrentYear", {kYear2}); }},
      {"ReplaceCurrentYear", [&] { call("ReplaceCurrentYear", {kYear3}); }},
      {"DeleteYear", [&] { EXPECT_TRUE(call("DeleteYear", {kYear3}).value(0).toBool()); }},
      {"SetUsedFile",
       [&] {
         call("SetUsedFile", {"/arsredovisning.dat", "Ravelin"});
       }},
      {"SetNodeCommandParam",
       [&] {
         call("SetNodeCommandParam", {"c1", "p"});
       }},
      {"SetNodeLinkedFile",
       [&] {
         fileId = call("SetNodeLinkedFile", {"c1", attachment, "d", false}).value(0).toString();
       }},
      {"DeleteNodeLinkedFile",
       [&] {
         call("DeleteNodeLinkedFile", {"c1", fileId});
       }},
      {"ChangeCustomerData", [&] { call("ChangeCustomerData", {}); }},
      {"a documents snapshot that links a document",
       [&] {
         documents = ReadDocuments(other, theirs);
         AddDocument(documents, attachment, "Bilaga");
         call("SetExternalDocumentsSnapshot", {documents});
       }},
      {"a documents snapshot that links it again",
       [&] { call("SetExternalDocumentsSnapshot", {documents}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refreshed.clear();
    c.change();
    EXPECT_EQ(other.LastException(path), "");
    // Exactly one refresh for the desktop per call, even where a call makes its change through
    // other calls of the interface.
    EXPECT_EQ(refreshed.count(mine), 1) << refreshed.join(' ').toStdString();
  }
  // SetCurrentYear added 2024, ReplaceCurrentYear renamed it to 2025 and DeleteYear removed 2025,
  // so only kYear is left.
  EXPECT_EQ(client.Call(path, "GetListOfYears", {mine}).value(0).toString(), kYear)
      << "the year added, renamed, deleted";
  // The second snapshot, the same list set again, left a single entry instead of adding a second
  // "Bilaga".
  EXPECT_EQ(Descriptions(Record(file)), QStringList{"Bilaga"});
  other.Call(path, "CloseProject", {theirs});
  Close(mine);
}

// The desktop changes the project while the server refreshes its page for another program's
// change: that is a call of its own, and its change is refreshed too, not folded into the other's.
TEST_F(SharedProjectTest, AChangeMadeDuringAnotherChangesRefreshIsRefreshedOnItsOwn) {
  const QString theirs = other.Call(path, "OpenProject", {file, "", "", "CD"}).value(0).toString();
  ASSERT_EQ(theirs.size(), 36) << other.LastException(path).toStdString();
  bool changeOnRefresh = true;
  desktopSink.onRecord = [&](const QString& line) {
    if (!line.contains("OnRefresh(")) return;
    refreshed << line.section('(', 1).chopped(1);
    // std::exchange returns true only once, so the desktop makes a single change from inside the
    // first refresh, and the changes do not nest further.
    if (std::exchange(changeOnRefresh, false)) client.Call(path, "SetCustomerName", {mine, "Kund AB"});
  };
  other.Call(path, "SetUsedFile", {theirs, "/arsredovisning.dat", "Ravelin"});
  EXPECT_EQ(other.LastException(path), "");
  EXPECT_EQ(client.LastException(path), "");
  // Two refreshes: one for the other's SetUsedFile and one for the desktop's own name change made
  // during it.
  EXPECT_EQ(refreshed.count(mine), 2) << refreshed.join(' ').toStdString();
  EXPECT_EQ(other.Call(path, "GetCustomerName", {theirs}).value(0).toString(), "Kund AB");
  other.Call(path, "CloseProject", {theirs});
  Close(mine);
}

// A documents snapshot is the whole list: made before another program changed the list, it would
// drop that change, so it is refused until its program has read the list again. A read is its
// reader's: another program changes the list with an opening of its own or, as a sibling the
// desktop handed a command, with the desktop's id; the desktop's older list is refused alike.
TEST_F(SharedProjectTest, ASnapshotOfADocumentListThatChangedSinceItWasReadIsRefused) {
  const QString theirs = other.Call(path, "OpenProject", {file, "", "", "CD"}).value(0).toString();
  ASSERT_EQ(theirs.size(), 36) << other.LastException(path).toStdString();
  const QString own = test::WriteFile(folder + "/var.txt", "var");
  const QString deras = test::WriteFile(folder + "/deras.txt", "deras");
  // The first round uses the other's own opening; the second uses the desktop's id from the other
  // client. The lists grow across rounds, so before is taken anew each round.
  for (const QString& otherId : {theirs, mine}) {
    SCOPED_TRACE(otherId == mine ? "with the desktop's id" : "with an opening of its own");
    const QStringList before = Descriptions(Record(file));
    // The desktop reads before the other program changes the list, so this read is outdated after
    // the next call.
    const QString ours = ReadDocuments(client, mine);
    const QString their = ReadDocuments(other, otherId);
    AddDocument(their, deras, "Deras bilaga");
    other.Call(path, "SetExternalDocumentsSnapshot", {otherId, their});
    ASSERT_EQ(other.LastException(path), "");
    ASSERT_EQ(Descriptions(Record(file)), before + QStringList{"Deras bilaga"});

    AddDocument(ours, own, "Vår bilaga");
    refreshed.clear();
    // Refused with no change to the list and no refresh.
    client.Call(path, "SetExternalDocumentsSnapshot", {mine, ours});
    EXPECT_EQ(client.LastException(path),
              "The documents of the project " + mine +
                  " were changed after this program read them, by another program or on the page. Nothing "
                  "was replaced: read the documents again and make the change there.");
    EXPECT_EQ(Descriptions(Record(file)), before + QStringList{"Deras bilaga"});
    EXPECT_TRUE(refreshed.isEmpty());

    // Read again, the desktop's document goes in beside theirs; their old list is outdated now.
    const QString again = ReadDocuments(client, mine);
    AddDocument(again, own, "Vår bilaga");
    client.Call(path, "SetExternalDocumentsSnapshot", {mine, again});
    EXPECT_EQ(client.LastException(path), "");
    EXPECT_EQ(Descriptions(Record(file)), before + QStringList({"Deras bilaga", "Vår bilaga"}));
    // The other's list was read before the desktop's accepted change, so it is refused now.
    other.Call(path, "SetExternalDocumentsSnapshot", {otherId, their});
    EXPECT_TRUE(other.LastException(path).startsWith("The documents of the project " + otherId));
    EXPECT_EQ(Descriptions(Record(file)), before + QStringList({"Deras bilaga", "Vår bilaga"}));
  }
  other.Call(path, "CloseProject", {theirs});
  Close(mine);
}

// The desktop's documents overview works on the server's temp copies without owning them: a
// document made a link there leaves the server's copy alone, so a list the server refuses (another
// program changed the documents meanwhile) costs the project nothing.
TEST_F(SharedProjectTest, ADocumentUnembeddedInAListTheServerRefusesKeepsTheProjectsCopy) {
  const QString theirs = other.Call(path, "OpenProject", {file, "", "", "CD"}).value(0).toString();
  ASSERT_EQ(theirs.size(), 36) << other.LastException(path).toStdString();
  const QString documents = ReadDocuments(client, mine);
  AddDocument(documents, test::WriteFile(folder + "/avtal.txt", "avtal"), "Avtal", /*embedded=*/true);
  client.Call(path, "SetExternalDocumentsSnapshot", {mine, documents});
  ASSERT_EQ(client.LastException(path), "");

  const QString ours = ReadDocuments(client, mine);
  {
    TExternalDocumentManager overview(/*keepFiles=*/true);
    overview.LoadFromSnapshot(LoadED_SnapshotFile(ours));
    // Makes the embedded document a link to a copy at a new path. keepFiles is true, so the
    // server's temp copy is left where it is.
    ASSERT_NE(overview.Unembed(overview.GetDocument(0), folder + "/avtal-kopia.txt", false), nullptr);
    SaveED_SnapshotFile(overview.SaveToSnapshot(), ours);
  }
  const QString their = ReadDocuments(other, theirs);
  AddDocument(their, test::WriteFile(folder + "/deras.txt", "deras"), "Deras bilaga");
  other.Call(path, "SetExternalDocumentsSnapshot", {theirs, their});
  ASSERT_EQ(other.LastException(path), "");
  // Refused because the other program changed the list after this read.
  client.Call(path, "SetExternalDocumentsSnapshot", {mine, ours});
  EXPECT_TRUE(client.LastException(path).startsWith("The documents of the project " + mine));

  EXPECT_TRUE(Save(mine, file)) << client.LastException(path).toStdString();
  other.Call(path, "CloseProject", {theirs});
  Close(mine);
  const QString again = Open(file).first;
  const TProjectFile* record = Record(file);
  ASSERT_EQ(Descriptions(record), QStringList({"Avtal", "Deras bilaga"}));
  // The document is still embedded, and its copy is intact after saving and reopening.
  EXPECT_EQ(test::ReadFile(record->Documents.GetDocument(0)->TempFileName()), "avtal");
  Close(again);
}

// Ids are taken in any case, but a page knows its project by the id as it was given out.
TEST_F(SharedProjectTest, AChangeMadeWithTheIdInAnotherCaseRefreshesThePagesUnderTheirOwnId) {
  const QString lower = mine.toLower();
  ASSERT_NE(lower, mine);
  const struct {
    const char* method;
    QVariantList args;
  } calls[] = {
      {"SetCustomerName", {lower, "Nytt AB"}},
      {"SetCustomerSSN", {lower, "556000-0005"}},
      {"SetCustomerClientId", {lower, "K7"}},
      {"BrowserClick", {lower + " CHECK c1 1", "CD"}},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.method);
    refreshed.clear();
    other.Call(path, c.method, c.args);
    EXPECT_EQ(other.LastException(path), "");
    // Exactly one refresh, under the id as it was given out, not as it was written in the call.
    EXPECT_EQ(refreshed, QStringList{mine});
  }
  Close(mine);
}

// A program on the running object acts for the desktop, but the desktop's opening stays where the
// desktop put it: saved elsewhere, it would leave the desktop's file unlocked under the desktop.
TEST_F(SharedProjectTest, OnlyTheOpenerSavesItsProjectUnderAnotherName) {
  // A second project of the desktop's that was never saved, so it holds no file.
  const QString made = NewProject("556000-0002");  // the desktop's, never saved
  ASSERT_EQ(made.size(), 36) << client.LastException(path).toStdString();
  const QString copy = folder + "/Kopia.wfd";
  // The desktop's opening, its unsaved project and the first id in lower case are all refused to
  // the other program.
  for (const QString& id : {mine, made, mine.toLower()}) {
    SCOPED_TRACE(id.toStdString());
    EXPECT_FALSE(other.Call(path, "SaveDataToFile", {id, copy}).value(0).toBool());
    EXPECT_EQ(other.LastException(path), "The project " + id +
                                             " was opened by another program: only that program saves it "
                                             "under another name.");
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(Record(copy), nullptr);
    EXPECT_EQ(LockCount(), 1);
    EXPECT_FALSE(WritableElsewhere(file)) << "the desktop's lock stays";
  }

  // In the project's own file the program saves the desktop's work, as before.
  EXPECT_EQ(other.Call(path, "BrowserClick", {mine + " CHECK c1 1", "CD"}).value(0).toInt(), 0);
  EXPECT_TRUE(other.Call(path, "SaveDataToFile", {mine, file}).value(0).toBool())
      << other.LastException(path).toStdString();
  EXPECT_EQ(LockCount(), 1);
  EXPECT_FALSE(WritableElsewhere(file));

  // The desktop itself saves under any name.
  EXPECT_TRUE(Save(made, copy)) << client.LastException(path).toStdString();
  ASSERT_NE(Record(copy), nullptr);
  EXPECT_FALSE(WritableElsewhere(copy));
  EXPECT_EQ(Close(made), 0);
  EXPECT_EQ(Close(mine), 0);
  const QString again = Open(file).first;
  EXPECT_TRUE(Ticked(again)) << "the program's save in the project's own file holds its tick";
  Close(again);
}

// The engine knows a state by every file it was read from or saved to, the server's temporary
// user data among them; only a project file an opening holds is a project to join.
TEST_F(SharedProjectTest, OnlyAProjectFileAnOpeningHoldsIsJoinedOrOpen) {
  const QString userData = client.Call(path, "GetUserDataFileName", {mine}).value(0).toString();
  ASSERT_TRUE(QFileInfo::exists(userData)) << client.LastException(path).toStdString();
  const QString closed = SavedProject("Stangd.wfd");
  const QString plain = test::WriteFile(folder + "/plain.txt", "x");
  // The temp user data under its own name and under the /proc/self/root prefix, a saved file that
  // is closed, and a file that is not a project: none of them is an open project to join or to
  // report open.
  for (const QString& name : {userData, "/proc/self/root" + userData, closed, plain}) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(other.Call(path, "HookOntoProject", {name}).value(0).toString(), "");
    EXPECT_EQ(other.LastException(path),
              "The file " + name + " is no project file open here: only an open project can be joined.");
    EXPECT_FALSE(other.Call(path, "IsProjectOpen", {name, ""}).value(0).toBool());
    EXPECT_EQ(App().Openings().Ids(), QStringList{mine});
  }
  const QString hooked = other.Call(path, "HookOntoProject", {file}).value(0).toString();
  ASSERT_EQ(hooked.size(), 36) << other.LastException(path).toStdString();
  // The joined opening raises the lock count to 2, just as an OpenProject would.
  EXPECT_EQ(LockCount(), 2) << "a joined opening holds the file like the others";
  other.Call(path, "CloseProject", {hooked});
  Close(mine);
}

// Names of the desktop's project file by which a write would reach it: its own and others.
QStringList OtherNamesOf(const QString& file, const QString& folder) {
  // /proc/self/root leads through this process's root to the same file under a different string.
  QStringList names{"/proc/self/root" + file};
  const QString link = folder + "/link.wfd";
  // A symbolic link and a hard link, both made in folder; the hard link shares the file's inode
  // without pointing at its path.
  EXPECT_TRUE(QFile::link(file, link));
  names << link;
  const QString hard = folder + "/hard.wfd";
  EXPECT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(hard).constData()), 0);
  names << hard;
  // The server runs in this process: its lock is one of these descriptors.
  for (const QFileInfo& fd :
       QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
    if (fd.symLinkTarget() == file) names << fd.filePath();
  // Three names are added above without a descriptor, so more than three means at least one
  // descriptor was found.
  EXPECT_GT(names.size(), 3) << "the lock's descriptor was not found";
  return names;
}

TEST_F(SharedProjectTest, NoPathTheServerWritesForAClientIsAHeldProjectFileOrAWorkingFile) {
  // A project another application object holds.
  BusClient third("third");
  const QString own = third.Factory("CreateObject");
  // A project of another application object, saved so that that object holds its file.
  const QString theirs =
      third.Call(own, "NewProject", {templateFile, kYear, "CD", "556000-0002"}).value(0).toString();
  const QString theirFile = folder + "/Deras.wfd";
  ASSERT_TRUE(third.Call(own, "SaveDataToFile", {theirs, theirFile}).value(0).toBool())
      << third.LastException(own).toStdString();
  const QString userData = client.Call(path, "GetUserDataFileName", {mine}).value(0).toString();
  ASSERT_TRUE(QFileInfo::exists(userData));
  // A temp file the server handed out and keeps with the project.
  const QString snapshot = client.Call(path, "GetExternalDocumentsSnapshot", {mine}).value(0).toString();
  ASSERT_TRUE(QFileInfo::exists(snapshot));
  const QString made = NewProject("556000-0003");  // the desktop's, saved nowhere yet

  struct Target {
    // The refusal message names the held file, not the path the client gave.
    QString path, held;  // the path a client names, the file it reaches
  };
  QList<Target> targets;
  // The desktop's file under every name OtherNamesOf finds, the other object's file, the desktop's
  // user data and the handed-out snapshot, each written directly or through /proc/self/root.
  for (const QString& name : QStringList{file} + OtherNamesOf(file, folder)) targets.append({name, file});
  targets.append({theirFile, theirFile});
  targets.append({"/proc/self/root" + theirFile, theirFile});
  targets.append({userData, userData});
  targets.append({"/proc/self/root" + userData, userData});
  targets.append({snapshot, snapshot});

  const QStringList held{file, theirFile, userData, snapshot};
  // The bytes of every held file, so that each refused write can be shown to have written nothing.
  QHash<QString, QByteArray> before;
  for (const QString& f : held) before[f] = test::ReadFile(f);
  const struct {
    const char* call;
    std::function<void(BusClient&, const QString& target)> write;
  } calls[] = {
      {"GetXml",
       [&](BusClient& c, const QString& t) {
         // GetXml writes the desktop's page to the target path.
         c.Call(path, "GetXml", {mine, t, "B1"});
       }},
      {"SaveDataToFile",
       [&](BusClient& c, const QString& t) {
         // The desktop's unsaved project saved to the target path.
         c.Call(path, "SaveDataToFile", {made, t});
       }},
  };
  for (const auto& call : calls) {
    for (const Target& target : targets) {
      SCOPED_TRACE(std::string(call.call) + " " + target.path.toStdString());
      call.write(client, target.path);
      EXPECT_EQ(client.LastException(path), "The file " + target.held + " is locked by another application");
      // After every attempt, every held file keeps its bytes and both project files stay locked.
      for (const QString& f : held) EXPECT_EQ(test::ReadFile(f), before[f]) << f.toStdString();
      EXPECT_FALSE(WritableElsewhere(file));
      EXPECT_FALSE(WritableElsewhere(theirFile));
    }
  }
  // A sibling on the object is refused alike; a fresh path is written.
  other.Call(path, "GetXml", {mine, "/proc/self/root" + file, "B1"});
  EXPECT_EQ(other.LastException(path), "The file " + file + " is locked by another application");
  const QString page = folder + "/page.xml";
  EXPECT_EQ(other.Call(path, "GetXml", {mine, page, "B1"}).value(0).toString(), page);

  // Every holder goes on as if nothing was asked.
  EXPECT_FALSE(Ticked(mine));
  EXPECT_TRUE(Save(mine, file)) << client.LastException(path).toStdString();
  EXPECT_TRUE(third.Call(own, "SaveDataToFile", {theirs, theirFile}).value(0).toBool())
      << third.LastException(own).toStdString();
  EXPECT_EQ(Close(mine), 0);
  EXPECT_EQ(Close(made), 0);
  const QString again = Open(file).first;
  ASSERT_EQ(again.size(), 36) << client.LastException(path).toStdString();
  EXPECT_TRUE(Ticked(again));
  Close(again);
}

TEST_F(ProjectsTest, AnotherProcessReadsAnOpenProjectButCannotLockOrWriteIt) {
  const QString file = SavedProject("Kund.wfd");
  const QString id = Open(file).first;
  ASSERT_EQ(id.size(), 36);
  // Runs this test binary again, filtered to the probe, with the project file passed in an
  // environment variable.
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("JOV_PROBE_FILE", file);
  probe.setProcessEnvironment(env);
  probe.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ProjectFileProbe.*"});
  ASSERT_TRUE(probe.waitForFinished(30000));
  // The probe's output is printed on failure; the OK line shows that the probe ran rather than
  // skipped.
  EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardOutput().toStdString();
  EXPECT_TRUE(QString::fromUtf8(probe.readAllStandardOutput()).contains("[       OK ] ProjectFileProbe"));
  Close(id);
}

// Runs only in the second process that the test above starts.
TEST(ProjectFileProbe, OpenProjectOfAnotherProcess) {
  const QString file = qEnvironmentVariable("JOV_PROBE_FILE");
  // In an ordinary run the variable is not set and the probe is skipped.
  if (file.isEmpty()) GTEST_SKIP() << "run from AnotherProcessReadsAnOpenProjectButCannotLockOrWriteIt";
  EXPECT_EQ(ReadWorkflowTemplate(file), "Bokslut");
  EXPECT_EQ(ReadWorkflowFinancialYear(file), kYear);
  // The parent process still holds the file, so another process cannot take a write lock on it but
  // can read the template and the year.
  EXPECT_FALSE(WritableElsewhere(file)) << "no exclusive lock for writing";
  const QByteArray before = test::ReadFile(file);
  const QString data = test::WriteFile(test::MakeTempFolder("probe") + "/data.xml", "<x/>");
  TExternalDocumentManager documents(false);
  // Writing the project file from this process throws, and the file's bytes are unchanged.
  EXPECT_THROW(WriteWorkflowFile(file, data, "", "1", kYear, "Bokslut", "", &documents), Exception);
  EXPECT_EQ(test::ReadFile(file), before);
}

TEST_F(ProjectsTest, FilesThatAreNotWrittenAreReportedAndRelativePathsRefused) {
  const QString id = NewProject();
  ASSERT_EQ(id.size(), 36) << client.LastException(path).toStdString();
  const QString cwd = QDir::currentPath();
  const QString work = test::MakeTempFolder("cwd");
  // The current folder belongs to the whole process, the server included, so a relative name would
  // resolve inside work.
  ASSERT_TRUE(QDir::setCurrent(work));
  const struct {
    QString file, message;
  } cases[] = {
      {folder + "/missing/Ny.wfd", ""},  // the file system's own reason
      {"Ny.wfd", "The file name \"Ny.wfd\" is not a full path."},
      {"projects/../Ny.wfd", "The file name \"projects/../Ny.wfd\" is not a full path."},
      {"", "No file name was given."},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Save(id, c.file)) << c.file.toStdString();
    const QString kept = client.LastException(path);
    EXPECT_NE(kept, "") << c.file.toStdString();
    if (!c.message.isEmpty()) {
      EXPECT_EQ(kept, c.message);
    }
  }
  // No refused save wrote anything into the current folder or created the missing folder.
  EXPECT_EQ(QDir(work).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
  EXPECT_FALSE(QFileInfo::exists(folder + "/missing"));

  // Opening by a relative name reads nothing from the server's folder either.
  const QString saved = SavedProject("Kund.wfd");
  // A real file exists under the relative name in the current folder, and the relative open still
  // refuses it.
  ASSERT_TRUE(QFile::copy(saved, work + "/Kund.wfd"));
  EXPECT_EQ(Open("Kund.wfd").first, "");
  EXPECT_EQ(client.LastException(path), "The file name \"Kund.wfd\" is not a full path.");
  EXPECT_EQ(App().Projects().FindByFileName(work + "/Kund.wfd"), nullptr);
  // Nor is a relative name answered as a project that is not open.
  const QString opened = Open(work + "/Kund.wfd").first;
  ASSERT_EQ(opened.size(), 36) << client.LastException(path).toStdString();
  // IsProjectOpen and HookOntoProject give the relative-name refusal rather than a plain "not
  // open".
  EXPECT_FALSE(client.Call(path, "IsProjectOpen", {"Kund.wfd", ""}).value(0).toBool());
  EXPECT_EQ(client.LastException(path), "The file name \"Kund.wfd\" is not a full path.");
  EXPECT_EQ(client.Call(path, "HookOntoProject", {"Kund.wfd"}).value(0).toString(), "");
  EXPECT_EQ(client.LastException(path), "The file name \"Kund.wfd\" is not a full path.");
  EXPECT_EQ(Close(opened), 0);
  // Restores the process's current folder for the tests that follow.
  QDir::setCurrent(cwd);
}

// Lets every FIFO in the list go after a grace time, as a writer and reader that comes and goes, so
// that a server that waits on one is freed again (and the test finishes, failing on the time).
class FifoRelease {
 public:
  // SIGPIPE is ignored for the whole process, so writing to a FIFO that has lost its reader fails
  // rather than ending the test.
  FifoRelease(QStringList fifos, int graceMs) : fifos_(std::move(fifos)) {
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this, graceMs] {
      // Waits in 20 ms steps: a grace of 2500 ms is 125 steps. stop_ is checked on every step, so
      // a destructor during the grace does not wait it out.
      for (int waited = 0; waited < graceMs && !stop_; waited += 20) ::usleep(20000);
      while (!stop_) {
        for (const QString& fifo : fifos_) {
          // On Linux, opening a FIFO read-write succeeds without a peer and counts as both reader
          // and writer, which frees a server blocked opening it either way. O_NONBLOCK keeps the
          // reads below from blocking.
          const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) continue;
          char buffer[4096];
          // Drains whatever was written, ten times with 10 ms pauses, about 100 ms per FIFO,
          // before closing and moving on to the next one.
          for (int i = 0; i < 10; ++i) {
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            ::usleep(10000);
          }
          ::close(fd);
        }
      }
    });
  }
  // Sets the flag and joins; the thread ends once its current drain loop finishes.
  ~FifoRelease() {
    stop_ = true;
    thread_.join();
  }

 private:
  QStringList fifos_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ProjectsTest, APipeOrDeviceNamedAsAFileIsRefusedWithoutWaiting) {
  const QString id = NewProject();
  ASSERT_EQ(id.size(), 36) << client.LastException(path).toStdString();
  const QString saved = SavedProject("Kund.wfd");
  const QString fifo = folder + "/x.wfd";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString fifoLink = folder + "/link.wfd";
  ASSERT_TRUE(QFile::link(fifo, fifoLink));
  const QString device = folder + "/device.wfd";
  // A symbolic link to a character device, named like a project file.
  ASSERT_TRUE(QFile::link("/dev/zero", device));
  const QString fifoTemplate = folder + "/x.wft";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifoTemplate).constData(), 0600), 0);
  // A FIFO among the installed templates, which every project's opening looks through.
  const QString installedFifo = templates + "/Zz.wft";
  ASSERT_EQ(::mkfifo(QFile::encodeName(installedFifo).constData(), 0600), 0);

  const struct {
    const char* name;
    std::function<void()> call;
    // true when the call must leave an error in LastException; false when it must leave none.
    bool refused;
  } cases[] = {
      {"OpenProject of a FIFO", [&] { Open(fifo); }, true},
      {"OpenProject of a link to a FIFO", [&] { Open(fifoLink); }, true},
      {"OpenProject of a device", [&] { Open(device); }, true},
      {"OpenProject with a FIFO as template", [&] { Open(saved, "", fifoTemplate); }, true},
      {"SaveDataToFile to a FIFO", [&] { Save(id, fifo); }, true},
      {"SaveDataToFile to a link to a FIFO", [&] { Save(id, fifoLink); }, true},
      {"LoadFile of a FIFO",
       [&] {
         client.Call(path, "LoadFile", {id, fifo, kYear});
       },
       true},
      {"NewProject of a FIFO template",
       [&] {
         client.Call(path, "NewProject", {fifoTemplate, kYear, "AB", ""});
       },
       true},
      {"LoadTemplate of a FIFO", [&] { client.Call(path, "LoadTemplate", {fifoTemplate}); }, true},
      {"GetXml into a FIFO",
       [&] {
         client.Call(path, "GetXml", {id, fifo, "{B1}"});
       },
       true},
      {"SetNodeLinkedFile of a FIFO",
       [&] {
         client.Call(path, "SetNodeLinkedFile", {id, "c1", fifoLink, "d", true});
       },
       true},
      {"SetExternalDocumentsSnapshot of a FIFO",
       [&] {
         // This refusal arrives as a thrown bus error, and LastException stays empty.
         EXPECT_THROW(client.Call(path, "SetExternalDocumentsSnapshot", {id, fifo}),
                      automation::EAutomationError);
       },
       false},
      {"OpenProject beside a FIFO among the templates",
       [&] {
         // A FIFO among the templates must not stop a normal opening.
         const auto [opened, year] = Open(saved);
         EXPECT_EQ(opened.size(), 36);
         EXPECT_EQ(Close(opened), 0);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for every case, so each case has its full 2500 ms of grace before anything frees
    // the server.
    const FifoRelease release({fifo, fifoTemplate, installedFifo}, 2500);
    QElapsedTimer timer;
    timer.start();
    c.call();
    // The 2000 ms bound lies before the release starts at 2500 ms, so a server that blocks fails
    // here instead of hanging the run.
    EXPECT_LT(timer.elapsed(), 2000) << "the server waited on the file";
    const QString kept = client.LastException(path);
    if (c.refused) {
      EXPECT_NE(kept, "");
    } else {
      EXPECT_EQ(kept, "");
    }
  }
  // The refusal names the file and why.
  Open(fifoLink);
  EXPECT_EQ(
      client.LastException(path),
      "\"" + fifoLink + "\" is no regular file: a folder, a pipe or a device is neither read nor written.");
  // None of the refused names left a record behind.
  for (const QString& file : {fifo, fifoLink, device}) EXPECT_EQ(Record(file), nullptr) << file.toStdString();
}

TEST_F(ProjectsTest, LoadFileBeyondTheItemLimitIsRefusedBeforeItIsRead) {
  const QString id = NewProject();
  ASSERT_EQ(id.size(), 36) << client.LastException(path).toStdString();
  client.Call(path, "SetCustomerName", {id, "Kund AB"});
  // 64 << 20 is 67,108,864 bytes, the limit the message below names.
  const qint64 limit = qint64(64) << 20;
  const QString huge = folder + "/huge.xml";
  QFile file(huge);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Resized to 67,108,865 bytes, one byte over the limit.
  ASSERT_TRUE(file.resize(limit + 1));  // a hole: no disk and no time to make
  file.close();
  EXPECT_NE(client.Call(path, "LoadFile", {id, huge, kYear}).value(0).toInt(), 0);
  EXPECT_EQ(client.LastException(path),
            QString("The file \"%1\" is larger than %2 bytes, the most that is read from one file.")
                .arg(huge)
                .arg(limit));
  // The customer name set before is unchanged, so the refused load left the state as it was.
  EXPECT_EQ(client.Call(path, "GetCustomerName", {id}).value(0).toString(), "Kund AB");
}

}  // namespace
}  // namespace jov
