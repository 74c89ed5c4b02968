#include <gtest/gtest.h>

#include <signal.h>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <zlib.h>

#include "bench/LargeWorkflow.h"
#include "desktop/browser/WFPrintPreviewForm.h"
#include "desktop/browser/WorkflowWebPage.h"
#include "desktop/documents/ExternalDocumentDialogs.h"
#include "desktop/documents/ExternalDocumentViewFrame.h"
#include "desktop/documents/ExternalDocumentsOverviewForm.h"
#include "desktop/forms/TerminationRequest.h"
#include "desktop/forms/WfAddModifyPeriodForm.h"
#include "desktop/forms/WfModifyYearsForm.h"
#include "desktop/forms/WorkflowCustomerInfoForm.h"
#include "desktop/mainwindow/MainForm.h"
#include "desktop/mainwindow/PloverkStartup.h"
#include "desktop/workflow/QuillonClient.h"
#include "desktop/workflow/WorkflowManager.h"
#include "platform/automation/Bus.h"
#include "platform/automation/InputDuringWaits.h"
#include "platform/debuglog/DebugLog.h"
#include "platform/registry/Registry.h"
#include "server/contract/QuillonContract.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/BusyCursorDuringCalls.h"
#include "shared/framework/JOVMessagesDefault.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ProgramEnd.h"
#include "shared/framework/WorkflowPages.h"
#include "shared/storage/FileShare.h"
#include "tests/desktop_web/WebViewSupport.h"
#include "tests/support/DisplayInput.h"
#include "tests/support/FakeFileDialogs.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ServerActivation.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/WaitUntil.h"
#include "tests/update/HandOverShell.h"
#include "tests/update/ReadmePublisher.h"
#include "tests/update/UpdateServerFixture.h"
#include "tests/update/ZipFixtures.h"
#include "update/check/UpdateCheck.h"
#include "update/common/UpdateFolders.h"
#include "update/common/UpdateSettings.h"
#include "update/forms/UpdateForm.h"
#include "update/forms/UpdateProgressForm.h"
#include "update/forms/WidgetUpdateUi.h"

namespace jov {
namespace {

using test::DisplayInput;

const QString kCheckBox =
    QStringLiteral("document.querySelector('input.wf-check[data-address$=\" CHECK uppdragsbrev\"]')");
const QString kNote =
    QStringLiteral("document.querySelector('textarea.wf-note[data-address$=\" NOTE anteckning-uppdrag\"]')");
// The names of the files the page shows under the check box's step.
const QString kFilesOnStep =
    "Array.from(" + kCheckBox +
    ".closest('.node').querySelectorAll('a.wf-show')).map(a => a.textContent).join()";

// What the server would show of the project now: its page under a browser id of the test's own.
QString ServersPage(const QString& projectId) {
  const QString file =
      TWorkflowManager::GetInstance().GetHtmlFile(projectId, "{6d1f3a52-0c4e-4f0b-9a7e-000000000056}");
  const QString html = QString::fromUtf8(test::ReadFile(file));
  QFile::remove(file);
  return html;
}

// Whether the server's page shows the box whose address ends with the text ticked.
bool ServerShowsTicked(const QString& projectId, const QString& addressEnd) {
  const QRegularExpression tag("<input[^>]*data-address=\"[^\"]*" + QRegularExpression::escape(addressEnd) +
                               "\"[^>]*>");
  return tag.match(ServersPage(projectId)).captured(0).contains("checked");
}

// Acts on the start-up wizard once it is shown (it runs modally inside the window's first show) and
// active: focus moves only in the active window, and leaving the number field is what writes the
// number out. A loaded machine activates windows late.
class WizardScript {
 public:
  explicit WizardScript(std::function<void(TFindingWizardForm&)> act) : act_(std::move(act)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* wizard = qobject_cast<TFindingWizardForm*>(QApplication::activeModalWidget());
      if (wizard == nullptr || !wizard->isVisible()) return;
      poll_.stop();
      ran = true;
      wizard->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(wizard, 30000)) << "the wizard never became active";
      act_(*wizard);
    });
    poll_.start(20);
  }
  bool ran = false;

 private:
  QTimer poll_;
  std::function<void(TFindingWizardForm&)> act_;
};

void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

// Ends the test's connection to the server. A termination signal bounded the calls as the program's
// end; this test process goes on, so they wait as long as ever again.
void EndTestWorkflow() {
  automation::EndCallsBy(QDeadlineTimer(QDeadlineTimer::Forever));
  EndWorkflow();
}

using test::ServerRunning;

// A user-files folder of the test's own, so the wizard starts on the templates.
void OwnUserFiles(QString& userFiles, const QString& name) {
  userFiles = test::MakeTempFolder(name);
  TRegistry user;
  user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Common settings\\Paths"), true);
  user.WriteString(QStringLiteral("WorkflowUserFiles"), userFiles);
}

// The program as a user meets it: the real server started by the bus with the stand-in engine,
// the demo template, and empty user files.
class PloverkEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    userFiles = test::MakeTempFolder("e2e-userfiles");
    ASSERT_NO_FATAL_FAILURE(test::SetUpDemoUser("e2e", userFiles));
    TJOVSettings::Init(QStringLiteral("Tessdal Lexfors"), QStringLiteral("Ploverk"));
  }
  // Every start checks for updates: it asks the loopback update server, never the publisher's.
  void SetUp() override {
    TRegistry user;
    ASSERT_TRUE(
        user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Ostrand\\SingleUser\\Update"), true));
    user.WriteString(QStringLiteral("Host"), updates.HostPort());
    user.WriteInteger(QStringLiteral("TransferTimeout"), 10);
  }
  void TearDown() override {
    form.reset();
    EndTestWorkflow();
    // The bus started the server: it ends with its last client.
    test::WaitUntil([] { return !ServerRunning(); }, 30000);
  }

  void Start() {
    // A server that earlier tests' clients left ends by itself; this start finds none or a new one.
    test::WaitUntil([] { return !ServerRunning(); }, 30000);
    ASSERT_TRUE(StartWorkflow(dialogs)) << messages->shown.join('\n').toStdString();
    form = std::make_unique<TMainForm>();
    dialogs->SetOwner(form.get());
    loading = false;
    QObject::connect(Page(), &QWebEnginePage::loadStarted, form.get(), [this] {
      loading = true;
      ++loadEvents;
    });
    QObject::connect(Page(), &QWebEnginePage::loadFinished, form.get(), [this] {
      loading = false;
      ++loadEvents;
    });
    form->show();
  }
  QWebEnginePage* Page() { return form->WFHtmlViewComponent->Frame()->WebBrowser()->page(); }
  QString Js(const QString& script) { return webtest::Text(Page(), script); }
  // The shown project's own page: a click on the page of a project that was closed reaches nothing.
  bool WaitForPage(const QString& element = kCheckBox) {
    return test::WaitUntil(
        [&] {
          const QString id = QString::fromUtf8(QJsonDocument(QJsonArray{form->ProjectId + u' '}).toJson());
          return Js("String((e => e !== null && e.dataset.address.startsWith(" + id + "[0]))(" + element +
                    "))") == "true";
        },
        webtest::kLoadMs);
  }
  // Waits until the page is the one the person looks at: no call of its own is being served (its
  // answer reloads the page), and no load runs, nor starts within a moment (a load the program
  // asks for starts a little later). A click aimed at a page that is about to go lands on the next
  // page, on whatever is there at that spot.
  bool SettlePage(const QString& element = kCheckBox) {
    auto* page = qobject_cast<WorkflowWebPage*>(Page());
    const auto busy = [&] { return page->InExternalCall() || loading; };
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < webtest::kLoadMs) {
      const int seen = loadEvents;
      if (!busy()) {
        QTest::qWait(kQuietMs);
        if (!busy() && loadEvents == seen) return WaitForPage(element);
      } else {
        QTest::qWait(20);
      }
    }
    return false;
  }
  static constexpr int kQuietMs = 300;

  // Clicks an element of the page with the mouse, where the person would, once the page is settled.
  void ClickInPage(const QString& element) {
    ASSERT_TRUE(SettlePage()) << "the page did not settle";
    ClickAt(PointOf(element));
  }
  // Where the element shows in the view, scrolled into it.
  QPoint PointOf(const QString& element) {
    const QJsonObject r =
        QJsonDocument::fromJson(
            Js("JSON.stringify((e => { e.scrollIntoView(); const r = e.getBoundingClientRect(); "
               "return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })(" +
               element + "))")
                .toUtf8())
            .object();
    return {qRound(r["x"].toDouble()), qRound(r["y"].toDouble())};
  }
  void ClickAt(const QPoint& at) {
    QWebEngineView* view = form->WFHtmlViewComponent->Frame()->WebBrowser();
    QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
    // The page sees a press and a release only after the pointer has come over it.
    QTest::mouseMove(target, at);
    QTest::mousePress(target, Qt::LeftButton, {}, at, 20);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at, 20);
  }

  // The wizard at a first start: a new project from the demo template for Hansson Bygg AB.
  static void CreateProject(TFindingWizardForm& wizard) { CreateProjectFrom(wizard, QString()); }
  // The same from the template the list shows under that description; the first one when empty.
  static void CreateProjectFrom(TFindingWizardForm& wizard, const QString& description) {
    // No project files yet: the wizard starts on the templates.
    EXPECT_EQ(wizard.Page(), TFindingWizardForm::kNewProject);
    ASSERT_GE(wizard.TemplateListBox->count(), 1);
    if (!description.isEmpty()) {
      const QList<QListWidgetItem*> found = wizard.TemplateListBox->findItems(description, Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1) << description.toStdString();
      wizard.TemplateListBox->setCurrentItem(found[0]);
    }
    // The number is written in its standard form when the focus leaves it, which needs an active window.
    wizard.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&wizard, 30000));
    Click(wizard.NextButton);
    Click(wizard.SignEdit);
    QTest::keyClicks(wizard.SignEdit, "AB");
    Click(wizard.CompanyNameEdit);
    QTest::keyClicks(wizard.CompanyNameEdit, "Hansson Bygg AB");
    Click(wizard.CompanySSNEdit);
    QTest::keyClicks(wizard.CompanySSNEdit, "5560360793");
    QTest::keyClick(wizard.CompanySSNEdit, Qt::Key_Tab);
    test::SaveScreenshot(wizard, "ploverk-wizard-new-project");
    EXPECT_TRUE(wizard.NextButton->isEnabled());
    Click(wizard.NextButton);
  }
  // A first start that makes the project from the demo template and shows its page.
  void CreateAndShowProject() {
    WizardScript create(CreateProject);
    ASSERT_TRUE(test::WaitUntil([&] { return !form->ProjectId.isEmpty(); }, 60000));
    ASSERT_TRUE(WaitForPage());
  }
  // A first start with user files of the test's own, the project's page shown in the active window.
  void StartShownAndActive(const QString& userFilesName) {
    OwnUserFiles(userFiles, userFilesName);
    Start();
    ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
    ASSERT_TRUE(SettlePage());
  }
  // Ticks the page's check box with the mouse, in the active window.
  void TickInWindow() { ClickCheckBoxUntil("true"); }
  // Clicks the check box until it shows the state. A page still being reloaded swallows a click
  // (the box does not change at all): the person clicks again.
  void ClickCheckBoxUntil(const QString& state) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
    for (int click = 0; click < 5; ++click) {
      // A click the page took late counts: another one would undo it.
      ASSERT_TRUE(SettlePage());
      if (Js(kCheckBox + ".checked") == state) return;
      ClickInPage(kCheckBox);
      if (test::WaitUntil([&] { return Js(kCheckBox + ".checked") == state; }, 3000)) return;
    }
    FAIL() << "the check box does not become " << state.toStdString();
  }
  // Attaches the file to the check box's step with the page's button, embedded: "Skapa bara en
  // länk till filen" stays unticked. The page may still be reloading, which would swallow a click:
  // the person clicks again.
  void AttachInPage(test::FakeFileDialogs& fileDialogs, const QString& file) {
    fileDialogs.answers = {file};
    bool attachAsked = false;
    test::WhenShown<TExternalDocumentAddFileForm>([&attachAsked](TExternalDocumentAddFileForm& add) {
      attachAsked = true;
      if (add.AsLinkCheckBox()->isChecked()) add.AsLinkCheckBox()->click();
      Click(add.OKButton());
    });
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
    for (int click = 0; click < 5 && !attachAsked; ++click) {
      // A click the page took late asks once it is served: another one would land on the page
      // that comes after it.
      ASSERT_TRUE(SettlePage());
      if (attachAsked) break;
      ClickInPage("document.querySelector('button.wf-add[data-keys*=\"NId=uppdragsbrev\"]')");
      test::WaitUntil([&] { return attachAsked; }, 3000);
    }
    ASSERT_TRUE(attachAsked) << "the page's button asked for no file";
  }
  // The wizard at a later start: the one project file listed, opened.
  static void OpenTheProject(TFindingWizardForm& wizard) {
    EXPECT_EQ(wizard.Page(), TFindingWizardForm::kChooseDataFile);
    QTreeView* list = wizard.FileListFrameComponent->Frame().ListView;
    ASSERT_EQ(list->model()->rowCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, TFileListFrame::kNameColumn)).center());
    Click(wizard.NextButton);
    Click(wizard.SignEdit);
    QTest::keyClicks(wizard.SignEdit, "AB");
    Click(wizard.NextButton);
  }

  // Saves with Ctrl+S, closes the program without a message, and starts it again with the
  // project opened in the wizard; a picture of the window before it closes.
  void SaveCloseAndReopen(const QString& picture) {
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(WaitForPage());
    test::SaveScreenshot(*form, picture);
    form->close();
    EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
    RestartAndOpen();
  }
  // Starts the program again once the last one and its server are gone, and opens the project.
  void RestartAndOpen() {
    form.reset();
    EndTestWorkflow();
    ASSERT_TRUE(test::WaitUntil([] { return !ServerRunning(); }, 30000));
    Start();
    WizardScript open(OpenTheProject);
    ASSERT_TRUE(test::WaitUntil([&] { return !form->ProjectId.isEmpty(); }, 60000));
    EXPECT_TRUE(open.ran);
    ASSERT_TRUE(WaitForPage());
  }

  // The page's loads: one runs; how many have started or ended.
  bool loading = false;
  int loadEvents = 0;
  static inline QString userFiles;
  // The publisher's update server: the information file `info` for any release with its detached
  // signature, and `packs`.
  QByteArray info = test::InformationFile({});
  QByteArray infoSignature;
  QMap<QByteArray, test::HttpResponse> packs;
  test::LoopbackHttpServer updates{[this](const test::HttpRequest& r) {
    if (r.path.startsWith("/Update/Workflow/wf") && r.path.endsWith(".xml")) return test::Ok(info);
    if (r.path.startsWith("/Update/Workflow/wf") && r.path.endsWith(".xml.sig"))
      return test::Ok(infoSignature);
    return packs.contains(r.path) ? packs.value(r.path) : test::Status(404);
  }};
  std::shared_ptr<WorkflowDialogs> dialogs;
  std::unique_ptr<TMainForm> form;
  test::ScopedRecordingMessages messages;
  // The program's own update windows, as its main installs them.
  WidgetUpdateUi updateWindows;
  ScopedUpdateUi updateWindowsScope{updateWindows};
};

TEST_F(PloverkEndToEndTest, CancelInTheWizardAtStartEndsTheProgramWithoutAProject) {
  Start();
  WizardScript cancel([](TFindingWizardForm& wizard) { Click(wizard.CancelButton); });
  const bool ended = test::RunApplication(60000).has_value();
  EXPECT_TRUE(cancel.ran);
  EXPECT_TRUE(ended) << "the program did not end";
  EXPECT_TRUE(form->ProjectId.isEmpty());
  EXPECT_TRUE(QDir(userFiles).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(messages->shown.isEmpty());
}

TEST_F(PloverkEndToEndTest, ANewProjectIsMadeTickedSavedAndOpenedAgain) {
  Start();
  WizardScript create(CreateProject);
  ASSERT_TRUE(test::WaitUntil([&] { return !form->ProjectId.isEmpty(); }, 60000));
  EXPECT_TRUE(create.ran);
  EXPECT_TRUE(form->windowTitle().startsWith("Workflow tool ")) << form->windowTitle().toStdString();
  EXPECT_EQ(form->UserDataFileName, userFiles + "/556036-0793 Hansson Bygg AB.wfd");
  EXPECT_TRUE(QFile::exists(form->UserDataFileName));
  ASSERT_TRUE(WaitForPage());
  ASSERT_EQ(Js(kCheckBox + ".checked"), "false");

  ASSERT_NO_FATAL_FAILURE(TickInWindow());
  // Started again: the wizard lists the project, and opening it shows the tick.
  ASSERT_NO_FATAL_FAILURE(SaveCloseAndReopen("ploverk-main-window-with-project"));
  EXPECT_EQ(form->UserDataFileName, userFiles + "/556036-0793 Hansson Bygg AB.wfd");
  EXPECT_EQ(Js(kCheckBox + ".checked"), "true");
  form->close();
}

TEST_F(PloverkEndToEndTest, WithoutAServerTheProgramEndsWithItsMessage) {
  ASSERT_TRUE(automation::RemoveServiceFile(quillon::kBusName));
  QDBusConnection::sessionBus().interface()->call(QStringLiteral("ReloadConfig"));
  EXPECT_FALSE(StartWorkflow(dialogs));
  ASSERT_EQ(messages->shown.size(), 1);
  EXPECT_TRUE(messages->shown[0].startsWith("4310 "));
  ASSERT_TRUE(test::RegisterServerForActivation(JOV_REGSVR, JOV_BRUMKOR_LIBRARY, JOV_QUILLON));
}

// Counts the program's requests to quit and keeps them from ending the test's event loops.
class QuitRequests : public QObject {
 public:
  QuitRequests() { qApp->installEventFilter(this); }
  ~QuitRequests() override { qApp->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != qApp || event->type() != QEvent::Quit) return false;
    ++count;
    return true;
  }
};

TEST_F(PloverkEndToEndTest, ASecondPloverkOnTheShownProjectIsSeenAtOnceAndNoSaveLosesTheOther) {
  OwnUserFiles(userFiles, "e2e-second-userfiles");
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  const QString file = form->UserDataFileName;

  // A second Ploverk of the same user attaches to the running object and opens the shown file.
  const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second-ploverk");
  auto second =
      std::make_unique<TWorkflowManager>("BVPloverk", std::make_unique<client::TWFApplicationClient>(bus));
  second->Connect();
  ASSERT_EQ(second->ApplicationCom()->ObjectPath(),
            TWorkflowManager::GetInstance().ApplicationCom()->ObjectPath());
  QString period;
  const QString theirs = second->OpenProject(file, "CD", period);
  ASSERT_EQ(theirs.size(), 36);
  ASSERT_NE(theirs, form->ProjectId);

  // Its tick, made on its page, shows in the window at once.
  auto page = client::CoWFWebBrowser::Create(second->ApplicationCom());
  page->OnClickStatusCheckbox(theirs + " CHECK uppdragsbrev", "1", "CD");
  EXPECT_TRUE(test::WaitUntil([&] { return Js(kCheckBox + ".checked") == "true"; }, webtest::kLoadMs))
      << "the window did not show the other program's tick";
  // The reloaded page is painted a moment after it answers.
  test::WaitUntil([] { return false; }, 500);
  test::SaveScreenshot(*form, "ploverk-tick-made-by-a-second-ploverk");
  // A note typed in the window meanwhile.
  ASSERT_EQ(Js("(e => { e.value = 'Ring banken'; e.dispatchEvent(new Event('change')); return 'ok'; })(" +
               kNote + ")"),
            "ok");
  ASSERT_TRUE(test::WaitUntil([&] { return Js(kNote + ".value") == "Ring banken"; }, webtest::kLoadMs));

  // The second one saves and ends, the window saves last: the file holds both.
  second->SaveDataToFile(theirs, file, false);
  second->CloseProject(theirs);
  page.reset();
  second.reset();
  QDBusConnection::disconnectFromBus("second-ploverk");
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitForPage());
  ASSERT_NO_FATAL_FAILURE(SaveCloseAndReopen("ploverk-after-a-second-ploverk"));
  EXPECT_EQ(Js(kCheckBox + ".checked"), "true");
  EXPECT_EQ(Js(kNote + ".value"), "Ring banken");
  form->close();
}

// Customer data that another Ploverk sets reached the window only at its next reload, and a refresh
// the other caused took the file name off the window's header.
TEST_F(PloverkEndToEndTest, CustomerDataSetByASecondPloverkShowsInTheWindowsHeaderWithItsFileName) {
  OwnUserFiles(userFiles, "e2e-customer-userfiles");
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  const QString file = form->UserDataFileName;
  const QString header =
      "(() => { const u = document.querySelector('span.user'), "
      "p = document.querySelector('span.project'); "
      "return (u ? u.textContent : '') + '|' + (p ? p.textContent : ''); })()";
  const QString name = QFileInfo(file).fileName();
  ASSERT_TRUE(test::WaitUntil([&] { return Js(header) == "Hansson Bygg AB|" + name; }, webtest::kLoadMs))
      << Js(header).toStdString();

  const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "customer-ploverk");
  auto second =
      std::make_unique<TWorkflowManager>("BVPloverk", std::make_unique<client::TWFApplicationClient>(bus));
  second->Connect();
  QString period;
  const QString theirs = second->OpenProject(file, "CD", period);
  ASSERT_EQ(theirs.size(), 36);

  // Its tick reloads the window's page, which keeps its file name.
  auto page = client::CoWFWebBrowser::Create(second->ApplicationCom());
  page->OnClickStatusCheckbox(theirs + " CHECK uppdragsbrev", "1", "CD");
  const QString signedBy =
      "(e => e ? e.textContent : '')(" + kCheckBox + ".closest('.node').querySelector('.signed'))";
  EXPECT_TRUE(test::WaitUntil([&] { return Js(signedBy).startsWith("CD "); }, webtest::kLoadMs))
      << Js(signedBy).toStdString();
  EXPECT_EQ(Js(kCheckBox + ".checked"), "true");
  EXPECT_EQ(Js(header), "Hansson Bygg AB|" + name);

  // The window's own new choice shows beside its own signature, not the other's.
  ClickCheckBoxUntil("false");
  ClickCheckBoxUntil("true");
  EXPECT_TRUE(test::WaitUntil([&] { return Js(signedBy).startsWith("AB "); }, webtest::kLoadMs))
      << Js(signedBy).toStdString();

  // Its change of the customer shows in the window without a reload of its own.
  second->SetCustomerData(theirs, "Hansson & Son Bygg AB", "556036-0793", "K12");
  EXPECT_TRUE(
      test::WaitUntil([&] { return Js(header) == "Hansson & Son Bygg AB|" + name; }, webtest::kLoadMs))
      << Js(header).toStdString();
  test::SaveScreenshot(*form, "ploverk-customer-set-by-a-second-ploverk");

  second->CloseProject(theirs);
  page.reset();
  second.reset();
  QDBusConnection::disconnectFromBus("customer-ploverk");
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// A project another program holds could not be opened, yet the window kept the closed project's
// page: ticks went nowhere, the next Cancel ended the program, and a restart had lost them.
TEST_F(PloverkEndToEndTest, AProjectThatFailsToOpenLeavesTheShownProjectOpenWithItsTicks) {
  OwnUserFiles(userFiles, "e2e-locked-userfiles");
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  const QString file = form->UserDataFileName;
  // Another project of the client, which another program holds open for writing.
  const QString locked = file.chopped(4) + " 2.wfd";
  ASSERT_TRUE(QFile::copy(file, locked));
  std::optional<FileHandle> holder = FileHandle::Open(locked, FileAccess::ReadWrite, FileShare::Exclusive);

  // Ticked after the last save, then the locked project is chosen.
  ASSERT_NO_FATAL_FAILURE(TickInWindow());
  WizardScript open([&](TFindingWizardForm& wizard) {
    QTreeView* list = wizard.FileListFrameComponent->Frame().ListView;
    for (int row = 0;
         row < list->model()->rowCount() && wizard.FileListFrameComponent->SelectedFileName() != locked;
         ++row)
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualRect(list->model()->index(row, TFileListFrame::kNameColumn)).center());
    if (wizard.FileListFrameComponent->SelectedFileName() != locked) {
      ADD_FAILURE() << "the wizard does not list " << locked.toStdString();
      Click(wizard.CancelButton);
      return;
    }
    Click(wizard.NextButton);
    Click(wizard.SignEdit);
    QTest::keyClicks(wizard.SignEdit, "AB");
    Click(wizard.NextButton);
  });
  form->OpenWorkflowProjectAction->trigger();
  EXPECT_TRUE(open.ran);
  EXPECT_EQ(messages->shown.size(), 1) << "the failure is told";
  messages->shown.clear();

  // The project shown before is open again, with the tick.
  EXPECT_EQ(form->UserDataFileName, file);
  ASSERT_FALSE(form->ProjectId.isEmpty());
  ASSERT_TRUE(WaitForPage());
  ASSERT_TRUE(test::WaitUntil([&] { return Js(kCheckBox + ".checked") == "true"; }, webtest::kLoadMs));
  test::SaveScreenshot(*form, "ploverk-after-a-failed-open");

  // A change now reaches the open project, and Cancel in the next wizard keeps it.
  ASSERT_NO_FATAL_FAILURE(ClickCheckBoxUntil("false"));
  {
    QuitRequests quits;
    WizardScript cancel([](TFindingWizardForm& wizard) { Click(wizard.CancelButton); });
    // In the program's event loop: a quit outside it is no request.
    QTimer::singleShot(0, form.get(), [&] {
      form->OpenWorkflowProjectAction->trigger();
      QCoreApplication::exit(5);
    });
    EXPECT_EQ(test::RunApplication(60000), 5);
    EXPECT_TRUE(cancel.ran);
    EXPECT_EQ(quits.count, 0) << "Cancel with a project open ended the program";
  }
  EXPECT_FALSE(form->ProjectId.isEmpty());

  holder.reset();
  QFile::remove(locked);
  ASSERT_NO_FATAL_FAILURE(SaveCloseAndReopen("ploverk-after-a-failed-open-reopened"));
  EXPECT_EQ(Js(kCheckBox + ".checked"), "false") << "the change after the failed open was lost";
  form->close();
}

// A session that ends sends SIGTERM: the program waited for ever on the box or transfer it had open,
// and the session then killed it, unsaved.
TEST_F(PloverkEndToEndTest, ATerminationSignalEndsTheProgramWhateverBoxOrTransferIsOpenAtStart) {
  bool asked = false;
  test::LoopbackHttpServer stalled{[&asked](const test::HttpRequest&) {
    asked = true;
    test::HttpResponse silent;
    silent.silent = true;
    return silent;
  }};
  struct Case {
    const char* name;
    QString host;
    std::function<bool()> open;  // the box or transfer is open
  };
  const Case cases[] = {
      {"the update host cannot be reached (message 2411)", QStringLiteral("127.0.0.1:1"),
       [] { return qobject_cast<TJOVMessageDialog*>(QApplication::activeModalWidget()) != nullptr; }},
      {"the update host does not answer", stalled.HostPort(), [&asked] { return asked; }},
  };
  const test::SigningKey publisher;  // without a key nothing is fetched
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first start of the day asks the update host.
    TRegistry user;
    ASSERT_TRUE(
        user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Ostrand\\SingleUser\\Update"), true));
    user.WriteString(QStringLiteral("PublicKey"), QString::fromLatin1(publisher.PublicKeyBase64()));
    user.WriteString(QStringLiteral("Host"), c.host);
    user.WriteInteger(QStringLiteral("Last check"), 0);
    ScopedMessageHandler boxes(std::make_shared<TJOVMessagesDefault>());
    Start();
    TerminationRequest termination(EndOnTerminationRequest);
    QElapsedTimer sinceSignal;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!c.open()) return;
      poll.stop();
      sinceSignal.start();
      std::raise(SIGTERM);
    });
    poll.start(20);
    const std::optional<int> ended = test::RunApplication(60000);
    ASSERT_TRUE(sinceSignal.isValid()) << "the box or transfer never opened";
    EXPECT_TRUE(ended.has_value()) << "the program did not end";
    EXPECT_LT(sinceSignal.elapsed(), 5000);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    form.reset();
    EndTestWorkflow();
    ASSERT_TRUE(test::WaitUntil([] { return !ServerRunning(); }, 30000));
  }
}

// The first start of the day asks an update host that answers with header lines for ever: the
// check lets it go at once, closes the connection and the wizard comes, instead of the program
// reading the flood on and on.
TEST_F(PloverkEndToEndTest, AnUpdateHostThatFloodsHeadersIsLetGoAndTheWizardComes) {
  test::LoopbackHttpServer flood{[](const test::HttpRequest&) { return test::HeaderFlood(); }};
  const test::SigningKey publisher;
  TRegistry user;
  ASSERT_TRUE(user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Ostrand\\SingleUser\\Update"), true));
  user.WriteString(QStringLiteral("PublicKey"), QString::fromLatin1(publisher.PublicKeyBase64()));
  user.WriteString(QStringLiteral("Host"), flood.HostPort());
  user.WriteInteger(QStringLiteral("Last check"), 0);
  QElapsedTimer sinceStart;
  sinceStart.start();
  qint64 wizardAfter = -1;
  WizardScript cancel([&](TFindingWizardForm& wizard) {
    wizardAfter = sinceStart.elapsed();
    Click(wizard.CancelButton);
  });
  Start();
  EXPECT_TRUE(test::RunApplication(60000).has_value()) << "the program did not end";
  ASSERT_TRUE(cancel.ran);
  // Far below the information file's thirty-second deadline, which the flood used to overrun.
  EXPECT_LT(wizardAfter, 20000);
  EXPECT_EQ(flood.requests.size(), 1);
  EXPECT_TRUE(test::WaitUntil([&] { return flood.closed == 1; }, 2000)) << "the connection was left open";
  const qint64 sent = flood.sent;
  QElapsedTimer quiet;
  quiet.start();
  while (quiet.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(flood.sent, sent) << "the flood was still read";
  EXPECT_EQ(messages->ShownNumbers(), std::vector<int>{2411});
}

TEST_F(PloverkEndToEndTest, ATerminationSignalWithADialogOpenSavesTheProjectAndEnds) {
  OwnUserFiles(userFiles, "e2e-term-userfiles");
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  ASSERT_NO_FATAL_FAILURE(TickInWindow());

  // The tick is not saved yet when the session ends with the customer's dialog open.
  TerminationRequest termination(EndOnTerminationRequest);
  bool raised = false;
  test::WhenShown<TWorkflowCompanyInfoForm>([&raised](TWorkflowCompanyInfoForm&) {
    raised = true;
    std::raise(SIGTERM);
  });
  QTimer::singleShot(0, form.get(), [&] { form->ChangeCustomerDataAction->trigger(); });
  const std::optional<int> ended = test::RunApplication(60000);
  EXPECT_TRUE(raised);
  ASSERT_TRUE(ended.has_value()) << "the program did not end";
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->ProjectId.isEmpty()) << "the project was not closed";
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();

  // Started again: the tick was saved on the way out.
  ASSERT_NO_FATAL_FAILURE(RestartAndOpen());
  EXPECT_EQ(Js(kCheckBox + ".checked"), "true");
  form->close();
}

// Closing the terminal sends SIGHUP to its whole process group, the page's renderer included: the
// program waited seconds for the page that had ended with it, which used up the time its end
// allows, and the save and close were given up (the tick was lost).
TEST_F(PloverkEndToEndTest, AHangUpToTheProgramAndItsPageAtOnceSavesTheProjectAndEndsWithinSeconds) {
  OwnUserFiles(userFiles, "e2e-hangup-userfiles");
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  ASSERT_NO_FATAL_FAILURE(TickInWindow());
  const qint64 renderer = Page()->renderProcessPid();
  ASSERT_GT(renderer, 0);

  debuglog::ScopedCapture log;
  TerminationRequest termination(EndOnTerminationRequest);
  QElapsedTimer sinceSignal;
  QTimer::singleShot(0, [&sinceSignal, renderer] {
    sinceSignal.start();
    ::kill(static_cast<pid_t>(renderer), SIGHUP);
    std::raise(SIGHUP);
  });
  const std::optional<int> ended = test::RunApplication(60000);
  ASSERT_TRUE(ended.has_value()) << "the program did not end";
  EXPECT_LT(sinceSignal.elapsed(), ProgramEnd::kCallsMs);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(log.Contains("did not come back before the program's end"))
      << log.Lines().join('\n').toStdString();
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();

  ASSERT_NO_FATAL_FAILURE(RestartAndOpen());
  EXPECT_EQ(Js(kCheckBox + ".checked"), "true") << "the tick was saved on the way out";
  form->close();
}

// The running server's process id; 0 when none runs.
uint ServerPid() { return QDBusConnection::sessionBus().interface()->servicePid(quillon::kBusName).value(); }

// The running server, stopped until the object goes: the program's calls wait on it meanwhile.
class StoppedServer {
 public:
  StoppedServer() : pid_(static_cast<pid_t>(ServerPid())) {
    stopped_ = pid_ != 0 && ::kill(pid_, SIGSTOP) == 0;
  }
  ~StoppedServer() {
    if (stopped_) ::kill(pid_, SIGCONT);
  }
  StoppedServer(const StoppedServer&) = delete;
  StoppedServer& operator=(const StoppedServer&) = delete;
  bool Stopped() const { return stopped_; }
  // Lets it go on ms later, from the event loop.
  void ResumeIn(int ms) const {
    QTimer::singleShot(ms, [pid = pid_] { ::kill(pid, SIGCONT); });
  }

 private:
  pid_t pid_;
  bool stopped_ = false;
};

// Runs act once, from the event loop, as soon as a call of the program waits.
void OnceACallWaits(QTimer& timer, int everyMs, const std::function<void()>& act) {
  QObject::connect(&timer, &QTimer::timeout, [&timer, act] {
    if (automation::OutgoingCallDepth() == 0) return;
    timer.stop();
    act();
  });
  timer.start(everyMs);
}

// A server that stopped answering held the ending program as long as the save waited (an hour), and
// the session then killed it.
TEST_F(PloverkEndToEndTest, ATerminationSignalEndsTheProgramWhenTheServerDoesNotAnswerTheSave) {
  OwnUserFiles(userFiles, "e2e-stalled-userfiles");
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  ASSERT_NO_FATAL_FAILURE(TickInWindow());
  const StoppedServer server;
  ASSERT_TRUE(server.Stopped());

  debuglog::ScopedCapture log;
  TerminationRequest termination(EndOnTerminationRequest);
  QElapsedTimer sinceSignal;
  QTimer::singleShot(0, [&sinceSignal] {
    sinceSignal.start();
    std::raise(SIGTERM);
  });
  const std::optional<int> ended = test::RunApplication(60000);
  ASSERT_TRUE(ended.has_value()) << "the program did not end";
  EXPECT_LT(sinceSignal.elapsed(), ProgramEnd::kCallsMs + 3000);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(log.Contains("The call SaveDataToFile did not come back before the program's end"))
      << log.Lines().join('\n').toStdString();
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
}

// While a call of the person's own waited (a slow server; here it is stopped for 2 s), the window
// showed it was busy and dropped a click made meanwhile, without a sign a person typing or clicking
// would see. Every wait is bounded now: the click is kept and applied once the call is back, as
// desktops apply what was typed ahead.
TEST_F(PloverkEndToEndTest, AClickIntoThePageDuringTheProgramsOwnLongWaitIsAppliedAfterIt) {
  OwnUserFiles(userFiles, "e2e-waiting-userfiles");
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  DisplayInput mouse;
  if (!mouse.Usable()) GTEST_SKIP() << "the display has no test extension to click with";
  const BusyCursorDuringCalls busyCursor;
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
  ASSERT_TRUE(SettlePage());
  ASSERT_EQ(Js(kCheckBox + ".checked"), "false");
  const QPoint box = form->WFHtmlViewComponent->Frame()->WebBrowser()->mapToGlobal(PointOf(kCheckBox));

  bool clicked = false;
  bool busyShown = false;
  QString duringWait;
  const StoppedServer server;
  ASSERT_TRUE(server.Stopped());
  QTimer meanwhile;
  OnceACallWaits(meanwhile, 20, [&] {
    server.ResumeIn(2000);
    busyShown = test::WaitUntil(
        [] {
          return QGuiApplication::overrideCursor() != nullptr &&
                 QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
        },
        1500);
    mouse.Click(box);
    QTest::qWait(100);
    duringWait = Js(kCheckBox + ".checked");
    clicked = true;
  });
  QTimer::singleShot(0, form.get(), [&] { form->SaveWorkflowProjectAction->trigger(); });
  ASSERT_TRUE(test::WaitUntil([&] { return clicked; }, 60000)) << "the save never waited";
  EXPECT_TRUE(busyShown);
  EXPECT_EQ(duringWait, "false") << "applied while the call still waited";
  EXPECT_TRUE(test::WaitUntil([&] { return Js(kCheckBox + ".checked") == "true"; }, 10000))
      << "the click made during the wait was not applied after it";
  ASSERT_TRUE(SettlePage());
  EXPECT_EQ(Js(kCheckBox + ".checked"), "true");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(
      test::WaitUntil([&] { return ServerShowsTicked(form->ProjectId, " CHECK uppdragsbrev"); }, 5000))
      << "the server does not hold the click";
  test::SaveScreenshot(*form, "ploverk-click-applied-after-own-wait");
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// A click made while a call of the program waited a moment (a refresh's calls wait a few hundred
// milliseconds) was dropped without a sign: the busy cursor had not shown. It is applied once the
// call is back.
TEST_F(PloverkEndToEndTest, AClickIntoThePageDuringAShortWaitIsAppliedOnceTheCallIsBack) {
  OwnUserFiles(userFiles, "e2e-short-wait-userfiles");
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  DisplayInput mouse;
  if (!mouse.Usable()) GTEST_SKIP() << "the display has no test extension to click with";
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
  ASSERT_TRUE(SettlePage());
  ASSERT_EQ(Js(kCheckBox + ".checked"), "false");
  const QPoint box = form->WFHtmlViewComponent->Frame()->WebBrowser()->mapToGlobal(PointOf(kCheckBox));

  bool clicked = false;
  const StoppedServer server;
  ASSERT_TRUE(server.Stopped());
  QTimer meanwhile;
  OnceACallWaits(meanwhile, 5, [&] {
    mouse.Click(box);
    // The server answers well before the busy cursor would show.
    server.ResumeIn(BusyCursorDuringCalls::kDelayMs / 3);
    clicked = true;
  });
  const QString name = TWorkflowManager::GetInstance().GetCustomerName(form->ProjectId);
  EXPECT_EQ(name, "Hansson Bygg AB");
  ASSERT_TRUE(clicked) << "the call did not wait";
  EXPECT_TRUE(test::WaitUntil([&] { return Js(kCheckBox + ".checked") == "true"; }, 5000))
      << "the click made during the wait was lost";
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// A click made while the server's refresh fetched the page again waited for the fetch (a call on the
// window's thread) and then for the page to show. The fetch no longer waits: the click goes to the
// page at once and lands on the box clicked. Its call to the server lands between the fetch and the
// carry-in: the page fetched before it does not show it, and carried in it would undo the tick
// under the person's eyes until the next refresh. It is fetched again instead; the box never shows
// the click undone.
TEST_F(PloverkEndToEndTest, AClickMadeWhileARefreshFetchesThePageLandsAtOnceAndIsNeverShownUndone) {
  OwnUserFiles(userFiles, "e2e-refresh-click-userfiles");
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  DisplayInput mouse;
  if (!mouse.Usable()) GTEST_SKIP() << "the display has no test extension to click with";
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
  ASSERT_TRUE(SettlePage());
  // A box well down the page, the page scrolled to it: the page comes back at the top first.
  const QString address =
      Js("Array.from(document.querySelectorAll('input.wf-check')).filter(e => e.offsetParent && "
         "!e.disabled)[4].dataset.address");
  const QString box = "document.querySelector('input.wf-check[data-address=\"" + address + "\"]')";
  Js(box + ".scrollIntoView({block: 'center'})");
  const QString scrolled = Js("String(window.scrollY)");
  ASSERT_NE(scrolled, "0");
  ASSERT_EQ(Js(box + ".checked"), "false");
  const QJsonObject r =
      QJsonDocument::fromJson(Js("JSON.stringify((r => ({x: r.x + r.width / 2, y: r.y + r.height / 2}))(" +
                                 box + ".getBoundingClientRect()))")
                                  .toUtf8())
          .object();
  const QPoint at = form->WFHtmlViewComponent->Frame()->WebBrowser()->mapToGlobal(
      QPoint(qRound(r["x"].toDouble()), qRound(r["y"].toDouble())));

  // A click elsewhere on the page first: the pointer's last press is not where the next one goes.
  ClickAt(QPoint(form->WFHtmlViewComponent->Frame()->WebBrowser()->width() - 40, 5));
  QTest::qWait(300);
  // Every state the box shows from now on, as the page's own script would see it.
  Js("window.boxStates = [" + box + ".checked]; setInterval(() => { const c = " + box +
     ".checked; if (boxStates[boxStates.length - 1] !== c) boxStates.push(c); }, 2)");
  debuglog::ScopedCapture log;
  bool waited = false;
  const StoppedServer server;
  ASSERT_TRUE(server.Stopped());
  QTimer meanwhile;
  // The click's call waits for the stopped server: it goes on a moment later.
  OnceACallWaits(meanwhile, 5, [&] {
    server.ResumeIn(BusyCursorDuringCalls::kDelayMs / 3);
    waited = true;
  });
  // As the server tells of another program's change; its fetch is out before the person clicks.
  form->WFHtmlViewComponent->Frame()->ProjectEvent(form->ProjectId, TWorkflowManager::kProjectChanged, {});
  QTest::qWait(200);
  EXPECT_FALSE(waited) << "the refresh waited for the server";
  mouse.Click(at);
  ASSERT_TRUE(test::WaitUntil([&] { return waited; }, 5000)) << "the click did not call the server";
  EXPECT_TRUE(test::WaitUntil([&] { return SettlePage() && Js(box + ".checked") == "true"; }, 5000))
      << "the click made during the refresh was lost";
  EXPECT_TRUE(test::WaitUntil([&] { return log.Contains("fetched again"); }, 5000))
      << "the page fetched before the click was not fetched again";
  QTest::qWait(300);
  EXPECT_EQ(Js("JSON.stringify(boxStates)"), "[false,true]") << "the click was shown undone";
  EXPECT_TRUE(ServerShowsTicked(form->ProjectId, address)) << "the server does not hold the click";
  EXPECT_EQ(Js("Array.from(document.querySelectorAll('input.wf-check')).filter(e => e.checked).length"), "1")
      << "another box took the click";
  EXPECT_EQ(Js("String(window.scrollY)"), scrolled);
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// Another program on the shown project's file, as a client of the README: it ticks a box and clears
// it by turns. Its calls do not wait, as those of a program of its own would not hold this one.
class TickingProgram {
 public:
  // node: the id of the check box it ticks.
  explicit TickingProgram(const QString& file, const QString& node = QStringLiteral("uppdragsbrev"))
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other-program")),
        manager_(std::make_unique<TWorkflowManager>("BVPloverk",
                                                    std::make_unique<client::TWFApplicationClient>(bus_))),
        node_(node) {
    manager_->Connect();
    QString period;
    project_ = manager_->OpenProject(file, "CD", period);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QDBusMessage click =
          QDBusMessage::createMethodCall(quillon::kBusName, manager_->ApplicationCom()->ObjectPath(),
                                         quillon::kApplicationInterface, "BrowserClick");
      ++ticks;
      click << project_ + " CHECK " + node_ + " " + (ticks % 2 == 1 ? "1" : "0") << "CD";
      bus_.asyncCall(click);
    });
  }
  ~TickingProgram() {
    timer_.stop();
    if (Opened()) manager_->CloseProject(project_);
    manager_.reset();
    QDBusConnection::disconnectFromBus("other-program");
  }
  TickingProgram(const TickingProgram&) = delete;
  TickingProgram& operator=(const TickingProgram&) = delete;

  bool Opened() const { return project_.size() == 36; }
  void Start(int everyMs = 300) { timer_.start(everyMs); }
  void Stop() { timer_.stop(); }
  // The state its last tick left the box in, as the page shows it.
  QString LastState() const { return ticks % 2 == 1 ? "true" : "false"; }
  int ticks = 0;

 private:
  QDBusConnection bus_;
  std::unique_ptr<TWorkflowManager> manager_;
  QString project_;
  QString node_;
  QTimer timer_;
};

// A person typed into the page's note while another program ticked a box of the same project: the
// first refresh reloaded the page, the note lost the keyboard and every key after it went to the page
// (a blank scrolled it) and was lost. Then the change waited until the person left the note. Now the
// change shows at once, in place, while the person goes on typing where they were, and what they
// typed is all there, in order. A save on the way, which sends the note as it stands, took the
// keyboard from the note as well.
TEST_F(PloverkEndToEndTest, WhatIsTypedIntoTheNoteArrivesWholeWhileAnotherProgramsChangesShowAtOnce) {
  DisplayInput display;
  if (!display.Usable()) GTEST_SKIP() << "the display has no test extension to type with";
  ASSERT_NO_FATAL_FAILURE(StartShownAndActive("e2e-typing-userfiles"));
  TickingProgram other(form->UserDataFileName);
  ASSERT_TRUE(other.Opened());
  display.Click(form->WFHtmlViewComponent->Frame()->WebBrowser()->mapToGlobal(PointOf(kNote)));
  ASSERT_TRUE(test::WaitUntil([&] { return Js("document.activeElement === " + kNote) == "true"; }, 5000));

  const QString scrolled = Js("String(window.scrollY)");

  // A few seconds of typing, a change every 300 ms; halfway the person saves. The box follows the
  // other program's ticks meanwhile.
  const QString text = QStringLiteral("ring banken om bokslutet och skicka avtalet till kunden i dag ");
  QSet<QString> boxStates;
  other.Start(300);
  for (int i = 0; i < text.size(); ++i) {
    if (i == text.size() / 2) form->SaveWorkflowProjectAction->trigger();
    display.Type(text[i]);
    QTest::qWait(40);
    if (i % 8 == 0) boxStates << Js(kCheckBox + ".checked");
  }
  other.Stop();
  EXPECT_GE(other.ticks, 5);
  EXPECT_EQ(boxStates.size(), 2) << "the other program's change did not show while the person typed";
  // Its last change shows with the person still in the note.
  EXPECT_TRUE(test::WaitUntil([&] { return Js(kCheckBox + ".checked") == other.LastState(); }, 5000))
      << "the box shows " << Js(kCheckBox + ".checked").toStdString();
  EXPECT_TRUE(test::WaitUntil([&] { return Js(kNote + ".value") == text; }, 5000))
      << "the note holds \"" << Js(kNote + ".value").toStdString() << '"';
  EXPECT_EQ(Js("document.activeElement === " + kNote), "true") << "the note lost the keyboard";
  EXPECT_EQ(Js("String(window.scrollY)"), scrolled) << "the page scrolled under the person's keys";
  test::SaveScreenshot(*form, "ploverk-note-typed-while-another-program-ticks");

  // Leaving the note sends it.
  display.Key(DisplayInput::kTab);
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        return SettlePage() && Js(kCheckBox + ".checked") == other.LastState() &&
               Js(kNote + ".value") == text;
      },
      webtest::kLoadMs))
      << Js(kCheckBox + ".checked").toStdString() << " \"" << Js(kNote + ".value").toStdString() << '"';
  EXPECT_EQ(Js("String(window.scrollY)"), scrolled);
  test::SaveScreenshot(*form, "ploverk-note-left-after-another-programs-ticks");
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// A click into the note while another program changed the project was lost, and so was all that was
// typed after it: the page was reloaded under the click, the keys went to the page, and a blank
// scrolled it. A word typed right after Update data went the same way. Each entry is a click into
// the note, the end of its text, a word and Tab, which sends it.
TEST_F(PloverkEndToEndTest, EveryEntryIntoTheNoteArrivesWhileAnotherProgramTicksAndAfterUpdateData) {
  DisplayInput display;
  if (!display.Usable()) GTEST_SKIP() << "the display has no test extension to type with";
  ASSERT_NO_FATAL_FAILURE(StartShownAndActive("e2e-entries-userfiles"));
  TickingProgram other(form->UserDataFileName);
  ASSERT_TRUE(other.Opened());
  const QPoint note = form->WFHtmlViewComponent->Frame()->WebBrowser()->mapToGlobal(PointOf(kNote));
  const QString scrolled = Js("String(window.scrollY)");
  constexpr unsigned long kEnd = 0xff57;

  QString expected;
  other.Start(300);
  for (int entry = 0; entry < 30; ++entry) {
    display.Click(note);
    display.KeyWith(DisplayInput::kControl, kEnd);
    // Every fifth word comes right after the person asked for the page again.
    if (entry % 5 == 4) form->UpdateDataAction->trigger();
    const QString word = QStringLiteral(" ord%1").arg(entry);
    for (const QChar c : word) display.Type(c);
    display.Key(DisplayInput::kTab);
    expected += word;
    QTest::qWait(150);
  }
  other.Stop();
  EXPECT_TRUE(test::WaitUntil([&] { return Js(kNote + ".value") == expected; }, 10000))
      << "the note holds \"" << Js(kNote + ".value").toStdString() << "\", not \"" << expected.toStdString()
      << '"';
  test::SaveScreenshot(*form, "ploverk-note-entries-while-another-program-ticks");
  EXPECT_TRUE(
      test::WaitUntil([&] { return ServersPage(form->ProjectId).contains(">" + expected + "<"); }, 10000))
      << "the server does not hold every entry";
  // The keys went nowhere else: nothing scrolled, no box was ticked by a blank.
  EXPECT_EQ(Js("String(window.scrollY)"), scrolled);
  EXPECT_EQ(Js("Array.from(document.querySelectorAll('input.wf-check')).filter(e => e.checked && e !== " +
               kCheckBox + ").length"),
            "0");
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// The page was loaded anew while the person typed into the note (its style sheet changed, and
// another program's change brought the new head): the new page had no focused element, and every
// key typed after the load went to the page, where a blank scrolled it.
TEST_F(PloverkEndToEndTest, WhatIsTypedIntoTheNoteArrivesWhileThePageIsLoadedAnew) {
  DisplayInput display;
  if (!display.Usable()) GTEST_SKIP() << "the display has no test extension to type with";
  ASSERT_NO_FATAL_FAILURE(StartShownAndActive("e2e-typing-reload-userfiles"));
  TickingProgram other(form->UserDataFileName);
  ASSERT_TRUE(other.Opened());
  const webtest::SheetReplaced sheet(WorkflowDataFilesFolder() + "processsupport.xsl");
  display.Click(form->WFHtmlViewComponent->Frame()->WebBrowser()->mapToGlobal(PointOf(kNote)));
  constexpr unsigned long kEnd = 0xff57;
  display.KeyWith(DisplayInput::kControl, kEnd);
  ASSERT_TRUE(test::WaitUntil([&] { return Js("document.activeElement === " + kNote) == "true"; }, 5000));
  const QString before = Js(kNote + ".value");
  const QString scrolled = Js("String(window.scrollY)");

  const QString text = QStringLiteral(" ring revisorn om momsen i morgon bitti");
  const int loadsBefore = loadEvents;
  other.Start(200);
  for (int i = 0; i < text.size(); ++i) {
    if (i == 2) sheet.Write(QByteArray(sheet.Original()).replace("<style>", "<style>/* en annan färg */"));
    display.Type(text[i]);
    QTest::qWait(40);
  }
  other.Stop();
  EXPECT_GT(loadEvents, loadsBefore) << "the page was not loaded anew";
  EXPECT_TRUE(test::WaitUntil([&] { return SettlePage() && Js(kNote + ".value") == before + text; }, 5000))
      << "the note holds \"" << Js(kNote + ".value").toStdString() << '"';
  EXPECT_EQ(Js("document.activeElement === " + kNote), "true") << "the note lost the keyboard";
  EXPECT_EQ(Js("String(window.scrollY)"), scrolled);
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// Clicks on the page's boxes while another program changed the project were lost (82 of 100 taken)
// with nothing to show for it, and one arrived twice.
TEST_F(PloverkEndToEndTest, EveryClickOnABoxIsTakenOnceWhileAnotherProgramTicks) {
  DisplayInput display;
  if (!display.Usable()) GTEST_SKIP() << "the display has no test extension to click with";
  ASSERT_NO_FATAL_FAILURE(StartShownAndActive("e2e-box-clicks-userfiles"));
  TickingProgram other(form->UserDataFileName);
  ASSERT_TRUE(other.Opened());
  // The boxes in view below the note, but the other program's.
  Js(kNote + ".scrollIntoView()");
  const QString scrolled = Js("String(window.scrollY)");
  const QJsonArray boxes =
      QJsonDocument::fromJson(
          Js("JSON.stringify(Array.from(document.querySelectorAll('input.wf-check')).filter(e => { "
             "const r = e.getBoundingClientRect(); return e !== " +
             kCheckBox +
             " && !e.disabled && r.width > 0 && r.top > 0 && r.bottom < innerHeight; }).map(e => { "
             "const r = e.getBoundingClientRect(); return {address: e.dataset.address, x: r.x + r.width / 2, "
             "y: r.y + r.height / 2}; }))")
              .toUtf8())
          .array();
  ASSERT_GE(boxes.size(), 3);
  QWebEngineView* view = form->WFHtmlViewComponent->Frame()->WebBrowser();

  // Each round clicks every box once: at its end all show the same state, which every round turns.
  const auto selector = [](const QString& address) {
    return "document.querySelector('input.wf-check[data-address=\"" + address + "\"]')";
  };
  QMap<QString, int> clicks;
  other.Start(300);
  for (int click = 0; click < 60; ++click) {
    const QJsonObject box = boxes[click % boxes.size()].toObject();
    display.Click(view->mapToGlobal(QPoint(qRound(box["x"].toDouble()), qRound(box["y"].toDouble()))));
    ++clicks[box["address"].toString()];
    QTest::qWait(400);
    if ((click + 1) % boxes.size() != 0) continue;
    const QString state = (click + 1) / boxes.size() % 2 == 1 ? "true" : "false";
    for (const QJsonValue& each : boxes) {
      const QString shown = selector(each.toObject()["address"].toString()) + ".checked";
      EXPECT_TRUE(test::WaitUntil([&] { return Js(shown) == state; }, 3000))
          << "after click " << click + 1 << " " << each.toObject()["address"].toString().toStdString()
          << " shows " << Js(shown).toStdString();
    }
  }
  other.Stop();
  ASSERT_TRUE(SettlePage());
  test::SaveScreenshot(*form, "ploverk-box-clicks-while-another-program-ticks");
  // The server's page and the shown one both hold each box as its clicks left it.
  const QString html = ServersPage(form->ProjectId);
  for (auto it = clicks.cbegin(); it != clicks.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QString state = it.value() % 2 == 1 ? "true" : "false";
    const QString box = selector(it.key());
    EXPECT_TRUE(test::WaitUntil([&] { return Js(box + ".checked") == state; }, 3000))
        << it.value() << " clicks, the page shows " << Js(box + ".checked").toStdString();
    const QRegularExpression tag("<input[^>]*data-address=\"" + QRegularExpression::escape(it.key()) +
                                 "\"[^>]*>");
    const QString input = tag.match(html).captured(0);
    ASSERT_FALSE(input.isEmpty());
    EXPECT_EQ(input.contains("checked"), it.value() % 2 == 1)
        << it.value() << " clicks: " << input.toStdString();
  }
  EXPECT_EQ(Js("String(window.scrollY)"), scrolled);
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// The server kept busy while this lives: the page's style sheet works out a long sum that the page
// never shows, so that every page the server makes (a refresh's fetch among them) takes at least
// the given time, and each call that comes meanwhile waits for it.
class SlowPages {
 public:
  SlowPages(const QString& projectId, int ms) : sheet_(WorkflowDataFilesFolder() + "processsupport.xsl") {
    for (int steps = 1 << 14; steps <= (1 << 26); steps *= 2) {
      Write(steps);
      QElapsedTimer made;
      made.start();
      ServersPage(projectId);
      pageMs = made.elapsed();
      if (pageMs >= ms) return;
    }
  }
  qint64 pageMs = 0;

 private:
  // Halves the steps and does each half, so that the sheet never nests deeper than a few dozen.
  void Write(int steps) const {
    QByteArray text = sheet_.Original();
    text.replace(
        "<xsl:template match=\"/\">",
        "<xsl:template match=\"/\"><xsl:variable name=\"jovSlow\"><xsl:call-template name=\"jovSpin\">"
        "<xsl:with-param name=\"n\" select=\"" +
            QByteArray::number(steps) +
            "\"/></xsl:call-template></xsl:variable><xsl:if test=\"string($jovSlow) = 'aldrig'\">"
            "x</xsl:if>");
    text.replace("</xsl:stylesheet>",
                 "<xsl:template name=\"jovSpin\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 1\">"
                 "<xsl:call-template name=\"jovSpin\"><xsl:with-param name=\"n\" select=\"floor($n div 2)\"/>"
                 "</xsl:call-template><xsl:call-template name=\"jovSpin\"><xsl:with-param name=\"n\" "
                 "select=\"floor($n div 2)\"/></xsl:call-template></xsl:if></xsl:template></xsl:stylesheet>");
    sheet_.Write(text);
  }

  webtest::SheetReplaced sheet_;
};

// Runs act on a thread of its own, as a person's hands go on whatever the program does, while the
// event loop runs; returns once it is done. Input made from the program's own thread comes only
// when that thread is free, and never meets a wait.
void ByHand(const std::function<void()>& act) {
  std::atomic<bool> done = false;
  std::thread hands([&] {
    act();
    done = true;
  });
  test::WaitUntil([&] { return done.load(); }, 600000);
  hands.join();
}

// The page's check boxes in view, but the one whose address ends with except: their addresses and
// where they show in the view.
QJsonArray BoxesInView(QWebEnginePage* page, const QString& except) {
  return QJsonDocument::fromJson(
             webtest::Text(
                 page,
                 "JSON.stringify(Array.from(document.querySelectorAll('input.wf-check')).filter(e => { "
                 "const r = e.getBoundingClientRect(); return !e.dataset.address.endsWith('" +
                     except +
                     "') && !e.disabled && r.width > 0 && r.top > 0 && r.bottom < innerHeight; })"
                     ".map(e => { const r = e.getBoundingClientRect(); return {address: "
                     "e.dataset.address, x: r.x + r.width / 2, y: r.y + r.height / 2}; }))")
                 .toUtf8())
      .array();
}

QString BoxAt(const QString& address) {
  return "document.querySelector('input.wf-check[data-address=\"" + address + "\"]')";
}

// Another program's change made Ploverk fetch the page with a wait on the window's thread; on a busy
// server the fetch passed the moment after which the busy cursor showed, and the keys and clicks made
// then were dropped ("underlag" arrived as "undeag"). The fetch no longer waits: the keys go to the
// note while the server is busy, and the cursor never turns busy for another program's change. A
// click's own call still waits for the busy server; the clicks made meanwhile are applied after it.
TEST_F(PloverkEndToEndTest, EveryKeyAndClickArrivesOnceWhileAnotherProgramTicksOnABusyServer) {
  DisplayInput display;
  if (!display.Usable()) GTEST_SKIP() << "the display has no test extension to type with";
  ASSERT_NO_FATAL_FAILURE(StartShownAndActive("e2e-busy-server-userfiles"));
  TickingProgram other(form->UserDataFileName);
  ASSERT_TRUE(other.Opened());
  const SlowPages slow(form->ProjectId, 400);
  ASSERT_GE(slow.pageMs, 400) << "the server makes its pages too fast for the test";
  QWebEngineView* view = form->WFHtmlViewComponent->Frame()->WebBrowser();
  const BusyCursorDuringCalls busyCursor;
  int busyTurns = 0;
  const auto counting = QObject::connect(&automation::InputDuringWaits::Instance(),
                                         &automation::InputDuringWaits::BusyChanged, [&](bool busy) {
                                           if (busy) ++busyTurns;
                                         });
  display.Click(view->mapToGlobal(PointOf(kNote)));
  ASSERT_TRUE(test::WaitUntil([&] { return Js("document.activeElement === " + kNote) == "true"; }, 5000));
  constexpr unsigned long kEnd = 0xff57;
  display.KeyWith(DisplayInput::kControl, kEnd);
  const QString before = Js(kNote + ".value");
  const QString scrolled = Js("String(window.scrollY)");

  // 1,000 keys, a fast typist's pace, while the other program ticks every 100 ms.
  QString text;
  while (text.size() < 1000) text += QStringLiteral("stam av underlaget mot bokforingen ");
  text.truncate(1000);
  const int ticksBefore = other.ticks;
  other.Start(100);
  ByHand([&text] {
    DisplayInput keys;
    for (const QChar c : text) {
      keys.Type(c);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  other.Stop();
  EXPECT_GE(other.ticks - ticksBefore, 20);
  EXPECT_TRUE(test::WaitUntil([&] { return Js(kNote + ".value") == before + text; }, 10000))
      << "the note holds \"" << Js(kNote + ".value").mid(before.size()).toStdString() << '"';
  EXPECT_EQ(busyTurns, 0) << "the cursor turned busy while only another program changed the project";
  EXPECT_EQ(Js("document.activeElement === " + kNote), "true") << "the note lost the keyboard";
  EXPECT_EQ(Js("String(window.scrollY)"), scrolled);
  EXPECT_TRUE(test::WaitUntil([&] { return Js(kCheckBox + ".checked") == other.LastState(); }, 5000))
      << "the other program's last change does not show";
  test::SaveScreenshot(*form, "ploverk-note-typed-on-a-busy-server");
  display.Key(DisplayInput::kTab);
  QObject::disconnect(counting);

  // 100 clicks on the boxes in view, each of which calls the busy server.
  ASSERT_TRUE(SettlePage());
  Js(kNote + ".scrollIntoView()");
  const QJsonArray boxes = BoxesInView(Page(), " CHECK uppdragsbrev");
  ASSERT_GE(boxes.size(), 3);
  QMap<QString, int> clicks;
  QList<QPoint> points;
  for (int click = 0; click < 100; ++click) {
    const QJsonObject box = boxes[click % boxes.size()].toObject();
    points << view->mapToGlobal(QPoint(qRound(box["x"].toDouble()), qRound(box["y"].toDouble())));
    ++clicks[box["address"].toString()];
  }
  other.Start(100);
  ByHand([&points] {
    DisplayInput mouse;
    for (const QPoint& at : points) {
      mouse.Click(at);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  other.Stop();
  ASSERT_TRUE(SettlePage());
  test::SaveScreenshot(*form, "ploverk-box-clicks-on-a-busy-server");
  const QString html = ServersPage(form->ProjectId);
  for (auto it = clicks.cbegin(); it != clicks.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QString state = it.value() % 2 == 1 ? "true" : "false";
    EXPECT_TRUE(test::WaitUntil([&] { return Js(BoxAt(it.key()) + ".checked") == state; }, 5000))
        << it.value() << " clicks, the page shows " << Js(BoxAt(it.key()) + ".checked").toStdString();
    const QRegularExpression tag("<input[^>]*data-address=\"" + QRegularExpression::escape(it.key()) +
                                 "\"[^>]*>");
    EXPECT_EQ(tag.match(html).captured(0).contains("checked"), it.value() % 2 == 1)
        << it.value() << " clicks";
  }
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// The large template of the benchmarks in the user's templates folder while this lives.
class LargeTemplate {
 public:
  LargeTemplate() {
    TRegistry user;
    user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Common settings\\Paths"), false);
    file_ = user.ReadString(QStringLiteral("WorkflowTemplateFiles")) + "/Stort1000.wft";
    bench::WriteLargeTemplate(file_, test::MakeTempFolder("e2e-large") + "/Data.xml", 1000);
  }
  ~LargeTemplate() { QFile::remove(file_); }
  LargeTemplate(const LargeTemplate&) = delete;
  LargeTemplate& operator=(const LargeTemplate&) = delete;
  static inline const QString kDescription = QStringLiteral("Stort bokslut");

 private:
  QString file_;
};

// On a page of 1,000 nodes with another program ticking every 100 ms, each click of the person's
// waited 2.6 to 11.8 s before it showed: every refresh held the input until its page showed, and
// the refreshes followed each other. Nothing holds the input for a refresh carried in: each click
// shows within a second, with another program ticking every 50 ms.
TEST_F(PloverkEndToEndTest, OnAPageOfAThousandNodesEachClickShowsWithinASecondWhileAnotherProgramTicks) {
  DisplayInput display;
  if (!display.Usable()) GTEST_SKIP() << "the display has no test extension to click with";
  const LargeTemplate large;
  OwnUserFiles(userFiles, "e2e-large-userfiles");
  Start();
  WizardScript create(
      [](TFindingWizardForm& wizard) { CreateProjectFrom(wizard, LargeTemplate::kDescription); });
  ASSERT_TRUE(test::WaitUntil([&] { return !form->ProjectId.isEmpty(); }, 60000));
  const QString firstBox = "document.querySelector('input.wf-check[data-address$=\" CHECK c0\"]')";
  ASSERT_TRUE(WaitForPage(firstBox));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
  ASSERT_TRUE(SettlePage(firstBox));
  EXPECT_GT(Js("document.querySelectorAll('.node').length").toInt(), 900);
  TickingProgram other(form->UserDataFileName, "c0");
  ASSERT_TRUE(other.Opened());
  QWebEngineView* view = form->WFHtmlViewComponent->Frame()->WebBrowser();
  const QJsonArray boxes = BoxesInView(Page(), " CHECK c0");
  ASSERT_GE(boxes.size(), 3);
  // When each box last changed, by the page's own clock.
  Js("window.changed = {}; const seen = {}; setInterval(() => { document.querySelectorAll('input.wf-check')"
     ".forEach(e => { if (seen[e.dataset.address] !== e.checked) { seen[e.dataset.address] = e.checked; "
     "changed[e.dataset.address] = Date.now(); } }); }, 5)");

  other.Start(50);
  QTest::qWait(500);
  QMap<QString, int> clicks;
  for (int click = 0; click < 12; ++click) {
    const QJsonObject box = boxes[click % boxes.size()].toObject();
    const QString address = box["address"].toString();
    const QString state = ++clicks[address] % 2 == 1 ? "true" : "false";
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    display.Click(view->mapToGlobal(QPoint(qRound(box["x"].toDouble()), qRound(box["y"].toDouble()))));
    ASSERT_TRUE(test::WaitUntil([&] { return Js(BoxAt(address) + ".checked") == state; }, 15000))
        << "click " << click + 1 << " never showed";
    const qint64 shownAfter = Js("String(changed['" + address + "'])").toLongLong() - at;
    EXPECT_LT(shownAfter, 1000) << "click " << click + 1 << " showed after " << shownAfter << " ms";
    QTest::qWait(300);
  }
  other.Stop();
  ASSERT_TRUE(SettlePage(firstBox));
  test::SaveScreenshot(*form, "ploverk-clicks-on-a-thousand-nodes-while-another-program-ticks");
  for (auto it = clicks.cbegin(); it != clicks.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_EQ(Js(BoxAt(it.key()) + ".checked"), it.value() % 2 == 1 ? "true" : "false");
  }
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// The bus starts the server with the desktop's opener in place of the system's while this lives, and
// this process finds it too: xdg-mime names a program for every type, and xdg-open finds that it
// cannot start (exit status 4, "x-terminal-emulator: not found").
class OpenerThatFails {
 public:
  OpenerThatFails() : path_(qEnvironmentVariable("PATH")) {
    const QString folder = test::MakeTempFolder("e2e-opener-bin");
    Write(folder + "/xdg-open", "echo 'x-terminal-emulator: not found' >&2\nexit 4");
    Write(folder + "/xdg-mime", "echo viewer.desktop");
    SetPath(folder + ':' + path_);
  }
  ~OpenerThatFails() { SetPath(path_); }
  OpenerThatFails(const OpenerThatFails&) = delete;
  OpenerThatFails& operator=(const OpenerThatFails&) = delete;

 private:
  static void Write(const QString& file, const QByteArray& body) {
    test::WriteFile(file, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  static void SetPath(const QString& path) {
    qputenv("PATH", QFile::encodeName(path));
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("PATH"), path}});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
  }
  QString path_;
};

// With the opener unable to open the file, the click on an attached file's name in the page and
// "Öppna dokument / url" in the overview did nothing at all.
TEST_F(PloverkEndToEndTest, AFileTheOpenerCannotOpenIsToldOfFromThePageAndFromTheOverview) {
  const OpenerThatFails opener;
  OwnUserFiles(userFiles, "e2e-opener-userfiles");
  const QString letter = test::WriteFile(test::MakeTempFolder("e2e-opener-papers") + "/brev.txt", "Brev");
  test::FakeFileDialogs fileDialogs;
  ScopedFileDialogs fileDialogScope(fileDialogs);
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  ASSERT_NO_FATAL_FAILURE(AttachInPage(fileDialogs, letter));
  ASSERT_TRUE(test::WaitUntil([&] { return Js(kFilesOnStep) == "brev.txt"; }, webtest::kLoadMs))
      << Js(kFilesOnStep).toStdString();

  // The server opens the page's files; on the user's display it shows its own box ("Feil 2800").
  const QStringList before = webtest::WindowNames();
  const auto newWindows = [&before] {
    QStringList names = webtest::WindowNames();
    for (const QString& name : before) names.removeOne(name);
    return names;
  };
  ClickInPage("document.querySelector('a.wf-show')");
  EXPECT_TRUE(test::WaitUntil([&] { return !newWindows().filter(QStringLiteral("2800")).isEmpty(); }, 20000))
      << "the click on the file's name said nothing: " << newWindows().join(" | ").toStdString();
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      qEnvironmentVariable("JOV_TEST_TMP", QDir::tempPath()) +
      "/screens/ploverk-page-file-the-opener-cannot-open.png");

  test::WhenShown<TExternalDocumentsOverviewForm>([&](TExternalDocumentsOverviewForm& overview) {
    QTreeWidget* tree = overview.Frame()->TreeView();
    ASSERT_EQ(overview.Frame()->Manager()->GetCount(), 1);
    tree->setCurrentItem(
        TExternalDocumentViewFrame::ItemOf(tree, overview.Frame()->Manager()->GetDocument(0)));
    ASSERT_NE(overview.Frame()->SelectedDocument(), nullptr);
    overview.Frame()->Action(TExternalDocumentViewFrame::kOpenDocument)->trigger();
    EXPECT_TRUE(test::WaitUntil([&] { return !messages->shown.isEmpty(); }, 20000))
        << "\"Öppna dokument / url\" said nothing";
    Click(overview.CloseButton());
  });
  form->OverviewExternalDocAction->trigger();
  ASSERT_EQ(messages->shown.size(), 1) << messages->shown.join('\n').toStdString();
  EXPECT_TRUE(messages->shown[0].startsWith("2800 ")) << messages->shown[0].toStdString();
  form->close();
}

// The bus starts the server as on a machine without a desktop, on Qt's offscreen platform, while
// this lives.
class ServerWithoutDisplay {
 public:
  ServerWithoutDisplay() { SetServerPlatform(QStringLiteral("offscreen")); }
  ~ServerWithoutDisplay() { SetServerPlatform(qEnvironmentVariable("QT_QPA_PLATFORM")); }
  ServerWithoutDisplay(const ServerWithoutDisplay&) = delete;
  ServerWithoutDisplay& operator=(const ServerWithoutDisplay&) = delete;

 private:
  static void SetServerPlatform(const QString& platform) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("QT_QPA_PLATFORM"), platform}});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
  }
};

// The Qt platform the running server was started on.
QString ServerPlatform() {
  const uint pid = QDBusConnection::sessionBus().interface()->servicePid(quillon::kBusName).value();
  QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
  if (pid == 0 || !environ.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& entry : environ.readAll().split('\0'))
    if (entry.startsWith("QT_QPA_PLATFORM=")) return QString::fromUtf8(entry.mid(16));
  return {};
}

// Without a display the server keeps the message it cannot show for the program that called; the
// name of an attached file that no program opens was clicked, and the user was told nothing.
TEST_F(PloverkEndToEndTest, AServerWithoutADisplayHasTheWindowTellWhyAnAttachedFileDoesNotOpen) {
  const ServerWithoutDisplay noDisplay;
  OwnUserFiles(userFiles, "e2e-nodisplay-userfiles");
  // Of a type no program is registered for: no known name ending, and not text.
  const QString receipt = test::WriteFile(test::MakeTempFolder("e2e-nodisplay-papers") + "/kvitto.jovx",
                                          QByteArray("Kvitto\0\1\2", 9));
  test::FakeFileDialogs fileDialogs;
  ScopedFileDialogs fileDialogScope(fileDialogs);
  Start();
  ASSERT_EQ(ServerPlatform(), "offscreen");
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  ASSERT_NO_FATAL_FAILURE(AttachInPage(fileDialogs, receipt));
  ASSERT_TRUE(test::WaitUntil([&] { return Js(kFilesOnStep) == "kvitto.jovx"; }, webtest::kLoadMs))
      << Js(kFilesOnStep).toStdString();
  ASSERT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();

  // The person meets the program's error box with the server's text, once the click is over.
  ScopedMessageHandler boxes(std::make_shared<TJOVMessagesDefault>());
  QStringList shown;
  test::WhenShown<TJOVMessageDialog>([&](TJOVMessageDialog& box) {
    shown << box.windowTitle() << box.Text();
    test::SaveScreenshot(box, "ploverk-file-without-program-on-a-server-without-display");
    box.Buttons()->button(QDialogButtonBox::Ok)->click();
  });
  ClickInPage("document.querySelector('a.wf-show')");
  ASSERT_TRUE(test::WaitUntil([&] { return !shown.isEmpty(); }, webtest::kLoadMs))
      << "the click on the file's name said nothing";
  const QStringList texts = {"Not an associated file.", "Filen er ikke knyttet til noe program."};
  EXPECT_EQ(shown.value(0), TJOVMessageDialog::Title(TJOVDialogType::Error));
  EXPECT_TRUE(texts.contains(shown.value(1))) << shown.join('\n').toStdString();
  // Told once: the page's next call finds nothing kept.
  ASSERT_NO_FATAL_FAILURE(ClickCheckBoxUntil("true"));
  EXPECT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form->close();
}

// The print dialog as the person fills it in: print to a PDF file.
class PdfPrintDialog : public IPrintDialog {
 public:
  explicit PdfPrintDialog(QString file) : file_(std::move(file)) {}
  bool ChoosePrinter(QPrinter& printer, QWidget*) override {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file_);
    return true;
  }

 private:
  QString file_;
};

QString PdfText(const QString& file) {
  QProcess p;
  p.start("pdftotext", {"-enc", "UTF-8", file, "-"});
  return p.waitForFinished(30000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

quint32 Crc(const QByteArray& bytes) {
  return static_cast<quint32>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                                    static_cast<uInt>(bytes.size())));
}

// The documents in the overview's tree as the person reads them (a link shows its path), sorted.
QStringList DocumentsShown(TExternalDocumentsOverviewForm& overview) {
  QStringList shown;
  QTreeWidget* tree = overview.Frame()->TreeView();
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
    if (TExternalDocumentViewFrame::DocumentOf(*it) != nullptr) shown << (*it)->text(0);
  shown.sort();
  return shown;
}

TEST_F(PloverkEndToEndTest, AProjectGoesTheWholeRoadAndComesBackWholeThenAnUpdateInstallsAPack) {
  OwnUserFiles(userFiles, "e2e-road-userfiles");
  const QString papers = test::MakeTempFolder("e2e-papers");
  const QString contract = test::WriteFile(papers + "/uppdragsavtal.txt", "Uppdragsavtal 2026");
  const QString report = test::WriteFile(papers + "/bokslut.txt", "Bokslut med noter");
  test::FakeFileDialogs fileDialogs;  // what the person picks in the open dialogs
  ScopedFileDialogs fileDialogScope(fileDialogs);
  const int year = QDate::currentDate().year();
  const int nextYear = year + 1;
  const QString letter = test::WriteFile(papers + "/uppdragsbrev-signerat.txt", "Uppdragsbrev, signerat");
  QStringList shownDocuments = {contract, "bokslut.txt", "uppdragsbrev-signerat.txt"};
  shownDocuments.sort();

  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  ASSERT_NO_FATAL_FAILURE(TickInWindow());

  // Next year is added and made the current one.
  test::WhenShown<TWfModifyYearsForm>([&](TWfModifyYearsForm& years) {
    EXPECT_EQ(years.YearListBox()->count(), 1);
    test::WhenShown<TWfAddModifyPeriodForm>([&](TWfAddModifyPeriodForm& period) {
      period.StartDateTimePicker()->setDate(QDate(nextYear, 1, 1));
      period.EndDateTimePicker()->setDate(QDate(nextYear, 12, 31));
      Click(period.OKButton());
    });
    Click(years.AddButton());
    ASSERT_EQ(years.YearListBox()->count(), 2);
    const auto found = years.YearListBox()->findItems(QString::number(nextYear), Qt::MatchContains);
    ASSERT_EQ(found.size(), 1);
    years.YearListBox()->setCurrentItem(found[0]);
    test::SaveScreenshot(years, "ploverk-years");
    Click(years.SelectButton());
  });
  form->SetCurrentPeriodAction->trigger();
  EXPECT_EQ(ToQDate(form->StartDate), QDate(nextYear, 1, 1));
  EXPECT_EQ(ToQDate(form->EndDate), QDate(nextYear, 12, 31));

  // The customer's client id is filled in.
  test::WhenShown<TWorkflowCompanyInfoForm>([](TWorkflowCompanyInfoForm& customer) {
    EXPECT_EQ(customer.CompanyNameEdit->text(), "Hansson Bygg AB");
    customer.ClientIDEdit->selectAll();
    QTest::keyClicks(customer.ClientIDEdit, "K-1042");
    Click(customer.OkButton);
  });
  form->ChangeCustomerDataAction->trigger();

  // The signed letter is attached to its step in the page, embedded.
  ASSERT_NO_FATAL_FAILURE(AttachInPage(fileDialogs, letter));
  ASSERT_TRUE(
      test::WaitUntil([&] { return Js(kFilesOnStep) == "uppdragsbrev-signerat.txt"; }, webtest::kLoadMs))
      << Js(kFilesOnStep).toStdString();

  // The contract is attached as a link, the report embedded; all three show in the overview, and
  // closing it leaves the letter on its step.
  fileDialogs.answers = {contract, report};
  test::WhenShown<TExternalDocumentsOverviewForm>([&](TExternalDocumentsOverviewForm& overview) {
    for (const bool asLink : {true, false}) {
      test::WhenShown<TExternalDocumentAddFileForm>([asLink](TExternalDocumentAddFileForm& add) {
        add.DescriptionEdit()->selectAll();
        QTest::keyClicks(add.DescriptionEdit(), asLink ? "Avtal" : "Bokslut");
        if (add.AsLinkCheckBox()->isChecked() != asLink) add.AsLinkCheckBox()->click();
        Click(add.OKButton());
      });
      overview.Frame()->Action(TExternalDocumentViewFrame::kAddDocument)->trigger();
    }
    EXPECT_EQ(DocumentsShown(overview), shownDocuments);
    Click(overview.CloseButton());
  });
  form->OverviewExternalDocAction->trigger();
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  // The page reloads after the overview, with the letter still on its step.
  EXPECT_TRUE(
      test::WaitUntil([&] { return Js(kFilesOnStep) == "uppdragsbrev-signerat.txt"; }, webtest::kLoadMs))
      << Js(kFilesOnStep).toStdString();

  // Printed into a PDF file, which holds the customer's page with the letter on its step.
  const QString pdf = webtest::PictureFolder() + "/ploverk-printout.pdf";
  QFile::remove(pdf);
  test::WhenShown<TPrintPreviewForm>([&](TPrintPreviewForm& preview) {
    preview.SetPrintDialog(std::make_shared<PdfPrintDialog>(pdf));
    // The person waits until the preview shows the page.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          return !preview.WebBrowser->url().isEmpty() &&
                 webtest::Text(preview.WebBrowser->page(), "document.readyState") == "complete";
        },
        webtest::kLoadMs));
    test::SaveScreenshot(preview, "ploverk-print-preview");
    Click(preview.OkButton);
    if (preview.isVisible()) {
      ADD_FAILURE() << "the preview did not print";
      Click(preview.CloseButton);
    }
  });
  form->PrintAction->trigger();
  EXPECT_TRUE(PdfText(pdf).contains("Hansson Bygg AB")) << PdfText(pdf).left(300).toStdString();
  EXPECT_TRUE(PdfText(pdf).contains("uppdragsbrev-signerat.txt")) << PdfText(pdf).toStdString();

  // Started again and opened: everything is there.
  ASSERT_NO_FATAL_FAILURE(SaveCloseAndReopen("ploverk-road-before-closing"));
  EXPECT_EQ(ToQDate(form->StartDate), QDate(nextYear, 1, 1)) << "the year made current comes back";
  EXPECT_EQ(Js(kCheckBox + ".checked"), "false") << "the new year starts unticked";
  EXPECT_EQ(Js(kFilesOnStep), "uppdragsbrev-signerat.txt") << "the letter is on its step of this year";
  // The tick belongs to the first year: back in that year, it is there.
  test::WhenShown<TWfModifyYearsForm>([&](TWfModifyYearsForm& years) {
    EXPECT_EQ(years.YearListBox()->count(), 2);
    const auto found = years.YearListBox()->findItems(QString::number(year), Qt::MatchContains);
    ASSERT_EQ(found.size(), 1);
    years.YearListBox()->setCurrentItem(found[0]);
    Click(years.SelectButton());
  });
  form->SetCurrentPeriodAction->trigger();
  EXPECT_EQ(ToQDate(form->StartDate), QDate(year, 1, 1));
  ASSERT_TRUE(test::WaitUntil([&] { return Js(kCheckBox + ".checked") == "true"; }, webtest::kLoadMs));
  test::WhenShown<TWorkflowCompanyInfoForm>([](TWorkflowCompanyInfoForm& customer) {
    EXPECT_EQ(customer.ClientIDEdit->text(), "K-1042");
    Click(customer.CancelButton);
  });
  form->ChangeCustomerDataAction->trigger();
  test::WhenShown<TExternalDocumentsOverviewForm>([&](TExternalDocumentsOverviewForm& overview) {
    EXPECT_EQ(DocumentsShown(overview), shownDocuments);
    TExternalDocumentManager* documents = overview.Frame()->Manager();
    for (int i = 0; i < documents->GetCount(); ++i) {
      const TExternalDocument& d = *documents->GetDocument(i);
      if (d.OriginalFileName() == "uppdragsbrev-signerat.txt") {
        EXPECT_EQ(test::ReadFile(d.TempFileName()), "Uppdragsbrev, signerat");
        continue;
      }
      EXPECT_EQ(d.Description(), d.IsEmbedded() ? "Bokslut" : "Avtal");
      if (d.IsEmbedded()) {
        EXPECT_EQ(test::ReadFile(d.TempFileName()), "Bokslut med noter");
      }
    }
    test::SaveScreenshot(overview, "ploverk-documents-after-reopening");
    Click(overview.CloseButton());
  });
  form->OverviewExternalDocAction->trigger();
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();

  // The publisher offers a signed pack for this release; the Update command installs it through
  // the updater, and the program ends for it after saving and closing its project.
  auto& update = TJovUpdateSettings::GetInstance();
  const QString program = test::MakeTempFolder("e2e-program") + "/";
  test::WriteFile(program + "libjov.so", "old library");
  test::WriteFile(program + "Ploverk", "#!/bin/sh\necho restarted > \"$(dirname \"$0\")/restarted\"\n");
  QFile::setPermissions(program + "Ploverk", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  update.ExeFolder = program;
  update.ExeName = QStringLiteral("Ploverk");
  // Signed as the README tells a publisher to.
  test::ReadmePublisher publisher;
  TJOVSettings::GetInstance().WriteString("Update", "PublicKey", publisher.PublicKeyBase64());
  TJOVSettings::GetInstance().WriteString("Update", "Updater",
                                          qEnvironmentVariable("JOV_BIN_DIR") + "/JovUpdate");
  const QByteArray library = "new library";
  const QByteArray zip =
      test::MakeZip(test::MakeTempFolder("e2e-pack") + "/sp1.zip", {{"lib/libjov.so", library}});
  packs["/Update/Workflow/sp1.zip"] = test::Ok(zip);
  info = test::InformationFile(
      {}, test::PackFor(1, "libjov.so", Crc(library), publisher.SignPack("sp1.zip", zip),
                        update.CurrentVersion.toUtf8())
              .replace("http://elsewhere.example/other/sp1.zip", "http://elsewhere.example/sp1.zip"));
  infoSignature = publisher.SignInformationFile(
      info, ("wf" + GetUpdateInfoVersion(update.CurrentVersion) + ".xml").toUtf8());
  test::HandOverShell handOver;
  ScopedShell realStarts(handOver);
  const QString file = form->UserDataFileName;

  test::WhenShown<TUpdateForm>([](TUpdateForm& offer) {
    ASSERT_EQ(offer.RecommendedList->count(), 1);
    offer.RecommendedList->item(0)->setCheckState(Qt::Checked);
    test::SaveScreenshot(offer, "ploverk-update-offer");
    Click(offer.DownloadButton);
  });
  QTimer::singleShot(0, form.get(), [&] { form->UpdateAction->trigger(); });
  EXPECT_TRUE(test::RunApplication(120000) == 0) << "the program did not end for the updater";
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->ProjectId.isEmpty()) << "the project was closed before the updater ran";
  const QString log = UpdateBackupFolder() + "upd1/UpdLog";
  ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(program + "restarted"); }, 30000))
      << test::ReadFile(log).toStdString();
  EXPECT_EQ(test::ReadFile(program + "libjov.so"), library);
  EXPECT_TRUE(QFile::exists(file));
}

// The session ended (SIGTERM) during an update: the end closed the windows one after the other and
// stopped at the update's progress window, which only asks its transfer to stop. The main window
// never saved (the tick was lost), the update form fetched its offer again (a host that answers
// slowly held the end for half a minute), and with the pack in and its box up the updater was
// started all the same, which started the program again after the logout.
TEST_F(PloverkEndToEndTest, ATerminationSignalDuringAnUpdateSavesTheProjectAndStartsNoUpdater) {
  OwnUserFiles(userFiles, "e2e-update-term-userfiles");
  auto& update = TJovUpdateSettings::GetInstance();
  // The offer is for the version the server tells at the start.
  Start();
  ASSERT_NO_FATAL_FAILURE(CreateAndShowProject());
  const QString program = test::MakeTempFolder("e2e-term-program") + "/";
  test::WriteFile(program + "libjov.so", "old library");
  test::WriteFile(program + "Ploverk", "#!/bin/sh\necho restarted > \"$(dirname \"$0\")/restarted\"\n");
  QFile::setPermissions(program + "Ploverk", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  test::ReadmePublisher publisher;
  const QByteArray library = "new library";
  const QByteArray zip =
      test::MakeZip(test::MakeTempFolder("e2e-term-pack") + "/sp1.zip", {{"lib/libjov.so", library}});
  QByteArray offer = test::InformationFile(
      {}, test::PackFor(1, "libjov.so", Crc(library), publisher.SignPack("sp1.zip", zip),
                        update.CurrentVersion.toUtf8())
              .replace("http://elsewhere.example/other/sp1.zip", "http://elsewhere.example/sp1.zip"));
  const QByteArray offerSignature = publisher.SignInformationFile(
      offer, ("wf" + GetUpdateInfoVersion(update.CurrentVersion) + ".xml").toUtf8());
  test::HandOverShell handOver;
  ScopedShell realStarts(handOver);
  const auto offerRequests = [&] {
    int n = 0;
    for (const test::HttpRequest& r : updates.requests) n += r.path.endsWith(".xml");
    return n;
  };
  // The updater writes its log into the folder it was given; earlier tests' folders stay.
  const QDir backups(UpdateBackupFolder());
  const QStringList earlier = backups.entryList({"upd*"}, QDir::Dirs);
  const auto updaterRan = [&] {
    for (const QString& folder : backups.entryList({"upd*"}, QDir::Dirs))
      if (!earlier.contains(folder) && QFile::exists(backups.filePath(folder + "/UpdLog"))) return true;
    return QFile::exists(program + "restarted");
  };

  const struct {
    const char* name;
    test::HttpResponse pack;
    std::function<bool()> moment;  // when the session ends
  } cases[] = {
      {"the pack is being downloaded", test::Dripping(zip, 100),
       [&] {
         return qobject_cast<TUpdateProgressForm*>(QApplication::activeModalWidget()) != nullptr &&
                updates.requests.size() > 0 && updates.requests.last().path == "/Update/Workflow/sp1.zip";
       }},
      {"the pack is in and the box before the updater is up", test::Ok(zip),
       [&] {
         auto* box = qobject_cast<TJOVMessageDialog*>(QApplication::activeModalWidget());
         return box != nullptr && box->Text().contains(msg::RestartForUpdate(update.Title));
       }},
  };
  QString ticked = "true";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ClickCheckBoxUntil(ticked));
    // The program's start read its settings afresh: the publisher's pack is offered from now on.
    update.ExeFolder = program;
    update.ExeName = QStringLiteral("Ploverk");
    TJOVSettings::GetInstance().WriteString("Update", "PublicKey", publisher.PublicKeyBase64());
    TJOVSettings::GetInstance().WriteString("Update", "Updater",
                                            qEnvironmentVariable("JOV_BIN_DIR") + "/JovUpdate");
    info = offer;
    infoSignature = offerSignature;
    packs["/Update/Workflow/sp1.zip"] = c.pack;
    int offersBefore = 0;
    {
      // The boxes show as the person sees them.
      ScopedMessageHandler boxes(std::make_shared<TJOVMessagesDefault>());
      TerminationRequest termination(EndOnTerminationRequest);
      test::WhenShown<TUpdateForm>([](TUpdateForm& form) {
        ASSERT_EQ(form.RecommendedList->count(), 1);
        form.RecommendedList->item(0)->setCheckState(Qt::Checked);
        Click(form.DownloadButton);
      });
      QElapsedTimer sinceSignal;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!c.moment()) return;
        poll.stop();
        offersBefore = offerRequests();
        sinceSignal.start();
        std::raise(SIGTERM);
      });
      poll.start(20);
      QTimer::singleShot(0, form.get(), [&] { form->UpdateAction->trigger(); });
      const std::optional<int> ended = test::RunApplication(120000);
      ASSERT_TRUE(sinceSignal.isValid()) << "the moment never came";
      EXPECT_EQ(ended, std::optional<int>(0)) << "the program did not end";
      EXPECT_LT(sinceSignal.elapsed(), ProgramEnd::kCallsMs);
      EXPECT_FALSE(form->isVisible());
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      EXPECT_TRUE(form->ProjectId.isEmpty()) << "the project was not closed";
    }
    // Meanwhile the update host reads what was asked of it.
    EXPECT_FALSE(test::WaitUntil(updaterRan, 3000)) << "the updater was started";
    EXPECT_EQ(offerRequests(), offersBefore) << "the offer was fetched again";
    info = test::InformationFile({});
    infoSignature.clear();
    ASSERT_NO_FATAL_FAILURE(RestartAndOpen());
    EXPECT_EQ(Js(kCheckBox + ".checked"), ticked) << "the change was not saved on the way out";
    ticked = ticked == "true" ? "false" : "true";
  }
  form->close();
}

}  // namespace
}  // namespace jov
