/*
 * Tests the workflow manager against a fake application COM object, a fake shell and scripted
 * dialogs. The fixture registers an observer that stands in for the window owning project "P1".
 * The observer records every notification as "id:kind", runs built-in commands for P1, answers
 * P1's file name and claims browser "{B1}". The tests cover building user file names, turning
 * server failures into exceptions, editing customer data, checking the server version, routing
 * events and built-in commands, opening or copying associated files, the OK-to-execute question
 * and adding files.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "desktop/workflow/WorkflowManager.h"
#include "desktop/workflow/WorkflowTexts.h"
#include "platform/debuglog/DebugLog.h"
#include "platform/registry/Registry.h"
#include "shared/framework/JOVSettings.h"
#include "tests/support/FakeApplicationCom.h"
#include "tests/support/FakeShell.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using Data = TWorkflowManager::TExecuteCommandData;
using Param = TWorkflowManager::ProjectEventParam;

// Dialogs that answer as told and record what was asked.
class ScriptedDialogs : public IWorkflowDialogs {
 public:
  // Every method logs what it was asked in asked and answers from the public fields below, so a
  // test scripts answers by setting fields.
  bool EditCompanyInfo(TWorkflowCompanyInfoRec& record) override {
    asked << "customer";
    if (!companyOk) return false;
    record = edited;
    return true;
  }
  bool ShowFileConnectionMissing() override {
    asked << "connection";
    return connectionYes;
  }
  QString OpenFileName() override {
    asked << "open";
    return openFile;
  }
  // Logs the incoming description and link flag before overwriting them with the scripted answers.
  bool AttachExternalFile(const QString& fileName, QString& description, bool& asLink) override {
    asked << "attach " + fileName + " [" + description + "] " + (asLink ? "link" : "embed");
    description = attachDescription;
    asLink = attachAsLink;
    return attachOk;
  }
  bool MainWindowDisabled() override { return disabled; }

  QStringList asked;
  bool companyOk = false;
  TWorkflowCompanyInfoRec edited;
  bool connectionYes = false;
  QString openFile;
  QString attachDescription;
  bool attachAsLink = false;
  bool attachOk = false;
  bool disabled = false;
};

// A manager on the fake client, installed as the singleton, with a window that owns project
// "P1" and browser "{B1}".
class WorkflowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<test::FakeServerManager>();
    com = server->com;
    manager = server->manager;
    // Only these three document types have a desktop handler, so only they can be opened through
    // the fake shell.
    for (const char* type :
         {"application/vnd.ms-excel", "application/pdf", "application/vnd.oasis.opendocument.text"})
      shell.handlers.insert(type, "office.desktop");
    dialogs = std::make_shared<ScriptedDialogs>();
    manager->SetDialogs(dialogs);
    // The parameter is a variant: a command data pointer, a file-name holder or a browser-match
    // request. Notifications for other projects are only recorded.
    window = manager->AddProjectObserver([this](const QString& id, int kind, Param param) {
      events << QStringLiteral("%1:%2").arg(id).arg(kind);
      if (id != "P1") return;
      if (auto* data = std::get_if<Data*>(&param)) ExecuteBuiltInCommand("P1", **data);
      if (auto* name = std::get_if<TStringObject*>(&param)) (*name)->Value = "/files/P1.wfd";
      if (auto* match = std::get_if<TWorkflowManager::TMatchRightBrowser*>(&param))
        (*match)->Matched = (*match)->BrowserId == "{B1}";
    });
  }
  void TearDown() override {
    // The subscription is dropped while the manager still exists, before the server that holds the
    // manager is destroyed.
    window.Reset();
    server.reset();
    // Clears the settings loaded by SetUserFilesFolder, so the next test starts without them.
    TJovCommonSettings::Finalize();
  }

  // Writes the folder to the registry and reloads the settings, so the manager reads the new path.
  // A Finalize is needed before the next call, as the loop below does.
  void SetUserFilesFolder(const QString& folder) {
    TRegistry reg(HKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
    reg.WriteString("WorkflowUserFiles", folder);
    TJovCommonSettings::Init("Tessdal Lexfors");
  }

  test::FakeApplicationCom* com = nullptr;
  TWorkflowManager* manager = nullptr;
  std::unique_ptr<test::FakeServerManager> server;
  std::shared_ptr<ScriptedDialogs> dialogs;
  TWorkflowManager::ProjectSubscription window;
  QStringList events;
  test::FakeShell shell;
  ScopedShell scopedShell{shell};
  test::ScopedRecordingMessages messages;
};

// Traces: "/data/" does not double the slash; the suffix goes between number and name; ":*?" is
// dropped from the number and quotes, <>, | and backslash from the name; tab, newline and \x01 are
// removed; an empty project id, folder, SSN or name each raises its own error.
TEST_F(WorkflowManagerTest, BuildUserDataFileNameTakesTheFolderNumberSuffixAndName) {
  const struct {
    const char *id, *folder, *ssn, *name, *suffix, *result, *error;
  } cases[] = {
      {"P1", "/data", "556036-0793", "Hansson AB", "", "/data/556036-0793 Hansson AB.wfd", nullptr},
      {"P1", "/data/", "5560360793", "A/S Nord", "2019", "/data/5560360793 2019 AS Nord.wfd", nullptr},
      {"P1", "/data", "55:60*36?", "\"Q\" <x> |y| \\z", "a/b", "/data/556036 ab Q x y z.wfd", nullptr},
      {"P1", "/data", "5560\t36\n",
       "Tab\x01"
       "Co",
       "", "/data/556036 TabCo.wfd", nullptr},
      {"", "/data", "1", "n", "", nullptr, "A projectId must be set"},
      // As the wizard lists it: a folder named by an environment variable.
      {"P1", "%JOV_TEST_USER_FILES%", "1", "n", "", "/data/1 n.wfd", nullptr},
      {"P1", "", "1", "n", "", nullptr, "There is no path for user files"},
      {"P1", "/data", "", "n", "", nullptr, "There is no SSN set"},
      {"P1", "/data", "1", "", "", nullptr, "There is no name set"},
  };
  // Lets the case naming the folder as %JOV_TEST_USER_FILES% expand to /data.
  qputenv("JOV_TEST_USER_FILES", "/data");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUserFilesFolder(c.folder);
    com->answers["GetCustomerSSN"] = {QString(c.ssn)};
    com->answers["GetCustomerName"] = {QString(c.name)};
    if (c.error == nullptr) {
      EXPECT_EQ(manager->BuildUserDataFileName(c.id, c.suffix), c.result);
    } else {
      try {
        manager->BuildUserDataFileName(c.id, c.suffix);
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(c.error)) << e.Message().toStdString();
      }
    }
    TJovCommonSettings::Finalize();
  }
}

// A failed save raises and sends no kind-0 notification.
TEST_F(WorkflowManagerTest, ChecksRaiseTheKeptMessageAndStopTheOperation) {
  com->failOn["SaveDataToFile"] = "disk full";
  EXPECT_THROW(manager->SaveDataToFile("P1", "/x.wfd", true), Exception);
  EXPECT_FALSE(events.contains("P1:0")) << "no notification after a failure";

  // The customer reads and writes of the dialog are checked too, so no message is left behind
  // for the next unrelated call.
  com->failOn.clear();
  // The failing read stops EditCompanyInfo before any dialog opens, and the kept message is
  // consumed rather than left for a later call.
  com->failOn["GetCustomerSSN"] = "no project";
  dialogs->companyOk = true;
  EXPECT_THROW(manager->EditCompanyInfo("P1"), Exception);
  EXPECT_TRUE(dialogs->asked.isEmpty());
  EXPECT_EQ(com->keptMessage, "");
}

// The server's false came without a kept message and the project looked saved.
TEST_F(WorkflowManagerTest, ASaveTheServerAnswersFalseWithoutAMessageRaisesThatItWasNotSaved) {
  // A plain false without a kept message must still raise ProjectNotSaved.
  com->answers["SaveDataToFile"] = {false};
  try {
    manager->SaveDataToFile("P1", "/x.wfd", true);
    ADD_FAILURE() << "a failed save looked saved";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), msg::ProjectNotSaved());
  }
  EXPECT_FALSE(events.contains("P1:0")) << "no notification after a failure";
}

TEST_F(WorkflowManagerTest, EditCompanyInfoWritesWhatTheDialogGaveOrNothingOnCancel) {
  com->answers["GetCustomerName"] = {"Old"};
  com->answers["GetCustomerSSN"] = {"1"};
  com->answers["GetCustomerClientId"] = {"7"};
  // The dialog declines, so only the three reads happen and no notification follows.
  manager->EditCompanyInfo("P1");
  EXPECT_EQ(com->calls,
            QStringList({"GetCustomerName(P1)", "GetCustomerSSN(P1)", "GetCustomerClientId(P1)"}));
  EXPECT_TRUE(events.isEmpty());

  com->calls.clear();
  dialogs->companyOk = true;
  dialogs->edited = {"", "55-1", "8"};
  manager->EditCompanyInfo("P1");
  // mid(3) skips the three reads; all three writes follow, an empty name included, and then a
  // single kind-0 notification.
  EXPECT_EQ(com->calls.mid(3),
            QStringList({"SetCustomerName(P1,)", "SetCustomerSSN(P1,55-1)", "SetCustomerClientId(P1,8)"}));
  EXPECT_EQ(events, QStringList{"P1:0"});
}

TEST_F(WorkflowManagerTest, TheServerVersionIsComparedByNumber) {
  const struct {
    const char* version;
    bool ok;
  } cases[] = {{"1.4", true}, {"1.4.0.0", true}, {"1.10", true},
               {"2.0", true}, {"1.3.9", false},  {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    messages->shown.clear();
    com->answers["GetServerVersion"] = {QString(c.version)};
    EXPECT_EQ(manager->IsWorkflowAvailable(true), c.ok);
    EXPECT_EQ(messages->shown.size(), c.ok ? 0 : 1);
    if (!c.ok) {
      EXPECT_TRUE(messages->shown.value(0).startsWith("4320 "));
    }
  }
}

TEST_F(WorkflowManagerTest, WithoutAServerNothingIsAvailableAndTheUserIsTold) {
  // A manager whose fake client reaches no server stays silent when asked quietly and shows one
  // message when asked to tell the user.
  TWorkflowManager unconnected("BVPloverk", std::make_unique<test::FakeApplicationCom>());
  EXPECT_FALSE(unconnected.IsWorkflowAvailable(false));
  EXPECT_TRUE(messages->shown.isEmpty());
  EXPECT_FALSE(unconnected.IsWorkflowAvailable(true));
  EXPECT_EQ(messages->shown.size(), 1);
  EXPECT_TRUE(messages->shown.value(0).startsWith("4310 "));
}

TEST_F(WorkflowManagerTest, BuiltInCommandsRunOnlyForTheirOwnProject) {
  // Neither sibling program is installed: a click that starts nothing says so.
  const QString noPellora = "1716 The program Pellora, which carries out this command, is not installed.";
  const QString noRundmark = "1716 The program Rundmark, which carries out this command, is not installed.";
  const struct {
    const char *application, *project, *command;
    int handled;
    const char* effect;
    QStringList told;
  } cases[] = {
      {"", "P1", "AssociatedToFile", -1, "open", {}},
      {"Other", "P1", "AssociatedToFile", 0, "", {}},
      {"", "P2", "AssociatedToFileCopyFirst", 0, "", {}},
      {"", "P1", "associatedtofile", 0, "", {}},
      {"", "P1", "StartTessdalPello", -1, "", {noPellora}},
      {"X", "P1", "StartTessdalRM", -1, "", {noRundmark}},
      {"", "P2", "StartTessdalRM", 0, "", {}},
      {"", "P1", "Unknown", 0, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    dialogs->asked.clear();
    messages->shown.clear();
    Data data(c.application, c.project, "k1", c.command, "", 0);
    ExecuteBuiltInCommand("P1", data);
    EXPECT_EQ(data.Handled, c.handled);
    EXPECT_EQ(dialogs->asked.join(','), c.effect);
    EXPECT_EQ(messages->shown, c.told);
  }
  // A command that arrives already handled is left alone.
  Data done("", "P1", "k1", "AssociatedToFile", "", -1);
  ExecuteBuiltInCommand("P1", done);
  EXPECT_TRUE(dialogs->asked.isEmpty()) << "a handled command runs no further";
}

TEST_F(WorkflowManagerTest, APageCommandThatFailsTellsTheUser) {
  // With no user-files folder the copy fails: the command still counts as handled, and the user
  // sees the error text.
  SetUserFilesFolder("");
  Data data("", "P1", "k1", "AssociatedToFileCopyFirst", "/docs/a.xls", 0);
  ExecuteBuiltInCommand("P1", data);
  EXPECT_EQ(data.Handled, -1);
  ASSERT_EQ(messages->shown.size(), 1);
  EXPECT_TRUE(messages->shown[0].contains(msg::NoUserFilesPath())) << messages->shown[0].toStdString();
}

TEST_F(WorkflowManagerTest, CopyFirstNumbersTheCopyAfterTheClientsExistingCopies) {
  const QString folder = test::MakeTempFolder("files");
  const QString source = test::WriteFile(test::MakeTempFolder("src") + "/a.xls", "sheet");
  SetUserFilesFolder(folder);
  // The slash is dropped, giving 5560360793. Copies _1 and _2 exist, so the new copy becomes _3
  // with the source's contents and is opened.
  com->answers["GetCustomerSSN"] = {"556036/0793"};
  test::WriteFile(folder + "/5560360793_1.xls", "x");
  test::WriteFile(folder + "/5560360793_2.xls", "x");

  Data data("", "P1", "k1", "AssociatedToFileCopyFirst", source, 0);
  ExecuteAssociatedToFile(data);
  EXPECT_EQ(test::ReadFile(folder + "/5560360793_3.xls"), "sheet");
  EXPECT_EQ(shell.opened, QStringList{folder + "/5560360793_3.xls in "});

  // A leading question mark opens the file itself.
  shell.opened.clear();
  // With "?" the source opens directly and no _4 copy is made.
  Data direct("", "P1", "k1", "AssociatedToFileCopyFirst", "?" + source, 0);
  ExecuteAssociatedToFile(direct);
  EXPECT_EQ(shell.opened, QStringList{source + " in "});
  EXPECT_FALSE(QFile::exists(folder + "/5560360793_4.xls"));
}

TEST_F(WorkflowManagerTest, AFailedCopyIsReportedAndNothingOpens) {
  const QString folder = test::MakeTempFolder("files");
  SetUserFilesFolder(folder);
  com->answers["GetCustomerSSN"] = {"1"};
  // The source does not exist, so the copy fails: one message and nothing opened.
  Data data("", "P1", "k1", "AssociatedToFileCopyFirst", folder + "/missing.doc", 0);
  ExecuteAssociatedToFile(data);
  EXPECT_TRUE(shell.opened.isEmpty());
  ASSERT_EQ(messages->shown.size(), 1);
  EXPECT_TRUE(messages->shown[0].startsWith("4331 "));
}

TEST_F(WorkflowManagerTest, OnlyDocumentsAreOpened) {
  const QString folder = test::MakeTempFolder("docs");
  const QString document = test::WriteFile(folder + "/report.pdf", "%PDF-1.4\n");
  const QString script = test::WriteFile(folder + "/run.sh", "#!/bin/sh\nrm -rf ~\n");
  const QString launcher = test::WriteFile(folder + "/a.desktop", "[Desktop Entry]\nExec=xterm\n");
  const QString program = test::WriteFile(folder + "/tool.pdf", "%PDF-1.4\n");
  // Same extension as the document, but executable by its owner, so it must be refused too.
  QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
  const struct {
    QString file;
    bool opened;
  } cases[] = {{document, true}, {script, false}, {launcher, false}, {program, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    shell.opened.clear();
    messages->shown.clear();
    Data data("", "P1", "k1", "AssociatedToFile", c.file, 0);
    ExecuteAssociatedToFile(data);
    EXPECT_EQ(!shell.opened.isEmpty(), c.opened);
    EXPECT_EQ(messages->shown.size(), c.opened ? 0 : 1);
  }
}

TEST_F(WorkflowManagerTest, AnEmptyParameterAsksForAFileAndStoresItOnTheNode) {
  const QString file = test::WriteFile(test::MakeTempFolder("d") + "/picked.odt", "x");
  // openFile is empty, so the picker is cancelled and no client call is made.
  Data cancelled("", "P1", "k1", "AssociatedToFile", "", 0);
  ExecuteAssociatedToFile(cancelled);
  EXPECT_TRUE(com->calls.isEmpty());

  dialogs->openFile = file;
  // The node update is checked: its failure raises before anything opens.
  com->failOn["SetNodeCommandParam"] = "node gone";
  Data data("", "P1", "k1", "AssociatedToFile", "", 0);
  EXPECT_THROW(ExecuteAssociatedToFile(data), Exception) << "the node's update is checked";
  com->failOn.clear();
  // The same data object is reused: the picked path is stored on the node, a kind-0 notification
  // follows and the file opens.
  ExecuteAssociatedToFile(data);
  EXPECT_EQ(com->calls.last(), "SetNodeCommandParam(P1,k1," + file + ")");
  EXPECT_TRUE(events.contains("P1:0"));
  EXPECT_EQ(shell.opened, QStringList{file + " in "});
}

TEST_F(WorkflowManagerTest, EventsGoWhereTheyBelong) {
  // 201: our application id in any case goes to the queue (which takes no such command); no
  // application goes to the window as kind 1.
  WordBool handled = 0;
  manager->ExecuteCommandEvent("bvploverk", "P1", "k1", "AssociatedToFile", "", handled);
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(events.isEmpty());
  manager->ExecuteCommandEvent("", "P1", "k1", "Unknown", "", handled);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(events, QStringList{"P1:1"});
  manager->ExecuteCommandEvent("", "P1", "k1", "StartTessdalPello", "", handled);
  EXPECT_EQ(handled, -1);

  // 203 answers for our id only.
  WordBool running = 0;
  manager->IsApplicationRunningEvent("Other", running);
  EXPECT_EQ(running, 0);
  manager->IsApplicationRunningEvent("BVPLOVERK", running);
  EXPECT_EQ(running, -1);

  // 204 is the window's file name, empty for a project no window shows.
  QString name = "stale";
  // The name is reset even from a prior value when no window shows the project.
  manager->RequestingUserDataFilenameEvent("P2", name);
  EXPECT_EQ(name, "");
  manager->RequestingUserDataFilenameEvent("P1", name);
  EXPECT_EQ(name, "/files/P1.wfd");
  EXPECT_FALSE(manager->IsProjectBusy("P1"));
}

TEST_F(WorkflowManagerTest, OkToExecuteAsksOnlyForOurOwnBrowserAndAnotherProgramsMissingFile) {
  const struct {
    const char *browser, *program, *usedFile;
    bool disabled, yes;
    WordBool in, out;
    const char *asked, *call;
  } cases[] = {
      {"{B1}", "TessdalRavelin", "", false, true, 0, -1, "connection", "GetUsedFile(P1,TessdalRavelin)"},
      {"{B1}", "TessdalRavelin", "", false, false, -1, 0, "connection", "GetUsedFile(P1,TessdalRavelin)"},
      {"{B1}", "TessdalRavelin", "/r.ar", false, false, -1, -1, "", "GetUsedFile(P1,TessdalRavelin)"},
      {"{B9}", "TessdalRavelin", "", false, false, -1, -1, "", "GetUsedFile(P1,TessdalRavelin)"},
      {"{B1}", "bvploverk", "", false, true, 0, -1, "connection", "GetUsedFile(P1,bvploverk)"},
      {"{B1}", "", "", false, false, -1, -1, "", ""},
      {"{B9}", "BVPloverk", "", true, false, -1, 0, "", ""},
      {"{B1}", "BVPloverk", "", true, false, -1, -1, "", ""},
      {"{B9}", "BVPloverk", "", false, false, -1, -1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.browser) + c.program);
    com->calls.clear();
    dialogs->asked.clear();
    dialogs->disabled = c.disabled;
    dialogs->connectionYes = c.yes;
    com->answers["GetUsedFile"] = {QString(c.usedFile)};
    WordBool ok = c.in;
    debuglog::ScopedCapture log;
    manager->OkToExecuteCommand(c.browser, c.program, "P1", ok);
    EXPECT_EQ(ok, c.out);
    EXPECT_EQ(dialogs->asked.join(','), c.asked);
    EXPECT_EQ(com->calls.join(','), c.call);
    // Every call logs its final result.
    EXPECT_TRUE(log.Contains(QStringLiteral("BVPloverk OkToExecuteCommand end Result:%1").arg(c.out)));
  }
  // The single queued item comes from the disabled-window case.
  EXPECT_EQ(manager->Commands().QueuedCount(), 1) << "the user is told of the open dialog later";
}

TEST_F(WorkflowManagerTest, AddFileAnswersWithTheDialogsForOurBrowserOnly) {
  const struct {
    const char* browser;
    const char* picked;
    bool attach;
    WordBool handled, added;
    const char *file, *description;
  } cases[] = {
      {"{B9}", "/d/a.pdf", true, 0, 0, "", ""},
      {"{B1}", "", true, -1, 0, "", ""},
      {"{B1}", "/d/a.pdf", false, -1, 0, "", ""},
      {"{B1}", "/d/a.pdf", true, -1, -1, "/d/a.pdf", "A file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.browser);
    dialogs->openFile = c.picked;
    dialogs->attachOk = c.attach;
    dialogs->attachDescription = "A file";
    dialogs->attachAsLink = true;
    WordBool handled = 0, asLink = 0, added = 0;
    QString file = "in", description = "in";
    manager->AddFileEvent(c.browser, "P1", handled, file, description, asLink, added);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(file, c.file);
    EXPECT_EQ(description, c.description);
    EXPECT_EQ(asLink, c.added ? -1 : 0);
  }
}

TEST_F(WorkflowManagerTest, GetInstanceBeforeInitRaises) {
  // Destroying the server removes the installed manager, and the scoped null keeps the singleton
  // empty while GetInstance is called.
  server.reset();
  ScopedWorkflowManager none(nullptr);
  try {
    TWorkflowManager::GetInstance();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TWorkflowManager.GetInstance called before TWorkflowManager.Init");
  }
}

}  // namespace
}  // namespace jov
