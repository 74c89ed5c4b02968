#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDateEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "desktop/forms/WfAddModifyPeriodForm.h"
#include "desktop/forms/WfModifyYearsForm.h"
#include "desktop/forms/WorkflowInfoForm.h"
#include "desktop/workflow/QuillonClient.h"
#include "desktop/workflow/WorkflowManager.h"
#include "platform/registry/Registry.h"
#include "tests/server_dbus/BusTestSupport.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/StandInEngine.h"
#include "tests/support/TemplateFixtures.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::WhenShown;

// Period texts as start date, dash, end date; CurrentYear builds the same form with
// MakePeriodText, so the two compare as strings.
const QString k2023 = "2023-01-01-2023-12-31";
const QString k2024 = "2024-01-01-2024-12-31";

// The real server in this process with the stand-in engine, a project of one year (2023) saved to
// a file, and the desktop's workflow manager on a bus connection of its own.
class FinancialYearsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = bustest::StartServer();
    const QString templates = test::MakeTempFolder("templates");
    TRegistry user;
    ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
    user.WriteString("WorkflowTemplateFiles", templates);
    const QString templateFile = test::MakeTemplate(
        templates + "/Bokslut.wft", test::Fixture("Bokslut"),
        R"(<workflow name="Bokslut"><headline id="h1" title="H"><panel id="p1" type="1" title="P">
           <checkbox id="c1" text="C"/></panel></headline></workflow>)");

    auto client = std::make_unique<client::TWFApplicationClient>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop"));
    auto manager = std::make_unique<TWorkflowManager>("BVPloverk", std::move(client));
    manager->Connect();
    ASSERT_TRUE(manager->Connected());
    // From here on, Manager() reaches this manager through GetInstance until TearDown resets the
    // scope.
    scope = std::make_unique<ScopedWorkflowManager>(std::move(manager));
    project = Manager().NewProject(templateFile, k2023, "AB", "556000-0001");
    file = test::MakeTempFolder("projects") + "/556000-0001 AB.wfd";
    // The project must be on disk, because SelectActiveYear takes the file as well as the project.
    Manager().SaveDataToFile(project, file, false);
  }
  void TearDown() override {
    // Skips the close when NewProject gave no id.
    if (!project.isEmpty()) Manager().CloseProject(project);
    scope.reset();
    QDBusConnection::disconnectFromBus("desktop");
    server.reset();
    TRegistry user;
    // Removes the whole Common settings tree, which holds the Paths key that SetUp wrote.
    user.DeleteKey("\\Software\\Tessdal Lexfors\\Common settings");
  }
  static TWorkflowManager& Manager() { return TWorkflowManager::GetInstance(); }
  // Sorted oldest first, because the dialog lists newest first (k2024 before k2023) and the
  // server's order is not relied on.
  QStringList Years() {
    QStringList years;
    Manager().GetListOfYears(project, years);
    years.sort();
    return years;
  }
  QString CurrentYear() {
    TDateTime first = 0;
    TDateTime last = 0;
    Manager().GetCurrentYear(project, first, last);
    return MakePeriodText(first, last);
  }

  // Declared first, so it is built before SetUp starts the server and outlives every other member.
  test::ScopedStandInEngine engine;
  std::unique_ptr<TQuillonServer> server;
  std::unique_ptr<ScopedWorkflowManager> scope;
  QString project;
  QString file;
  test::ScopedRecordingMessages messages;
};

// Presses Add in the years dialog; the period dialog gets Start..End (the proposal when none) and
// is cancelled when it refuses them.
void AddYear(TWfModifyYearsForm& form, QDate start = {}, QDate end = {}) {
  // When OK is refused, the period dialog stays visible and is cancelled, so the click on Add can
  // return. For example, 2024-06-01 to 2025-05-31 overlaps the 2024 year, gives message 4316 and
  // is cancelled.
  WhenShown<TWfAddModifyPeriodForm>([=](TWfAddModifyPeriodForm& period) {
    if (start.isValid()) period.StartDateTimePicker()->setDate(start);
    if (end.isValid()) period.EndDateTimePicker()->setDate(end);
    period.OKButton()->click();
    if (period.isVisible()) period.CancelButton()->click();
  });
  form.AddButton()->click();
}

// Cancel leaves added and changed years on the server but makes the year that was active when the
// dialog opened current again.
TEST_F(FinancialYearsServerTest, CancelKeepsTheChangesAndMakesTheFirstActiveYearActiveAgain) {
  QString period = "untouched";
  WhenShown<TWfModifyYearsForm>([&](TWfModifyYearsForm& form) {
    EXPECT_EQ(form.ActivePeriod(), k2023);
    // With no dates given, the proposal follows 2023, so k2024 is added.
    AddYear(form);
    EXPECT_EQ(form.Years(), (QStringList{k2024, k2023}));
    EXPECT_EQ(CurrentYear(), k2024) << "an added year is made current on the server";

    // Overlapping another year is refused, and the dialog stays until cancelled.
    AddYear(form, QDate(2024, 6, 1), QDate(2025, 5, 31));
    EXPECT_EQ(messages->shown,
              QStringList{"4316 The new financial year overlaps current years and can not be added."});
    EXPECT_EQ(form.Years().size(), 2);

    // Changing the active year so that it overlaps only itself is allowed.
    form.YearListBox()->setCurrentRow(1);
    WhenShown<TWfAddModifyPeriodForm>([](TWfAddModifyPeriodForm& p) {
      p.StartDateTimePicker()->setDate(QDate(2023, 2, 1));
      p.OKButton()->click();
    });
    form.ModifyButton()->click();
    form.CancelButton()->click();
  });
  // This call shows the years dialog that the callback above drives; after Cancel it returns false
  // and leaves period alone.
  EXPECT_FALSE(SelectActiveYear(file, project, period));
  EXPECT_EQ(period, "untouched");
  EXPECT_EQ(Years(), (QStringList{"2023-02-01-2023-12-31", k2024}));
  EXPECT_EQ(CurrentYear(), "2023-02-01-2023-12-31") << "the changed active year is the one restored";
}

// Deleting the only year is refused with 4318; once 2024 is added, the Yes answer confirms
// deleting 2023, and Select returns the remaining year.
TEST_F(FinancialYearsServerTest, SelectGivesTheChosenYearAndDeleteKeepsTheLastOne) {
  QString period;
  WhenShown<TWfModifyYearsForm>([&](TWfModifyYearsForm& form) {
    form.DeleteButton()->click();
    EXPECT_EQ(messages->shown, QStringList{"4318 You must have at least one year."});
    AddYear(form);
    messages->answer = TJOVAskResult::Yes;
    form.YearListBox()->setCurrentRow(1);
    form.DeleteButton()->click();
    EXPECT_EQ(form.Years(), QStringList{k2024});
    form.YearListBox()->setCurrentRow(0);
    form.SelectButton()->click();
  });
  ASSERT_TRUE(SelectActiveYear(file, project, period));
  EXPECT_EQ(period, k2024);
  EXPECT_EQ(Years(), QStringList{k2024});
}

TEST_F(FinancialYearsServerTest, WorkflowInfoListsAndDisconnectsFilesAndLeavesTheYearAsItWas) {
  // Used files are kept per year, so the current year is switched before each SetUsedFile: one tax
  // file for 2024, and two files for 2023.
  Manager().SetCurrentYear(project, k2024, false);
  Manager().SetUsedFile(project, "TessdalTornby", "/clients/skatt 2024.tax");
  Manager().SetCurrentYear(project, k2023, false);
  Manager().SetUsedFile(project, "TessdalRavelin", "/clients/bokslut 2023.rav");
  Manager().SetUsedFile(project, "TessdalTornby", "/clients/skatt 2023.tax");

  TWorkflowInfoForm form;
  form.Setup(project, file, true);
  EXPECT_EQ(CurrentYear(), k2023);
  // Years with files are top-level items, newest first, each with its files as children.
  ASSERT_EQ(form.TreeView()->topLevelItemCount(), 2);
  QTreeWidgetItem* newest = form.TreeView()->topLevelItem(0);
  EXPECT_EQ(newest->text(0), PeriodDisplayText(k2024));
  ASSERT_EQ(newest->childCount(), 1) << "a year with only a tax file shows only that file";
  EXPECT_EQ(newest->child(0)->text(0), "skatt 2024.tax");
  EXPECT_EQ(form.TreeView()->topLevelItem(1)->childCount(), 2);

  messages->answer = TJOVAskResult::Yes;
  form.TreeView()->setCurrentItem(newest->child(0));
  form.DisconnectButton()->click();
  // Disconnecting the only file of 2024 removes that year's item, while the project's current year
  // stays 2023.
  EXPECT_EQ(form.TreeView()->topLevelItemCount(), 1) << "the year without files is gone";
  EXPECT_EQ(CurrentYear(), k2023);
  // GetUsedFile reads the current year, so each year is made current before its file is checked.
  Manager().SetCurrentYear(project, k2024, false);
  EXPECT_EQ(Manager().GetUsedFile(project, "TessdalTornby"), "");
  Manager().SetCurrentYear(project, k2023, false);
  EXPECT_EQ(Manager().GetUsedFile(project, "TessdalTornby"), "/clients/skatt 2023.tax");
}

}  // namespace
}  // namespace jov
