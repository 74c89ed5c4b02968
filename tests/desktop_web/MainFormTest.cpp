/*
 * Tests the main window's project flows against a fake server manager whose application object
 * records each call as text, answers by method name and throws for the methods listed in failOn.
 * The fixture points the user-files setting at a temporary folder, and the form subclass replaces
 * the wizard with a scripted choice. Each test sets the window's project id and file directly,
 * triggers a flow, and then checks the order of the recorded calls and what the window kept.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "desktop/forms/AboutForm.h"
#include "desktop/forms/WfModifyYearsForm.h"
#include "desktop/forms/WorkflowInfoForm.h"
#include "desktop/mainwindow/MainForm.h"
#include "platform/registry/Registry.h"
#include "shared/framework/JOVSettings.h"
#include "tests/support/FakeApplicationCom.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"
#include "update/forms/WidgetUpdateUi.h"

namespace jov {
namespace {

// A main window whose wizard answers with `choice` (or is cancelled without one).
class ScriptedMainForm : public TMainForm {
 public:
  // Left empty, the wizard counts as cancelled: RunWizard returns false and leaves data untouched.
  std::optional<FindingWizardData> choice;
  // Counted before the choice is looked at, so a cancelled wizard still counts; the update-check
  // test reads this to learn whether the wizard opened at all.
  int wizards = 0;

 protected:
  // Stands in for the interactive wizard by copying the scripted choice into data, so
  // SelectProject goes on exactly as if the user had chosen it.
  bool RunWizard(FindingWizardData& data) override {
    ++wizards;
    if (!choice) return false;
    data = *choice;
    return true;
  }
};

// The window's flows on a manager whose server is a fake: what the window asks of it and how it
// takes the server's failures.
class MainFormTest : public ::testing::Test {
 protected:
  // The user-files path is written to the registry before the settings are initialised, so that it
  // is already in place when Init runs. The fake answers the customer queries with the same number
  // that NewProjectChoice uses and the expected file names start with.
  void SetUp() override {
    userFiles = test::MakeTempFolder("userfiles");
    TRegistry user;
    ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
    user.WriteString("WorkflowUserFiles", userFiles);
    TJovCommonSettings::Init("Tessdal Lexfors");
    server = std::make_unique<test::FakeServerManager>();
    com = server->com;
    com->answers["GetCustomerSSN"] = {"556036-0793"};
    com->answers["GetCustomerName"] = {"Hansson AB"};
    form = std::make_unique<ScriptedMainForm>();
  }
  // Reverses the set-up order. The form goes before the server because closing the form can still
  // call the server, as the close tests show; Finalize pairs with Init in SetUp.
  void TearDown() override {
    form.reset();
    server.reset();
    TJovCommonSettings::Finalize();
  }
  FindingWizardData NewProjectChoice() {
    FindingWizardData d;
    d.IsNew = true;
    d.SSN = "556036-0793";
    d.FileName = "/templates/demo.wft";
    d.Signature = "AB";
    d.CompanyName = "Hansson AB";
    d.StartDate = FromQDate(QDate(2025, 1, 1));
    d.EndDate = FromQDate(QDate(2025, 12, 31));
    return d;
  }

  QString userFiles;
  // Borrowed from server and valid only while server lives, which is why TearDown resets the form
  // before the server.
  test::FakeApplicationCom* com = nullptr;
  std::unique_ptr<test::FakeServerManager> server;
  std::unique_ptr<ScriptedMainForm> form;
  // Records every message and question for the fixture's whole lifetime; tests set its answer to
  // script how the user replies.
  test::ScopedRecordingMessages messages;
};

// The plain name and the _2 name are both taken by existing files, so the new project must be
// saved under _3, and the first file keeps its contents.
TEST_F(MainFormTest, ASecondNewProjectOfTheSameClientGetsTheNextFreeName) {
  test::WriteFile(userFiles + "/556036-0793 Hansson AB.wfd", "first");
  test::WriteFile(userFiles + "/556036-0793 _2 Hansson AB.wfd", "second");
  com->answers["NewProject"] = {"P2"};
  form->choice = NewProjectChoice();
  // The fake server makes no page object, so showing the page fails last.
  EXPECT_THROW(form->SelectProject(true), std::exception);
  // The id answered by NewProject is already stored even though SelectProject throws later.
  EXPECT_EQ(form->ProjectId, "P2");
  EXPECT_EQ(form->UserDataFileName, userFiles + "/556036-0793 _3 Hansson AB.wfd");
  EXPECT_TRUE(com->calls.contains("SaveDataToFile(P2," + userFiles + "/556036-0793 _3 Hansson AB.wfd)"));
  EXPECT_EQ(test::ReadFile(userFiles + "/556036-0793 Hansson AB.wfd"), "first");
}

// The window kept the closed project's page and id: what was clicked there reached no open project.
TEST_F(MainFormTest, AFailedNewProjectOpensTheShownProjectAgainAndCancelThenKeepsIt) {
  // NewProject fails after the shown project is closed. The window reopens its own file, and
  // OpenProject answers a new id and a period string from which the window takes its dates.
  form->ProjectId = "P1";
  form->UserDataFileName = userFiles + "/p.wfd";
  form->SSN = "556036-0793";
  com->failOn["NewProject"] = "template missing";
  com->answers["OpenProject"] = {"P1b", "2024-01-01-2024-12-31"};
  FindingWizardData other = NewProjectChoice();
  other.SSN = "8000000000";
  form->choice = other;
  EXPECT_THROW(form->SelectProject(true), Exception);
  const qsizetype closed = com->calls.indexOf("CloseProject(P1)");
  ASSERT_GE(closed, 0) << com->calls.join(", ").toStdString();
  EXPECT_GT(com->calls.indexOf("OpenProject(" + userFiles + "/p.wfd,,,AB)"), closed)
      << com->calls.join(", ").toStdString();
  EXPECT_EQ(form->ProjectId, "P1b");
  EXPECT_EQ(form->UserDataFileName, userFiles + "/p.wfd");
  EXPECT_EQ(form->SSN, "556036-0793") << "the other client's number goes with the failed project";
  EXPECT_EQ(ToQDate(form->StartDate), QDate(2024, 1, 1));

  com->calls.clear();
  // With the choice reset RunWizard returns false, so this call must reach the server not at all.
  form->choice.reset();
  form->SelectProject(false);
  EXPECT_EQ(form->ProjectId, "P1b") << "cancel keeps the shown project";
  EXPECT_TRUE(com->calls.isEmpty());
}

// Ticks since the last save live only in the server: opening another project wrote nothing and
// lost them.
TEST_F(MainFormTest, OpeningAnotherProjectWritesTheShownOneFirstAndAFailedSaveKeepsIt) {
  FindingWizardData open;
  open.SSN = "556036-0793";
  open.FileName = userFiles + "/other.wfd";
  open.Signature = "AB";
  // The flow throws in both cases, so only the recorded calls and the kept id tell a failed save
  // from a successful one.
  for (const bool saveFails : {false, true}) {
    SCOPED_TRACE(saveFails);
    com->calls.clear();
    com->failOn.clear();
    if (saveFails) com->failOn["SaveDataToFile"] = "The disk is full";
    form->ProjectId = "P1";
    form->UserDataFileName = userFiles + "/shown.wfd";
    form->choice = open;
    EXPECT_THROW(form->SelectProject(false), std::exception);
    const qsizetype saved = com->calls.indexOf("SaveDataToFile(P1," + userFiles + "/shown.wfd)");
    ASSERT_GE(saved, 0) << com->calls.join(", ").toStdString();
    const qsizetype closed = com->calls.indexOf("CloseProject(P1)");
    if (saveFails) {
      EXPECT_EQ(closed, -1) << "a project that could not be written stays open";
      EXPECT_EQ(form->ProjectId, "P1");
    } else {
      // Closing is allowed only once the save is done, so the close must come after it.
      EXPECT_GT(closed, saved);
    }
  }
}

// A project another program held open was refused, yet the window kept its file: the next save
// with no project made the server read and hold that file, or told the user it was locked.
TEST_F(MainFormTest, AFailedOpenLeavesNoFileBehindAndNothingIsSavedWithoutAProject) {
  form->ProjectId = "P1";
  form->UserDataFileName = userFiles + "/old.wfd";
  com->failOn["OpenProject"] = "The file is locked by another application";
  FindingWizardData open;
  open.SSN = "556036-0793";
  open.FileName = userFiles + "/locked.wfd";
  open.Signature = "AB";
  form->choice = open;
  EXPECT_THROW(form->SelectProject(false), Exception);
  EXPECT_TRUE(com->calls.contains("CloseProject(P1)"));
  EXPECT_EQ(form->ProjectId, "");
  EXPECT_EQ(form->UserDataFileName, "");

  com->calls.clear();
  // After the failed open there is no project id, so saving must make no server call at all.
  form->SaveProject();
  EXPECT_TRUE(com->calls.isEmpty()) << com->calls.join(", ").toStdString();
}

// A failed save turns closing into a question. No cancels the close and keeps the project open,
// while Yes closes the window and the project.
TEST_F(MainFormTest, ClosingAfterAFailedSaveAsksAndNoKeepsTheWindowWithItsProject) {
  form->show();
  form->ProjectId = "P1";
  form->UserDataFileName = userFiles + "/p.wfd";
  com->failOn["SaveDataToFile"] = "The disk is full.";
  messages->answer = TJOVAskResult::No;
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->ProjectId, "P1");
  ASSERT_EQ(messages->asked.size(), 1);
  // Questions are recorded as their message number followed by the text, and this checks both
  // parts.
  EXPECT_TRUE(messages->asked[0].startsWith("4333 ")) << messages->asked[0].toStdString();
  EXPECT_TRUE(messages->asked[0].contains("The disk is full.")) << messages->asked[0].toStdString();
  EXPECT_FALSE(com->calls.contains("CloseProject(P1)"));

  messages->answer = TJOVAskResult::Yes;
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(com->calls.contains("CloseProject(P1)"));
}

// The updater's hand-over ended the program also when the user had kept the window after a failed
// save, and the unsaved project was lost.
TEST_F(MainFormTest, TheUpdatersHandOverEndsTheProgramOnlyWhenTheWindowClosed) {
  // The save always fails here. If the user keeps the window, the program must still be running
  // when the stop timer ends it with stillRunning; if the user closes it, the hand-over ends the
  // program with 0.
  for (const bool closeWithoutSaving : {false, true}) {
    SCOPED_TRACE(closeWithoutSaving ? "closed without saving" : "kept");
    form = std::make_unique<ScriptedMainForm>();
    form->show();
    form->ProjectId = "P1";
    form->UserDataFileName = userFiles + "/p.wfd";
    com->calls.clear();
    com->failOn["SaveDataToFile"] = "The disk is full.";
    messages->shown.clear();
    messages->answer = closeWithoutSaving ? TJOVAskResult::Yes : TJOVAskResult::No;
    WidgetUpdateUi widgets;
    // Any value other than 0 works, so that the two outcomes give different exit codes.
    const int stillRunning = 7;
    QTimer stop;  // a program that goes on is ended here, after the hand-over had its turn
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [] { QCoreApplication::exit(stillRunning); });
    // Deferred until the event loop inside RunApplication is running. The stop timer starts only
    // after the hand-over, so its 300 ms are counted from there.
    QTimer::singleShot(0, [&] {
      widgets.EndProgramForUpdater();
      stop.start(300);
    });
    EXPECT_EQ(test::RunApplication(30000), closeWithoutSaving ? 0 : stillRunning);
    EXPECT_EQ(form->isVisible(), !closeWithoutSaving);
    EXPECT_EQ(com->calls.contains("CloseProject(P1)"), closeWithoutSaving);
    // A kept window shows exactly one message, and a closed one shows none.
    EXPECT_EQ(messages->ShownNumbers(), closeWithoutSaving ? std::vector<int>{} : std::vector<int>{2415})
        << messages->shown.join('\n').toStdString();
  }
}

TEST_F(MainFormTest, ClosingWithoutAProjectCallsNothingAndTheWindowAnswersForItsOwnProjectOnly) {
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(com->calls.isEmpty());

  form->ProjectId = "P1";
  form->UserDataFileName = "/files/p.wfd";
  TStringObject name;
  // The event is for another project's id, so the window leaves the answer empty.
  form->ProjectEvent("P2", TWorkflowManager::kUserDataFileName, &name);
  EXPECT_EQ(name.Value, "");
  form->ProjectEvent("P1", TWorkflowManager::kUserDataFileName, &name);
  EXPECT_EQ(name.Value, "/files/p.wfd");
}

TEST_F(MainFormTest, TheAutomaticUpdateCheckRunsBeforeTheWizardAndAStartedUpdaterSkipsIt) {
  for (const bool started : {true, false}) {
    SCOPED_TRACE(started ? "updater started" : "nothing to install");
    // A new form in each round, since the automatic check runs when the form is shown.
    form = std::make_unique<ScriptedMainForm>();
    server->manager->updateChecks.clear();
    server->manager->updaterStarted = started;
    form->show();
    ASSERT_TRUE(test::WaitUntil([&] { return !server->manager->updateChecks.isEmpty(); }));
    // Lets the step after the check run, so that the wizard count below is final.
    QCoreApplication::processEvents();
    EXPECT_EQ(server->manager->updateChecks, QStringList{"preserve=0 manual=0"});
    EXPECT_EQ(form->wizards, started ? 0 : 1);
  }
  form->UpdateAction->trigger();
  // A manual update is recorded as a second check with manual=1, after the automatic one.
  EXPECT_EQ(server->manager->updateChecks, QStringList({"preserve=0 manual=0", "preserve=0 manual=1"}));
}

// Both commands work on the project's file: one that was never saved is named and saved first, and
// a failed save ends the command with its message before any dialog opens.
TEST_F(MainFormTest, SetCurrentPeriodAndProjectOverviewSaveFirstAndAFailedSaveStopsThem) {
  struct Case {
    const char* name;
    // A pointer to the member that picks which action to trigger, so both commands share one loop.
    QAction* TMainForm::*action;
    bool savedBefore;
    bool saveFails;
    bool saves;
  };
  // Only an overview of a file that was saved before skips the save. The period command saves
  // every time, and a save that fails stops either command before its dialog.
  const Case cases[] = {
      {"period, never saved", &TMainForm::SetCurrentPeriodAction, false, false, true},
      {"period, saved before", &TMainForm::SetCurrentPeriodAction, true, false, true},
      {"period, save fails", &TMainForm::SetCurrentPeriodAction, true, true, true},
      {"overview, never saved", &TMainForm::ProjectOverviewAction, false, false, true},
      {"overview, saved before", &TMainForm::ProjectOverviewAction, true, false, false},
      {"overview, save fails", &TMainForm::ProjectOverviewAction, false, true, true},
  };
  // The name given to a never-saved project, made from the customer number and name answered in
  // SetUp.
  const QString named = userFiles + "/556036-0793 Hansson AB.wfd";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    com->calls.clear();
    com->failOn.clear();
    messages->shown.clear();
    form->ProjectId = "P1";
    form->UserDataFileName = c.savedBefore ? userFiles + "/p.wfd" : QString();
    const QString file = c.savedBefore ? userFiles + "/p.wfd" : named;
    if (c.saveFails) com->failOn["SaveDataToFile"] = "The disk is full.";
    QString fileSeenByDialog;
    bool dialogShown = false;
    const auto closeDialog = [&](QDialog& dialog) {
      dialogShown = true;
      fileSeenByDialog = form->UserDataFileName;
      dialog.reject();
    };
    // A dialog handler is registered only when a dialog is expected, because a failed save opens
    // none.
    if (!c.saveFails) {
      if (c.action == &TMainForm::SetCurrentPeriodAction)
        test::WhenShown<TWfModifyYearsForm>(closeDialog);
      else
        test::WhenShown<TWorkflowInfoForm>(closeDialog);
    }
    (form.get()->*c.action)->trigger();

    EXPECT_EQ(com->calls.contains("SaveDataToFile(P1," + file + ")"), c.saves)
        << com->calls.join('\n').toStdString();
    EXPECT_EQ(dialogShown, !c.saveFails);
    if (c.saveFails) {
      EXPECT_EQ(messages->shown, QStringList{"0 The disk is full."});
    } else {
      // The dialog must already see the file name that the save chose.
      EXPECT_EQ(fileSeenByDialog, file);
      EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
    }
  }
}

TEST_F(MainFormTest, ASelectedYearBecomesTheServersCurrentYearAndTheWindowsDates) {
  form->ProjectId = "P1";
  form->UserDataFileName = userFiles + "/p.wfd";
  com->answers["GetCurrentYear"] = {"2025-01-01-2025-12-31"};
  com->answers["GetListOfYears"] = {"2025-01-01-2025-12-31\n2024-05-01-2025-04-30"};
  test::WhenShown<TWfModifyYearsForm>([](TWfModifyYearsForm& dialog) {
    ASSERT_EQ(dialog.YearListBox()->count(), 2);
    // Row 1 is the second line of the list, so its whole period string goes to SetCurrentYear and
    // its two halves become the window's start and end dates.
    dialog.YearListBox()->setCurrentRow(1);
    dialog.SelectButton()->click();
  });
  form->SetCurrentPeriodAction->trigger();
  EXPECT_TRUE(com->calls.contains("SetCurrentYear(P1,2024-05-01-2025-04-30)"))
      << com->calls.join('\n').toStdString();
  EXPECT_EQ(ToQDate(form->StartDate), QDate(2024, 5, 1));
  EXPECT_EQ(ToQDate(form->EndDate), QDate(2025, 4, 30));
}

TEST_F(MainFormTest, TheAboutBoxNamesTheServersVersion) {
  com->answers["GetServerVersion"] = {"1.4.0.7"};
  QString name;
  test::WhenShown<TAboutDlgForm>([&](TAboutDlgForm& about) {
    name = about.ApplicationNameLabel->text();
    about.OKButton->click();
  });
  form->AboutAction->trigger();
  // The label is expected to end with the version that the fake server answers.
  EXPECT_TRUE(name.endsWith(" 1.4.0.7")) << name.toStdString();
}

}  // namespace
}  // namespace jov
