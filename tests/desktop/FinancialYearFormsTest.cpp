/*
 * Tests the financial-year dialogs against a fake server that answers each call from a fixed table
 * and records every call as text. The covered dialogs are the period dialog (its proposed dates,
 * its checks and the Enter key), the years list (add, modify, delete, cancel and restore),
 * SelectActiveYear, and the workflow-info form (files per year, disconnecting). The fixture makes
 * 2023 the server's current year and lists 2022, 2024 and 2023 out of order. Each test that needs
 * a modal dialog registers a WhenShown callback before the click or call that opens the dialog,
 * and the callback acts inside that dialog. Calls() drains the call log, so each check sees only
 * the calls since the last drain.
 */
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "desktop/forms/WfAddModifyPeriodForm.h"
#include "desktop/forms/WfModifyYearsForm.h"
#include "desktop/forms/WorkflowInfoForm.h"
#include "desktop/workflow/WorkflowManager.h"
#include "platform/clock/Clock.h"
#include "tests/support/FakeApplicationCom.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/Screenshot.h"
#include "tests/support/SwedishTexts.h"

namespace jov {
namespace {

using test::WhenShown;

// A period is written as the start date, a hyphen and the end date; the fixture makes k2023 the
// server's current year.
const QString k2022 = "2022-01-01-2022-12-31";
const QString k2023 = "2023-01-01-2023-12-31";
const QString k2024 = "2024-01-01-2024-12-31";

// Builds a TDateTime through QDate so the cases below can be written as year, month and day.
TDateTime Day(int year, int month, int day) { return FromQDate(QDate(year, month, day)); }

// The manager on a client that records the server calls instead of making them.
class FinancialYearFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<test::FakeServerManager>();
    com = server->com;
    // Each answers entry holds the reply the fake returns for that call name.
    com->answers["GetCurrentYear"] = {k2023};
    // The years come unsorted, separated by CRLF and with a trailing separator; the tests still
    // expect three years, newest first.
    com->answers["GetListOfYears"] = {k2022 + "\r\n" + k2024 + "\r\n" + k2023 + "\r\n"};
    com->answers["DeleteYear"] = {true};
  }
  // The calls since the last look, without the error checks.
  QStringList Calls() {
    // Copies the log and then clears it. A call whose result is thrown away, as after Setup, just
    // resets the log.
    QStringList calls = com->calls;
    com->calls.clear();
    return calls;
  }

  // Copied from server in SetUp; it is null until SetUp has run.
  test::FakeApplicationCom* com = nullptr;
  std::unique_ptr<test::FakeServerManager> server;
  test::ScopedRecordingMessages messages;
};

// Save and SetYear build the call strings expected for project P1 and file /files/a.wfd.
QString Save() { return QStringLiteral("SaveDataToFile(P1,/files/a.wfd)"); }
QString SetYear(const QString& period) { return QStringLiteral("SetCurrentYear(P1,%1)").arg(period); }

TEST_F(FinancialYearFormsTest, ThePeriodDialogProposesTheYearAfterTheNewest) {
  // Fixes today at 2026-06-15 so the case with no years has a known calendar year.
  ScopedClock clock(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
  TDateTime start = 0;
  TDateTime end = 0;
  // The newest year ends 2024-12-31, so the proposal starts the next day and runs one year:
  // 2025-01-01 to 2025-12-31.
  TWfAddModifyPeriodForm::DefaultDates({k2024, k2023, k2022}, start, end);
  EXPECT_EQ(MakePeriodText(start, end), "2025-01-01-2025-12-31");
  // A year ending 2025-06-30 gives 2025-07-01 to 2026-06-30: the proposal follows the last end
  // date, not the calendar.
  TWfAddModifyPeriodForm::DefaultDates({"2024-07-01-2025-06-30"}, start, end);
  EXPECT_EQ(MakePeriodText(start, end), "2025-07-01-2026-06-30");
  TWfAddModifyPeriodForm::DefaultDates({}, start, end);
  EXPECT_EQ(MakePeriodText(start, end), "2026-01-01-2026-12-31") << "no year yet: this calendar year";
}

TEST_F(FinancialYearFormsTest, ThePeriodDialogTakesOnlyAYearThatEndsAfterItStartsAndOverlapsNoOther) {
  const QStringList years = {k2024, k2023, k2022};
  struct Case {
    const char* title;
    int index;
    TDateTime start, end;
    const char* message;  // nullptr: accepted
  };
  // An index of -1 means a new year. Otherwise the index names the year in years being changed,
  // here 1 for k2023, and that year's own range is left out of the overlap test.
  const Case cases[] = {
      {"a free new year", -1, Day(2025, 1, 1), Day(2025, 12, 31), nullptr},
      {"a new year sharing a day with another", -1, Day(2024, 12, 31), Day(2025, 12, 30), "4316"},
      {"a changed year overlapping only itself", 1, Day(2023, 2, 1), Day(2023, 12, 31), nullptr},
      {"a changed year overlapping another", 1, Day(2023, 1, 1), Day(2024, 1, 31), "4317"},
      {"a year that ends before it starts", -1, Day(2026, 12, 31), Day(2026, 1, 1), "4325"},
      {"a reversed year inside a gap that the overlap test would let through", 1, Day(2023, 12, 31),
       Day(2023, 1, 1), "4325"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The recording is shared across the loop, so each case starts with it empty.
    messages->shown.clear();
    // Each case builds a new form, so no result carries over from the case before.
    TWfAddModifyPeriodForm form(years, c.index);
    form.SetDates(c.start, c.end);
    form.OKButtonClick();
    if (c.message == nullptr) {
      EXPECT_EQ(form.result(), QDialog::Accepted);
      EXPECT_TRUE(messages->shown.isEmpty());
    } else {
      EXPECT_NE(form.result(), QDialog::Accepted) << "the dialog stays open";
      EXPECT_EQ(messages->Numbers(), QStringList{c.message});
    }
  }
}

TEST_F(FinancialYearFormsTest, EnterInTheFirstDayProposesTheLastAndMovesOn) {
  test::ScopedSwedishTexts swedish;
  TDateTime start = Day(2023, 1, 1);
  TDateTime end = Day(2023, 12, 31);
  WhenShown<TWfAddModifyPeriodForm>([](TWfAddModifyPeriodForm& form) {
    EXPECT_EQ(form.windowTitle(), "Ändra år");
    // Setting the start to 2023-04-01 and pressing Enter proposes the end one day short of a year
    // later, 2024-03-31; Enter also moves on to the end picker.
    form.StartDateTimePicker()->setDate(QDate(2023, 4, 1));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.StartDateTimePicker(), &enter);
    EXPECT_EQ(form.EndDateTimePicker()->date(), QDate(2024, 3, 31));
    QApplication::sendEvent(form.EndDateTimePicker(), &enter);
    EXPECT_FALSE(test::SaveScreenshot(form, "ModifyYear").isEmpty());
    form.OKButton()->click();
  });
  // Index 0 in {k2023, k2022} means modifying k2023. start and end go in as the current dates and
  // come back as the accepted ones.
  ASSERT_TRUE(TWfAddModifyPeriodForm::Execute({k2023, k2022}, 0, start, end));
  EXPECT_EQ(MakePeriodText(start, end), "2023-04-01-2024-03-31");
}

TEST_F(FinancialYearFormsTest, EachButtonSavesCallsAndSavesInItsOrder) {
  test::ScopedSwedishTexts swedish;
  TWfModifyYearsForm form;
  form.Setup("/files/a.wfd", "P1");
  // Setup asks for the current year first and then for the list.
  EXPECT_EQ(Calls(), (QStringList{"GetCurrentYear(P1)", "GetListOfYears(P1)"}));
  EXPECT_EQ(form.Years(), (QStringList{k2024, k2023, k2022})) << "newest first";
  EXPECT_EQ(form.YearListBox()->count(), 3);
  EXPECT_EQ(form.YearListBox()->item(0)->text(), PeriodDisplayText(k2024));
  EXPECT_EQ(form.SelectedPeriod(), k2024);
  // The selected row starts on the newest year, while the active period is kept apart as the
  // server's current year.
  EXPECT_EQ(form.ActivePeriod(), k2023);
  form.show();
  EXPECT_FALSE(test::SaveScreenshot(form, "SelectActiveYear").isEmpty());

  // Registered before the Add click that opens the dialog; the proposed start, 2025-01-01, follows
  // the newest year, 2024.
  WhenShown<TWfAddModifyPeriodForm>([](TWfAddModifyPeriodForm& f) {
    EXPECT_EQ(f.StartDateTimePicker()->date(), QDate(2025, 1, 1));
    f.OKButton()->click();
  });
  form.AddButton()->click();
  const QString k2025 = "2025-01-01-2025-12-31";
  // Add brackets its work in saves: save, make the new period current, save, then read the list
  // again.
  EXPECT_EQ(Calls(), (QStringList{Save(), SetYear(k2025), Save(), "GetListOfYears(P1)"}));

  // Modifying the active year: the year is made current, replaced with notice, and becomes the
  // one that Cancel restores.
  form.YearListBox()->setCurrentRow(1);
  WhenShown<TWfAddModifyPeriodForm>([](TWfAddModifyPeriodForm& f) {
    f.StartDateTimePicker()->setDate(QDate(2023, 2, 1));
    f.OKButton()->click();
  });
  form.ModifyButton()->click();
  const QString changed = "2023-02-01-2023-12-31";
  // Modify first makes the chosen year current, then replaces it with the new dates; a save
  // follows each step and the list is read last.
  EXPECT_EQ(Calls(), (QStringList{Save(), SetYear(k2023), Save(), "ReplaceCurrentYear(P1," + changed + ")",
                                  Save(), "GetListOfYears(P1)"}));
  EXPECT_EQ(form.ActivePeriod(), changed);
  EXPECT_EQ(form.SelectedPeriod(), k2023) << "the same index is selected again";

  // Cancel in the period dialog changes nothing.
  WhenShown<TWfAddModifyPeriodForm>([](TWfAddModifyPeriodForm& f) { f.CancelButton()->click(); });
  form.ModifyButton()->click();
  // Cancelling the period dialog leaves even the saves out.
  EXPECT_TRUE(Calls().isEmpty());

  form.YearListBox()->setCurrentRow(2);
  // The recorded question is answered Yes, so the delete goes ahead.
  messages->answer = TJOVAskResult::Yes;
  form.DeleteButton()->click();
  EXPECT_EQ(messages->asked, QStringList{"4319 Vill du ta bort året " + PeriodDisplayText(k2022) + "?"});
  EXPECT_EQ(Calls(), (QStringList{Save(), "DeleteYear(P1," + k2022 + ")", Save(), "GetListOfYears(P1)"}));

  // The server is set back to the active period, which is now the modified year, between two
  // saves.
  form.RestoreActiveYear();
  EXPECT_EQ(Calls(), (QStringList{Save(), SetYear(changed), Save()}));
}

TEST_F(FinancialYearFormsTest, DeletingTheActiveYearMakesTheServersChoiceTheOneToRestore) {
  TWfModifyYearsForm form;
  form.Setup("/files/a.wfd", "P1");
  form.YearListBox()->setCurrentRow(1);
  messages->answer = TJOVAskResult::Yes;
  // Row 1 is the active k2023. After the delete the form takes the server's new current year, here
  // k2024, as the year to restore.
  com->answers["GetCurrentYear"] = {k2024};
  form.DeleteButtonClick();
  EXPECT_EQ(form.ActivePeriod(), k2024);

  com->answers["GetListOfYears"] = {k2024};
  // Refills the list from the one-year answer with row 0 selected.
  form.Fill(0);
  messages->asked.clear();
  form.DeleteButtonClick();
  // With one year left, the delete is refused with 4318 and no DeleteYear call is made.
  EXPECT_EQ(messages->Numbers(), QStringList{"4318"}) << "the last year stays";
  EXPECT_FALSE(Calls().contains("DeleteYear(P1," + k2024 + ")"));
}

TEST_F(FinancialYearFormsTest, AFailedCallEndsTheButtonAndKeepsTheList) {
  TWfModifyYearsForm form;
  form.Setup("/files/a.wfd", "P1");
  form.YearListBox()->setCurrentRow(1);
  Calls();
  // failOn makes the named call fail with this text, which is shown with number 0.
  com->failOn["ReplaceCurrentYear"] = "the engine refused";
  WhenShown<TWfAddModifyPeriodForm>([](TWfAddModifyPeriodForm& f) {
    f.StartDateTimePicker()->setDate(QDate(2023, 2, 1));
    f.OKButton()->click();
  });
  form.ModifyButton()->click();
  EXPECT_EQ(messages->shown, QStringList{"0 the engine refused"});
  EXPECT_EQ(form.ActivePeriod(), k2023) << "the year to restore is still one the server has";
  EXPECT_EQ(form.Years(), (QStringList{k2024, k2023, k2022}));
  // After the failure the list is not read again, so it still shows the three years.
  EXPECT_FALSE(Calls().contains("GetListOfYears(P1)"));
}

TEST_F(FinancialYearFormsTest, SelectActiveYearGivesTheSelectionOrRestoresTheActiveYear) {
  QString period = "untouched";
  WhenShown<TWfModifyYearsForm>([](TWfModifyYearsForm& f) {
    f.YearListBox()->setCurrentRow(2);
    f.SelectButton()->click();
  });
  // Select returns true with the chosen period and does not set the server back to k2023.
  ASSERT_TRUE(SelectActiveYear("/files/a.wfd", "P1", period));
  EXPECT_EQ(period, k2022);
  EXPECT_FALSE(Calls().contains(SetYear(k2023)));

  for (bool selectNothing : {false, true}) {
    SCOPED_TRACE(selectNothing ? "Select with nothing selected" : "Cancel");
    period = "untouched";
    WhenShown<TWfModifyYearsForm>([selectNothing](TWfModifyYearsForm& f) {
      if (selectNothing) {
        f.YearListBox()->setCurrentRow(-1);
        f.SelectButton()->click();
      } else {
        f.CancelButton()->click();
      }
    });
    EXPECT_FALSE(SelectActiveYear("/files/a.wfd", "P1", period));
    EXPECT_EQ(period, "untouched");
    // mid(2) skips the GetCurrentYear and GetListOfYears that Setup makes. What is left sets the
    // server back to k2023 between two saves.
    EXPECT_EQ(Calls().mid(2), (QStringList{Save(), SetYear(k2023), Save()}));
  }
}

// Ravelin's file in 2024, both files in 2022.
class WorkflowInfoFormTest : public FinancialYearFormsTest {
 protected:
  void SetUp() override {
    FinancialYearFormsTest::SetUp();
    // Every GetUsedFile answer is the same path, so each year shows that file under both names.
    com->answers["GetUsedFile"] = {"/clients/bokslut.rav"};
  }
};

TEST_F(WorkflowInfoFormTest, FillListsTheFilesPerYearAndSetsTheYearBack) {
  test::ScopedSwedishTexts swedish;
  TWorkflowInfoForm form;
  form.Setup("P1", "/files/556000-0001 AB.wfd", true);
  QStringList expected = {"GetCurrentYear(P1)", "GetListOfYears(P1)"};
  for (const QString& year : {k2024, k2023, k2022}) {
    // For each year, newest first, the form makes the year current and asks for each of the two
    // files.
    expected << SetYear(year) << "GetUsedFile(P1,TessdalRavelin)"
             << "GetUsedFile(P1,TessdalTornby)";
  }
  // After the last year the server is set back to the active k2023.
  expected << SetYear(k2023);
  EXPECT_EQ(Calls(), expected);
  // The edit shows only the file name, and its tooltip shows the full path.
  EXPECT_EQ(form.WFFileNameEdit()->text(), "556000-0001 AB.wfd");
  EXPECT_EQ(form.WFFileNameEdit()->toolTip(), "/files/556000-0001 AB.wfd");
  ASSERT_EQ(form.TreeView()->topLevelItemCount(), 3);
  QTreeWidgetItem* newest = form.TreeView()->topLevelItem(0);
  EXPECT_EQ(newest->text(0), PeriodDisplayText(k2024));
  ASSERT_EQ(newest->childCount(), 2);
  EXPECT_EQ(newest->child(0)->text(0), "bokslut.rav");
  EXPECT_EQ(newest->child(0)->toolTip(0), "/clients/bokslut.rav");
  EXPECT_TRUE(newest->isExpanded());
  form.show();
  EXPECT_FALSE(test::SaveScreenshot(form, "WorkflowInfo").isEmpty());

  // Without the top part the dialog is shorter by its height.
  TWorkflowInfoForm shorter;
  // The panel's height is read before Setup hides it.
  const int panel = shorter.TopPanel()->sizeHint().height();
  shorter.Setup("P1", "/files/a.wfd", false);
  EXPECT_TRUE(shorter.TopPanel()->isHidden());
  EXPECT_EQ(shorter.height(), TWorkflowInfoForm::kClientHeight - panel);
}

TEST_F(WorkflowInfoFormTest, AFailedCallWhileFillingStillSetsTheYearBack) {
  TWorkflowInfoForm form;
  com->failOn["GetUsedFile"] = "engine gone";
  // The first GetUsedFile, under 2024, fails. The last three calls show the year still being set
  // back after the throw.
  EXPECT_THROW(form.Setup("P1", "/files/a.wfd", true), Exception);
  const QStringList calls = Calls();
  EXPECT_EQ(calls.mid(calls.size() - 3),
            (QStringList{SetYear(k2024), "GetUsedFile(P1,TessdalRavelin)", SetYear(k2023)}));
}

TEST_F(WorkflowInfoFormTest, DisconnectingAFileSavesTwiceAndRestoresTheYearWhateverHappens) {
  TWorkflowInfoForm form;
  form.Setup("P1", "/files/a.wfd", true);
  Calls();
  messages->answer = TJOVAskResult::Yes;

  // Row 2 is the node for 2022, the oldest year; a year node is not a file, so nothing is asked.
  form.TreeView()->setCurrentItem(form.TreeView()->topLevelItem(2));
  form.DisconnectButton()->click();
  EXPECT_TRUE(messages->asked.isEmpty()) << "a year node is not a file";
  EXPECT_TRUE(Calls().isEmpty());

  form.TreeView()->setCurrentItem(form.TreeView()->topLevelItem(2)->child(1));
  form.DisconnectButton()->click();
  EXPECT_EQ(messages->asked, QStringList{"4322 Do you want to disconnect the file bokslut.rav?"});
  QStringList calls = Calls();
  // The form switches to 2022 and reads the file again to check it. It then clears the file,
  // saves, sets 2023 back, saves, and reads the list again.
  EXPECT_EQ(calls.mid(0, 7),
            (QStringList{SetYear(k2022), "GetUsedFile(P1,TessdalTornby)", "SetUsedFile(P1,,TessdalTornby)",
                         "SaveDataToFile(P1,/files/a.wfd)", SetYear(k2023), "SaveDataToFile(P1,/files/a.wfd)",
                         "GetListOfYears(P1)"}));

  // A failed save after the switch: the year still comes back, the failure is shown.
  com->failOn["SaveDataToFile"] = "disk full";
  form.TreeView()->setCurrentItem(form.TreeView()->topLevelItem(0)->child(0));
  form.DisconnectButton()->click();
  calls = Calls();
  // The save fails, and the call after it still sets the year back to k2023.
  EXPECT_EQ(calls.mid(calls.size() - 2), (QStringList{"SaveDataToFile(P1,/files/a.wfd)", SetYear(k2023)}));
  EXPECT_EQ(messages->shown, QStringList{"0 disk full"});

  // A file connected meanwhile under another name stays connected.
  com->failOn.clear();
  // The server now names another file, so it no longer matches the node's bokslut.rav and is left
  // connected.
  com->answers["GetUsedFile"] = {"/clients/other.rav"};
  form.TreeView()->setCurrentItem(form.TreeView()->topLevelItem(0)->child(0));
  form.DisconnectButton()->click();
  EXPECT_FALSE(Calls().join(' ').contains("SetUsedFile"));
}

TEST_F(WorkflowInfoFormTest, DisconnectingTheWorkflowFileOnlyTellsTheCaller) {
  bool disconnected = false;
  messages->answer = TJOVAskResult::Yes;
  WhenShown<TWorkflowInfoForm>([](TWorkflowInfoForm& f) {
    f.WorkflowDisconnectButton()->click();
    EXPECT_TRUE(f.WFFileNameEdit()->text().isEmpty());
    EXPECT_EQ(f.TreeView()->topLevelItemCount(), 0);
    f.CloseButton()->click();
  });
  // Disconnecting the workflow file empties the form and sets the out flag but makes no server
  // call.
  EXPECT_TRUE(ShowWorkflowInfo("P1", "/files/a.wfd", "", disconnected, true));
  EXPECT_TRUE(disconnected);
  EXPECT_EQ(messages->asked, QStringList{"4321 Do you want to disconnect the workflow file?"});
  EXPECT_FALSE(Calls().join(' ').contains("SetUsedFile"));
}

}  // namespace
}  // namespace jov
