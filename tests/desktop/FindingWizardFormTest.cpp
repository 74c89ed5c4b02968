#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <optional>

#include "desktop/forms/FindingWizardForm.h"
#include "platform/registry/Registry.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVMessagesDefault.h"
#include "shared/framework/JOVSettings.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/Screenshot.h"
#include "tests/support/StorageFiles.h"
#include "tests/support/SwedishTexts.h"
#include "tests/support/TemplateFixtures.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// A user-files folder with two projects of client 5560360793 and one of another client, and a
// template folder with two workflow templates and one of another type.
class FindingWizardFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    userFiles = test::MakeTempFolder("userfiles");
    templates = test::MakeTempFolder("templates");
    test::MakeStorageFile(userFiles + "/5560360793 Hansson AB.wfd",
                          {{"Description", "Hansson"}, {"ClientId", "K7"}});
    test::MakeStorageFile(userFiles + "/5560360793 Hansson AB 2.wfd", "Hansson 2");
    test::MakeStorageFile(userFiles + "/8000000000 Other AB.wfd", "Other");
    test::MakeTemplate(templates + "/a.wft", test::Fixture("Bokslut aktiebolag"));
    test::MakeTemplate(templates + "/b.wft", test::Fixture("Bokslut enskild firma"));
    test::MakeTemplate(templates + "/c.wft", test::Fixture("Not a workflow").Type("Report"));
    TRegistry user;
    ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
    user.WriteString("WorkflowUserFiles", userFiles);
    user.WriteString("WorkflowTemplateFiles", templates);
    TJovCommonSettings::Init("Tessdal Lexfors");
  }
  void TearDown() override {
    TJovCommonSettings::Finalize();
    // The temp folders' clean-up goes by text paths, which reach no such name.
    for (const QByteArray& path : unreadable) ::unlink(path.constData());
  }
  // Gives the client's second project a name that is not valid in the file-name encoding.
  void RenameTheSecondProject(const QByteArray& name) {
    unreadable << QFile::encodeName(userFiles) + '/' + name;
    EXPECT_EQ(::rename(QFile::encodeName(userFiles + "/5560360793 Hansson AB 2.wfd").constData(),
                       unreadable.back().constData()),
              0);
  }

  void Prepare(const QString& ssn, bool isNew) {
    form.Prepare(ssn, isNew, FromQDate(QDate(2025, 1, 1)), FromQDate(QDate(2025, 12, 31)));
    form.show();
    // Focus moves only in the active window; leaving the number field is what checks it.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 30000));
  }
  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  void SelectFileRow(int row) {
    QTreeView* list = form.FileListFrameComponent->Frame().ListView;
    const QRect r = list->visualRect(list->model()->index(row, TFileListFrame::kNameColumn));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }

  QString userFiles, templates;
  QByteArrayList unreadable;
  TFindingWizardForm form;
  test::ScopedRecordingMessages messages;
};

TEST_F(FindingWizardFormTest, AClientsFilesAreListedAndOneIsOpenedWithTheSignature) {
  Prepare("5560360793", false);
  EXPECT_EQ(form.Page(), TFindingWizardForm::kChooseDataFile);
  EXPECT_EQ(form.Label1->text(), "The following file(s) were found with the SSN 5560360793:");
  EXPECT_EQ(form.FileListFrameComponent->Count(), 2);
  EXPECT_FALSE(form.BackButton->isVisible());
  EXPECT_EQ(form.FileListFrameComponent->Frame().ListView->columnWidth(0), 0) << "no description column";

  SelectFileRow(0);
  EXPECT_TRUE(form.DeleteButton->isEnabled());
  EXPECT_TRUE(form.NextButton->isEnabled());
  test::SaveScreenshot(form, "wizard-file-list");
  Click(form.NextButton);
  EXPECT_EQ(form.Page(), TFindingWizardForm::kCustomerData);
  EXPECT_FALSE(form.NewDataPanel->isVisible());
  EXPECT_EQ(form.NextButton->text(), "OK");
  EXPECT_FALSE(form.NextButton->isEnabled());
  QTest::keyClicks(form.SignEdit, "ABCDEF");
  EXPECT_EQ(form.SignEdit->text(), "ABCD") << "a signature holds four characters";

  // Back to the files and forward again: the number appears once.
  Click(form.BackButton);
  EXPECT_EQ(form.Label1->text().count("5560360793"), 1);
  Click(form.NextButton);
  test::SaveScreenshot(form, "wizard-existing-project");

  FindingWizardData data;
  data.SSN = "5560360793";
  data.StartDate = 7;
  form.TakeResults(data);
  EXPECT_FALSE(data.IsNew);
  EXPECT_EQ(data.FileName, form.FileListFrameComponent->SelectedFileName());
  EXPECT_TRUE(data.FileName.startsWith(userFiles + "/5560360793 Hansson AB"));
  EXPECT_EQ(data.Signature, "ABCD");
  EXPECT_EQ(data.SSN, "5560360793");
  EXPECT_EQ(data.StartDate, 7) << "an existing project leaves the dates";
}

// A project whose file name is not valid in the file-name encoding (copied from another system)
// was left out of the list, so the user never learnt it was there. Listed, it looked like any other
// project, and going on with it asked the server for a path with replacement characters, which
// reaches no file.
TEST_F(FindingWizardFormTest, AProjectWhoseNameIsNotValidInTheEncodingIsListed) {
  RenameTheSecondProject("5560360793 Hansson \xff\xfe.wfd");
  Prepare("5560360793", false);
  // The rows the user sees.
  QStringList names;
  const QAbstractItemModel* rows = form.FileListFrameComponent->Frame().ListView->model();
  for (int i = 0; i < rows->rowCount(); ++i)
    names << rows->index(i, TFileListFrame::kNameColumn).data().toString();
  const int oddRow = static_cast<int>(names.indexOf(QStringLiteral("5560360793 Hansson \uFFFD\uFFFD.wfd")));
  ASSERT_GE(oddRow, 0) << names.join(", ").toStdString();
  EXPECT_EQ(names.size(), 2);
  // The description column is hidden: the name shows that this file cannot be opened.
  for (int row = 0; row < rows->rowCount(); ++row) {
    SCOPED_TRACE(names[row].toStdString());
    const QModelIndex name = rows->index(row, TFileListFrame::kNameColumn);
    EXPECT_EQ(name.data(Qt::DecorationRole).value<QIcon>().isNull(), row != oddRow);
    EXPECT_EQ(name.data(Qt::ToolTipRole).toString().contains("cannot be read"), row == oddRow);
  }
  test::SaveScreenshot(form, "wizard-undecodable-name");

  // Next, and a double click, keep the wizard on the list and say why.
  SelectFileRow(oddRow);
  Click(form.NextButton);
  EXPECT_EQ(form.Page(), TFindingWizardForm::kChooseDataFile);
  QTreeView* list = form.FileListFrameComponent->Frame().ListView;
  const QRect cell = list->visualRect(rows->index(oddRow, TFileListFrame::kNameColumn));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(form.Page(), TFindingWizardForm::kChooseDataFile);
  ASSERT_EQ(messages->shown.size(), 2);
  for (const QString& shown : messages->shown) {
    EXPECT_TRUE(shown.startsWith("4327 ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(userFiles + QStringLiteral("/5560360793 Hansson \uFFFD\uFFFD.wfd")));
  }

  // The other project still goes on.
  SelectFileRow(1 - oddRow);
  Click(form.NextButton);
  EXPECT_EQ(form.Page(), TFindingWizardForm::kCustomerData);
  EXPECT_EQ(messages->shown.size(), 2);
}

// Delete on such a row refreshed the list and did nothing else: the path made from the name it
// shows reaches no file. It is deleted through the name the folder holds, after the question; a
// link goes itself, not the project it leads to.
TEST_F(FindingWizardFormTest, AProjectWhoseNameIsNotValidInTheEncodingIsDeletedAfterTheQuestion) {
  const QString shown = QStringLiteral("5560360793 Hansson \uFFFD.wfd");
  const QByteArray original = QFile::encodeName(userFiles + "/5560360793 Hansson AB 2.wfd");
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    const QString folder = test::MakeTempFolder("userfiles");
    const QByteArray odd = QFile::encodeName(folder) + "/5560360793 Hansson \xe5.wfd";
    unreadable << odd;
    const QByteArray target = QFile::encodeName(test::MakeTempFolder("elsewhere")) + "/project.wfd";
    ASSERT_EQ(::link(original.constData(), link ? target.constData() : odd.constData()), 0);
    if (link) {
      ASSERT_EQ(::symlink(target.constData(), odd.constData()), 0);
    }
    test::MakeStorageFile(folder + "/5560360793 Hansson AB.wfd", "Hansson");
    TRegistry user;
    ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
    user.WriteString("WorkflowUserFiles", folder);

    QList<DeleteQuestion> asked;
    QStringList shownPaths;
    bool agree = false;
    TFileUtils::ScopedDeleteConfirmation confirm([&](const QString& path, DeleteQuestion question) {
      asked << question;
      shownPaths << path;
      return agree;
    });
    TFindingWizardForm wizard;
    wizard.Prepare("5560360793", false, FromQDate(QDate(2025, 1, 1)), FromQDate(QDate(2025, 12, 31)));
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard, 30000));
    QTreeView* list = wizard.FileListFrameComponent->Frame().ListView;
    auto oddRow = [&] {
      const QAbstractItemModel* rows = list->model();
      for (int i = 0; i < rows->rowCount(); ++i)
        if (rows->index(i, TFileListFrame::kNameColumn).data().toString() == shown) return i;
      return -1;
    };
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(yes ? "agreed" : "declined");
      asked.clear();
      shownPaths.clear();
      agree = yes;
      ASSERT_GE(oddRow(), 0);
      const QRect cell = list->visualRect(list->model()->index(oddRow(), TFileListFrame::kNameColumn));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
      Click(wizard.DeleteButton);
      EXPECT_EQ(asked, QList<DeleteQuestion>{DeleteQuestion::Permanently}) << "the trash takes no such name";
      EXPECT_EQ(shownPaths, QStringList{folder + '/' + shown});
      struct stat st {};
      EXPECT_EQ(::lstat(odd.constData(), &st) == 0, !yes);
      EXPECT_EQ(wizard.FileListFrameComponent->Count(), yes ? 1 : 2);
      EXPECT_EQ(oddRow() >= 0, !yes);
    }
    EXPECT_TRUE(QFile::exists(folder + "/5560360793 Hansson AB.wfd")) << "the other project stays";
    if (link) {
      EXPECT_TRUE(QFile::exists(QFile::decodeName(target))) << "the link's project stays";
    }
  }
  EXPECT_TRUE(messages->shown.isEmpty());
}

// What the user reads, in the program's language.
TEST_F(FindingWizardFormTest, TheUserIsToldInSwedishToRenameAProjectWhoseNameCannotBeRead) {
  RenameTheSecondProject("5560360793 Hansson \xe5.wfd");
  test::ScopedSwedishTexts swedish;
  ScopedMessageHandler dialogs(std::make_shared<TJOVMessagesDefault>());
  Prepare("5560360793", false);
  const QAbstractItemModel* rows = form.FileListFrameComponent->Frame().ListView->model();
  for (int row = 0; row < rows->rowCount(); ++row)
    if (rows->index(row, TFileListFrame::kNameColumn).data().toString().contains(QChar(0xFFFD)))
      SelectFileRow(row);
  QString title, text;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<TJOVMessageDialog*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    title = box->windowTitle();
    for (const QLabel* label : box->findChildren<QLabel*>()) text += label->text();
    test::SaveScreenshot(*box, "wizard-unreadable-name-notice");
    box->done(QDialogButtonBox::Ok);
  });
  Click(form.NextButton);
  EXPECT_EQ(form.Page(), TFindingWizardForm::kChooseDataFile);
  EXPECT_TRUE(title.endsWith("4327")) << title.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("innehåller tecken som inte kan läsas"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Byt namn på filen"))) << text.toStdString();
}

// At the list's designed widths the names and dates were cut off in a wizard of its own size.
TEST_F(FindingWizardFormTest, TheFileListShowsWholeNamesAndDatesAtTheWizardsSize) {
  Prepare("", false);
  QTreeView* list = form.FileListFrameComponent->Frame().ListView;
  QTest::qWait(50);
  QStyleOptionViewItem option;
  option.initFrom(list->viewport());
  for (const int column : {TFileListFrame::kNameColumn, TFileListFrame::kDateColumn}) {
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QModelIndex cell = list->model()->index(row, column);
      SCOPED_TRACE(cell.data().toString().toStdString());
      EXPECT_GE(list->columnWidth(column), list->itemDelegate()->sizeHint(option, cell).width());
    }
    EXPECT_GE(list->columnWidth(column), list->header()->sectionSizeHint(column));
  }
  EXPECT_LE(list->header()->length(), list->viewport()->width()) << "every column in view";
  test::SaveScreenshot(form, "wizard-file-list-columns");
}

TEST_F(FindingWizardFormTest, ANewProjectTakesATemplateTheCompanyAndTheYear) {
  Prepare("", false);
  EXPECT_EQ(form.FileListFrameComponent->Count(), 3) << "without a number every project is listed";
  EXPECT_EQ(form.Label1->text(), "The following file(s) were found:");
  Click(form.NewCheckBox);
  EXPECT_FALSE(form.FileListFrameComponent->HasSelection());
  Click(form.NextButton);
  ASSERT_EQ(form.Page(), TFindingWizardForm::kNewProject);
  EXPECT_TRUE(form.BackButton->isVisible());
  ASSERT_EQ(form.TemplateListBox->count(), 2);
  EXPECT_EQ(form.TemplateListBox->item(0)->text(), "Bokslut aktiebolag");
  form.TemplateListBox->setCurrentRow(1);
  Click(form.NextButton);
  ASSERT_EQ(form.Page(), TFindingWizardForm::kCustomerData);
  EXPECT_TRUE(form.NewDataPanel->isVisible());

  QTest::keyClicks(form.SignEdit, "AB");
  EXPECT_FALSE(form.NextButton->isEnabled());
  QTest::keyClicks(form.CompanyNameEdit, "Nya Bolaget AB");
  Click(form.CompanySSNEdit);
  QTest::keyClicks(form.CompanySSNEdit, "5560360793");
  QTest::keyClick(form.CompanySSNEdit, Qt::Key_Tab);  // leaving the field checks and normalises the number
  EXPECT_EQ(form.CompanySSNEdit->text(), "556036-0793");
  EXPECT_TRUE(messages->shown.isEmpty());
  QTest::keyClicks(form.CompanyClientIdEdit, "K9");
  form.EndDateTimePicker->setDate(QDate(2026, 6, 30));
  EXPECT_TRUE(form.NextButton->isEnabled());
  test::SaveScreenshot(form, "wizard-new-project");

  FindingWizardData data;
  form.TakeResults(data);
  EXPECT_TRUE(data.IsNew);
  EXPECT_EQ(data.FileName, templates + "/b.wft");
  EXPECT_EQ(data.SSN, "556036-0793");
  EXPECT_EQ(data.CompanyName, "Nya Bolaget AB");
  EXPECT_EQ(data.ClientId, "K9");
  EXPECT_EQ(ToQDate(data.StartDate), QDate(2025, 1, 1));
  EXPECT_EQ(ToQDate(data.EndDate), QDate(2026, 6, 30));
}

// Where the user's short date format has a two-digit year, the year's pickers showed it so, and a
// year typed that way was read back in the wrong century.
TEST_F(FindingWizardFormTest, TheYearsPickersShowTheCentury) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  {
    TFindingWizardForm american;
    american.Prepare("", true, FromQDate(QDate(2025, 1, 1)), FromQDate(QDate(2025, 12, 31)));
    for (const QDateEdit* picker : {american.StartDateTimePicker, american.EndDateTimePicker}) {
      SCOPED_TRACE(picker->text().toStdString());
      EXPECT_TRUE(picker->text().contains("2025"));
    }
  }
  QLocale::setDefault(before);
}

TEST_F(FindingWizardFormTest, NewProjectStartsOnTheTemplatesWithoutBackAndSoDoesAClientWithoutFiles) {
  const struct {
    const char* ssn;
    bool isNew;
  } cases[] = {{"5560360793", true}, {"1234567890", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ssn);
    TFindingWizardForm wizard;
    wizard.Prepare(c.ssn, c.isNew, 0, 0);
    wizard.show();
    EXPECT_EQ(wizard.Page(), TFindingWizardForm::kNewProject);
    EXPECT_FALSE(wizard.BackButton->isVisible());
    EXPECT_TRUE(wizard.IsNew());
  }
}

TEST_F(FindingWizardFormTest, AnInvalidNumberIsReportedAndStaysAsTyped) {
  Prepare("", true);
  Click(form.NextButton);
  Click(form.CompanySSNEdit);
  QTest::keyClicks(form.CompanySSNEdit, "5560360794");
  Click(form.SignEdit);
  EXPECT_EQ(form.CompanySSNEdit->text(), "5560360794");
  ASSERT_EQ(messages->shown.size(), 1);
  EXPECT_TRUE(messages->shown[0].startsWith("4326 "));
}

// The number's check showed a modal box when the focus left the field: what the user went on
// typing went into that box and was lost.
TEST_F(FindingWizardFormTest, KeysTypedAfterAnInvalidNumberReachTheNextField) {
  ScopedMessageHandler dialogs(std::make_shared<TJOVMessagesDefault>());
  Prepare("", true);
  Click(form.NextButton);
  Click(form.CompanySSNEdit);
  QTest::keyClicks(form.CompanySSNEdit, "5560360794");
  // Typed right away, as the window system delivers keys: to the window that has the keyboard. A
  // box that took them is closed afterwards.
  QTimer::singleShot(0, [] {
    for (const char key : {'k', '9'}) QTest::keyClick(QGuiApplication::focusWindow(), key);
  });
  QTimer::singleShot(200, [] {
    if (auto* box = qobject_cast<TJOVMessageDialog*>(QApplication::activeModalWidget()))
      box->done(QDialogButtonBox::Ok);
  });
  Click(form.CompanyClientIdEdit);
  QTest::qWait(300);
  EXPECT_EQ(form.CompanyClientIdEdit->text(), "k9");
  EXPECT_EQ(form.CompanySSNEdit->text(), "5560360794");

  const QList<TJOVMessageDialog*> notices = form.findChildren<TJOVMessageDialog*>();
  ASSERT_EQ(notices.size(), 1) << "the number is still reported";
  EXPECT_TRUE(notices[0]->isVisible());
  EXPECT_EQ(notices[0]->windowTitle(), "Information 4326");
  test::SaveScreenshot(*notices[0], "wizard-ssn-notice");
  test::SaveScreenshot(form, "wizard-typing-after-ssn-notice");

  // Leaving the field again with the number still wrong shows one box, not a second one.
  Click(form.CompanySSNEdit);
  Click(form.CompanyNameEdit);
  QTest::qWait(50);
  EXPECT_EQ(form.findChildren<TJOVMessageDialog*>().size(), 1);
}

TEST_F(FindingWizardFormTest, NoTemplatesLeaveNextDisabled) {
  for (const char* f : {"/a.wft", "/b.wft"}) QFile::remove(templates + f);
  Prepare("", true);
  EXPECT_EQ(form.TemplateListBox->count(), 0);
  EXPECT_FALSE(form.NextButton->isEnabled());
}

TEST_F(FindingWizardFormTest, DeleteAsksAndRescansOnlyWhenTheUserAgreed) {
  QStringList asked;
  bool agree = false;
  TFileUtils::ScopedDeleteConfirmation confirm([&](const QString& path, DeleteQuestion question) {
    asked << path;
    EXPECT_EQ(question, DeleteQuestion::ToTrash);
    return agree;
  });
  Prepare("5560360793", false);
  SelectFileRow(0);
  const QString selected = form.FileListFrameComponent->SelectedFileName();
  Click(form.DeleteButton);
  EXPECT_EQ(asked, QStringList{selected});
  EXPECT_TRUE(QFile::exists(selected));
  EXPECT_EQ(form.FileListFrameComponent->Count(), 2);

  agree = true;
  SelectFileRow(0);
  Click(form.DeleteButton);
  EXPECT_FALSE(QFile::exists(selected));
  EXPECT_EQ(form.FileListFrameComponent->Count(), 1);
}

// Runs the current test again in a child process with a mount namespace of its own, where `folder`
// is a new tmpfs whose top holds no trash this user can use (as on an office's shared folder); the
// child finds the folder in JOV_TEST_FOREIGN_FS. Empty when the child passed, its output when it
// failed; nullopt when this machine does not let the test mount a file system.
std::optional<QString> RunOnAForeignFileSystem(const QString& folder) {
  // The trash of a file system is a folder at its top named after the user; a file there blocks it.
  const QString mount =
      QStringLiteral("mount -t tmpfs -o size=4m tmpfs \"$1\" && : > \"$1/.Trash-$(id -u)\"");
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  for (const char* flags : {"-rm", "-m"}) {
    QProcess probe;
    probe.start("unshare", {flags, "sh", "-c", mount, "sh", folder});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
      continue;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("JOV_TEST_FOREIGN_FS", folder);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("unshare",
                {flags, "sh", "-c", mount + " && shift && exec \"$@\"", "sh", folder,
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    const bool finished = child.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) return QString();
    return output.isEmpty() ? QStringLiteral("the child did not pass") : output;
  }
  return std::nullopt;
}

// The question promised the trash; on a file system whose trash refuses the file the wizard deleted
// it for good all the same.
TEST_F(FindingWizardFormTest, AFileTheTrashRefusesIsDeletedForGoodOnlyAfterASecondYes) {
  const QString foreign = qEnvironmentVariable("JOV_TEST_FOREIGN_FS");
  if (foreign.isEmpty()) {
    const std::optional<QString> failure = RunOnAForeignFileSystem(test::MakeTempFolder("shared-folder"));
    if (!failure)
      GTEST_SKIP() << "this machine lets no test mount a file system of its own (unshare -rm or -m)";
    EXPECT_EQ(*failure, "");
    return;
  }
  const QString files = foreign + "/files";
  test::MakeStorageFile(files + "/5560360793 Hansson AB.wfd", "Hansson");
  test::MakeStorageFile(files + "/5560360793 Hansson AB 2.wfd", "Hansson 2");
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
  user.WriteString("WorkflowUserFiles", files);
  QList<DeleteQuestion> asked;
  bool forGood = false;
  TFileUtils::ScopedDeleteConfirmation confirm([&](const QString&, DeleteQuestion question) {
    asked << question;
    return question == DeleteQuestion::ToTrash || forGood;
  });
  Prepare("5560360793", false);
  ASSERT_EQ(form.FileListFrameComponent->Count(), 2);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "deleted for good" : "kept");
    asked.clear();
    forGood = yes;
    SelectFileRow(0);
    const QString selected = form.FileListFrameComponent->SelectedFileName();
    ASSERT_TRUE(selected.startsWith(files)) << selected.toStdString();
    Click(form.DeleteButton);
    EXPECT_EQ(asked, QList<DeleteQuestion>({DeleteQuestion::ToTrash, DeleteQuestion::TrashRefused}));
    EXPECT_EQ(QFile::exists(selected), !yes);
    EXPECT_EQ(form.FileListFrameComponent->Count(), yes ? 1 : 2);
  }
}

TEST_F(FindingWizardFormTest, CancelGivesNothingBack) {
  FindingWizardData data;
  data.SSN = "5560360793";
  data.ClientId = "stale";
  data.FileName = "stale";
  // The file list lets the event loop run while it scans, before the dialog is shown: wait for it.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* wizard = qobject_cast<TFindingWizardForm*>(QApplication::activeModalWidget())) {
      poll.stop();
      QTest::mouseClick(wizard->CancelButton, Qt::LeftButton);
    }
  });
  poll.start(10);
  EXPECT_FALSE(TFindingWizardForm::Execute(data));
  EXPECT_EQ(data.SSN, "5560360793");
  EXPECT_FALSE(data.IsNew);
  EXPECT_EQ(data.ClientId, "");
  EXPECT_EQ(data.FileName, "");
}

}  // namespace
}  // namespace jov
