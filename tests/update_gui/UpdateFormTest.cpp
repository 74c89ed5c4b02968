/*
 * Drives the update dialogs against the pack server fixture inherited from PackServerTest. Each
 * test publishes packs or an information file, builds a TUpdateForm, then inspects its widgets,
 * the message numbers the fixture recorded and the requests the served host saw. Building the form
 * is what runs the check: the question and the progress window both appear during construction.
 * The settings singletons are changed in place, so every form built later in the same test sees
 * the change. Some tests drive the question dialog, the labeled line and WidgetUpdateUi directly,
 * and several save screenshots of the states they reach.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "tests/support/ModalDialogs.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitUntil.h"
#include "tests/update_gui/PackServerFixture.h"
#include "update/forms/CheckUpdateQuestionDlg.h"
#include "update/forms/LabeledLine.h"
#include "update/forms/UpdateForm.h"
#include "update/forms/WidgetUpdateUi.h"

namespace jov {
namespace {

using test::InformationFile;
using test::PackFor;

// Puts two files into the program folder, so that packs published later replace files that already
// exist there.
class UpdateFormTest : public test::PackServerTest {
 protected:
  void SetUp() override {
    PackServerTest::SetUp();
    test::WriteFile(program + "Ploverk", "installed");
    test::WriteFile(program + "Quillon", "installed server");
  }
  // Two packs for 1.4 that replace installed files, served and signed.
  void PublishTwoPacks() {
    const UpdateDownload one = PublishZip("sp1.zip", {{"Ploverk", "new program"}});
    const UpdateDownload two = PublishZip("sp2.zip", {{"Quillon", "new server"}});
    // Each pack entry carries the zip's digest and signature as extra attributes, so a later
    // download of it passes the form's checks.
    const auto signedPack = [](int id, const char* file, const UpdateDownload& d) {
      return PackFor(id, file, 1,
                     " sha256=\"" + d.Sha256.toUtf8() + "\" signature=\"" + d.Signature.toUtf8() + "\"");
    };
    // The served information file has no application attributes, only these two pack entries with
    // ids 1 and 2.
    info = InformationFile({}, signedPack(1, "Ploverk", one) + signedPack(2, "Quillon", two));
  }
  static void Tick(QListWidget* list, int row) { list->item(row)->setCheckState(Qt::Checked); }
};

// With nothing published, each list holds one disabled placeholder row and the Download button
// stays off.
TEST_F(UpdateFormTest, NothingToOfferShowsEmptyListsAndNoDownload) {
  TUpdateForm form;
  ASSERT_FALSE(form.CheckFailed);
  form.show();
  for (QListWidget* list : {form.CriticalList, form.RecommendedList}) {
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "There are no updates of this type available at this moment.");
    EXPECT_FALSE(list->isEnabled());
  }
  EXPECT_FALSE(form.DownloadButton->isEnabled());
  EXPECT_FALSE(form.NewReleasePanel->isVisible());
  EXPECT_FALSE(form.NextYearPanel->isVisible());
  // Pressing Update with nothing ticked shows exactly one message.
  form.UpdateButtonClick();
  EXPECT_EQ(messages->Numbers(), QStringList{"2404"});
  QApplication::processEvents();
  test::SaveScreenshot(form, "UpdateFormEmpty");
}

TEST_F(UpdateFormTest, ABackupFailureLeavesThatPackOutAndTheOthersGoOn) {
  PublishTwoPacks();
  TUpdateForm form;
  form.show();
  ASSERT_EQ(form.RecommendedList->count(), 2);
  Tick(form.RecommendedList, 0);
  Tick(form.RecommendedList, 1);
  EXPECT_TRUE(form.DownloadButton->isEnabled());
  QApplication::processEvents();
  test::SaveScreenshot(form, "UpdateFormTwoPacks");
  // A folder where the first pack's backup copy belongs.
  QDir().mkpath(UpdateBackupFolder() + "Ploverk/in-the-way");
  // The first pack's backup fails because a folder holds its place. That pack is reported by its
  // number and never fetched, while the second is fetched once and its backup keeps the installed
  // bytes.
  form.UpdateButtonClick();
  // The dialog is accepted although one pack failed: the others go on.
  EXPECT_EQ(form.result(), QDialog::Accepted);
  ASSERT_GE(messages->shown.size(), 1);
  EXPECT_TRUE(messages->shown[0].startsWith("2405 ")) << messages->shown[0].toStdString();
  EXPECT_TRUE(messages->shown[0].contains("Pack 1"));
  EXPECT_EQ(Requests("/Update/Workflow/sp1.zip"), 0);
  EXPECT_EQ(Requests("/Update/Workflow/sp2.zip"), 1);
  EXPECT_EQ(test::ReadFile(UpdateBackupFolder() + "Quillon"), "installed server");
}

TEST_F(UpdateFormTest, BeforeInstallCanStopAndAFailedRunReloadsWithoutAsking) {
  PublishTwoPacks();
  test::WriteCommonInteger("InternetConnection", "ConnectionType", 1);
  // Answers Yes to the question the first load asks, so the check goes ahead.
  messages->answer = TJOVAskResult::Yes;
  TUpdateForm form;
  EXPECT_EQ(messages->Numbers(), QStringList{"2400"}) << "the first load asks";
  Tick(form.RecommendedList, 1);
  // A hook that returns false stops before any transfer and leaves the ticks as they were.
  TJovUpdateSettings::GetInstance().OnBeforeInstall = [] { return false; };
  form.UpdateButtonClick();
  EXPECT_EQ(Requests("/Update/Workflow/sp2.zip"), 0);
  EXPECT_EQ(form.RecommendedList->item(1)->checkState(), Qt::Checked) << "ticks kept";

  TJovUpdateSettings::GetInstance().OnBeforeInstall = [] { return true; };
  // Removing the served zip makes its transfer fail. The form then shows 2408 and reloads its list
  // without a second question, since 2400 still appears only once, and the reload clears the
  // ticks.
  files.remove("/Update/Workflow/sp2.zip");
  form.UpdateButtonClick();
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_EQ(messages->Numbers(), QStringList({"2408", "2400"})) << "the reload does not ask";
  ASSERT_EQ(form.RecommendedList->count(), 2);
  EXPECT_EQ(form.RecommendedList->item(1)->checkState(), Qt::Unchecked);
}

TEST_F(UpdateFormTest, WithoutAKeyNothingIsFetchedAndTheFormSaysWhy) {
  PublishTwoPacks();
  // Holds the published key as base64. Its raw bytes build the malformed variants: one byte short,
  // one byte more, doubled, with a stray character, and wrapped as PEM text.
  const QByteArray key = publisher.PublicKeyBase64();
  const QByteArray raw = QByteArray::fromBase64(key);
  const struct {
    const char* name;
    QByteArray setting;
  } cases[] = {
      {"no key", ""},
      {"not base64", "not a key at all"},
      {"a byte short", raw.left(31).toBase64()},
      {"a byte more", (raw + 'x').toBase64()},
      {"a key pair's 64 bytes", (raw + raw).toBase64()},
      {"a stray character in the text", key.left(20) + "*" + key.mid(20)},
      {"a PEM key", "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA" + key + "\n-----END PUBLIC KEY-----"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TJOVSettings::GetInstance().WriteString("Update", "PublicKey", QString::fromLatin1(c.setting));
    // Cleared for each case, so the empty-request check sees only this form's traffic.
    server.requests.clear();
    messages->shown.clear();
    TUpdateForm form;
    form.show();
    EXPECT_FALSE(form.CheckFailed);
    EXPECT_TRUE(form.NotSetUpLabel->isVisible());
    EXPECT_FALSE(form.RecommendedList->isEnabled()) << "only the notice that there is nothing";
    EXPECT_FALSE(form.DownloadButton->isEnabled());
    EXPECT_TRUE(server.requests.isEmpty()) << "nothing is fetched with a key that checks nothing";
    // A key that cannot be used is a setup matter, so no verification message may appear.
    EXPECT_FALSE(messages->Numbers().contains("2414")) << "the publisher is not blamed";
  }
}

TEST_F(UpdateFormTest, ASlowCheckShowsItsWindowWhoseCancelStopsIt) {
  // The information answer never completes, so the check is slow enough for its progress window to
  // appear.
  infoResponse = test::HttpResponse{200, {}, {}, -1, true};
  WidgetUpdateUi widgets;
  // Routes the check's UI through the real widgets for this scope, so an actual QProgressDialog is
  // shown and the handler can press its button.
  ScopedUpdateUi real(widgets);
  bool shown = false;
  test::WhenShown<QProgressDialog>([&](QProgressDialog& progress) {
    shown = true;
    test::SaveScreenshot(progress, "UpdateCheckProgress");
    EXPECT_EQ(progress.labelText(), "Fetching information about available service packages...");
    progress.findChild<QPushButton*>()->click();
  });
  QElapsedTimer timer;
  timer.start();
  TUpdateForm form;
  EXPECT_TRUE(form.CheckFailed) << "no offer after Cancel";
  EXPECT_TRUE(shown);
  // 15000 ms lies well under the 30 s transfer deadline, so passing proves that Cancel ended the
  // wait.
  EXPECT_LT(timer.elapsed(), 15000) << "long before the thirty seconds of the deadline";
  EXPECT_TRUE(messages->shown.isEmpty());
}

TEST_F(UpdateFormTest, LinksTellHowToInstallThenOpenTheFile) {
  files["/setup.exe"] = test::Ok("installer");
  info = InformationFile(
      "current-release-internal-version=\"1.5\" current-release-visual-version=\"2027\" "
      "current-release-application-file-address=\"" +
      server.Url("/setup.exe").toUtf8() + "\"");
  // Gives the shell a handler for web links, so opening the link has somewhere to go.
  shell.handlers["x-scheme-handler/http"] = "browser.desktop";
  shell.handlers["text/html"] = "browser.desktop";
  TUpdateForm form;
  form.show();
  ASSERT_TRUE(form.NewReleasePanel->isVisible());
  // Activating the link shows message 2412, and exactly one open reaches the shell, directly or
  // with a chosen handler, pointing at the installer.
  emit form.NewReleaseLink->linkActivated("#");
  EXPECT_EQ(messages->Numbers(), QStringList{"2412"});
  EXPECT_EQ(shell.opened.size() + shell.openedWith.size(), 1);
  EXPECT_TRUE((shell.opened + shell.openedWith).join(" ").contains("/setup.exe"));
  QApplication::processEvents();
  test::SaveScreenshot(form, "UpdateFormNewRelease");
}

TEST_F(UpdateFormTest, QuestionDialogAnswersAndRemembersTheTick) {
  TCheckUpdateQuestionDlg dialog;
  dialog.Title = "Tessdal Ostrand";
  dialog.show();
  EXPECT_TRUE(
      dialog.QuestionLabel->text().startsWith("Do you want to check for updates on Tessdal Ostrand?"));
  EXPECT_TRUE(dialog.AskAgain);
  // AskAgain follows the don't-ask box inverted.
  dialog.DontAskCheck->setChecked(true);
  EXPECT_FALSE(dialog.AskAgain);

  WidgetUpdateUi widgets;
  const struct {
    std::function<void(TCheckUpdateQuestionDlg&)> act;
    TJOVAskResult answer;
  } cases[] = {
      {[](TCheckUpdateQuestionDlg& d) { d.YesButton->click(); }, TJOVAskResult::Yes},
      {[](TCheckUpdateQuestionDlg& d) {
         d.DontAskCheck->setChecked(true);
         d.NoButton->click();
       },
       TJOVAskResult::No},
      {[](TCheckUpdateQuestionDlg& d) { d.reject(); }, TJOVAskResult::Cancel},
  };
  // Each case answers the next question dialog through WhenShown. dontAsk comes back true only in
  // the No case, where the box was ticked, and reject yields Cancel.
  for (const auto& c : cases) {
    test::WhenShown<TCheckUpdateQuestionDlg>(c.act);
    bool dontAsk = false;
    EXPECT_EQ(widgets.AskCheckQuestion("Tessdal Ostrand", dontAsk), c.answer);
    EXPECT_EQ(dontAsk, c.answer == TJOVAskResult::No);
  }
}

// LineStart is 0 without a caption. With a caption that fits, it is the caption's advance with
// trailing blanks not counted, plus 4. It is -1 when the widget, here 10 wide, is narrower than
// that.
TEST_F(UpdateFormTest, LabeledLineStartsAfterItsCaption) {
  TLabeledLine empty;
  empty.resize(200, 14);
  EXPECT_EQ(empty.LineStart(), 0);
  TLabeledLine line("Critical updates   ");
  line.resize(400, 14);
  EXPECT_EQ(line.LineStart(), line.fontMetrics().horizontalAdvance("Critical updates") + 4);
  line.resize(10, 14);
  EXPECT_EQ(line.LineStart(), -1);
}

// A main window that saves its project when it is closed.
class ClosingWindow : public QWidget {
 public:
  // Set only when a close event reaches the window, the way a user's close would.
  bool closedNormally = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    closedNormally = true;
    QWidget::closeEvent(event);
  }
};

TEST_F(UpdateFormTest, TheProgramEndsForTheUpdaterAsWhenItsUserClosesIt) {
  ClosingWindow window;
  window.show();
  WidgetUpdateUi widgets;
  // Deferred by a zero timer, so the call runs inside RunApplication's loop, where ending the
  // program can take effect. The loop must end with code 0 within 30 s.
  QTimer::singleShot(0, [&] { widgets.EndProgramForUpdater(); });
  EXPECT_TRUE(test::RunApplication(30000) == 0);
  EXPECT_TRUE(window.closedNormally);
}

}  // namespace
}  // namespace jov
