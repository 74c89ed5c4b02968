#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "desktop/mainwindow/MainForm.h"
#include "desktop/mainwindow/PloverkStartup.h"
#include "platform/automation/Bus.h"
#include "server/contract/QuillonContract.h"
#include "tests/desktop_web/WebViewSupport.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ServerActivation.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/WaitUntil.h"

namespace jov {
namespace {

const QString kCheckBox =
    QStringLiteral("document.querySelector('input.wf-check[data-address$=\" CHECK uppdragsbrev\"]')");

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

using test::ServerRunning;

// The program as a user meets it: the real server started by the bus with the stand-in engine,
// the demo template, and empty user files.
class PloverkEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::RegisterServerForActivation(JOV_REGSVR, JOV_BRUMKOR_LIBRARY, JOV_QUILLON));
    const QString dataFiles = test::MakeTempFolder("e2e-datafiles");
    for (const char* sheet : {"processsupport.xsl", "print-processsupport.xsl"})
      QFile::copy(qEnvironmentVariable("JOV_SOURCE_DIR") + "/data/bin/" + sheet, dataFiles + "/" + sheet);
    const QString templates = test::MakeTempFolder("e2e-templates");
    QFile::copy(qEnvironmentVariable("JOV_BIN_DIR") + "/templates/BokslutAktiebolagK2.wft",
                templates + "/BokslutAktiebolagK2.wft");
    userFiles = test::MakeTempFolder("e2e-userfiles");
    test::SetDataFilesFolder(dataFiles);
    TRegistry user;
    user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Common settings\\Paths"), true);
    user.WriteString(QStringLiteral("WorkflowTemplateFiles"), templates);
    user.WriteString(QStringLiteral("WorkflowUserFiles"), userFiles);
    TJOVSettings::Init(QStringLiteral("Tessdal Lexfors"), QStringLiteral("Ploverk"));
  }
  void TearDown() override {
    form.reset();
    EndWorkflow();
    // The bus started the server: it ends with its last client.
    test::WaitUntil([] { return !ServerRunning(); }, 10000);
  }

  void Start() {
    // A server that earlier tests' clients left ends by itself; this start finds none or a new one.
    test::WaitUntil([] { return !ServerRunning(); }, 15000);
    ASSERT_TRUE(StartWorkflow(dialogs));
    form = std::make_unique<TMainForm>();
    dialogs->SetOwner(form.get());
    form->show();
  }
  QWebEnginePage* Page() { return form->WFHtmlViewComponent->Frame()->WebBrowser()->page(); }
  QString Js(const QString& script) { return webtest::Text(Page(), script); }
  bool WaitForPage() {
    return test::WaitUntil([&] { return Js("String(" + kCheckBox + " !== null)") == "true"; },
                           webtest::kLoadMs);
  }
  // Clicks an element of the page with the mouse, where the person would.
  void ClickInPage(const QString& element) {
    const QJsonObject r =
        QJsonDocument::fromJson(
            Js("JSON.stringify((e => { e.scrollIntoView(); const r = e.getBoundingClientRect(); "
               "return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })(" +
               element + "))")
                .toUtf8())
            .object();
    QWebEngineView* view = form->WFHtmlViewComponent->Frame()->WebBrowser();
    QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
    const QPoint at(qRound(r["x"].toDouble()), qRound(r["y"].toDouble()));
    // The page sees a press and a release only after the pointer has come over it.
    QTest::mouseMove(target, at);
    QTest::mousePress(target, Qt::LeftButton, {}, at, 20);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at, 20);
  }

  static inline QString userFiles;
  std::shared_ptr<WorkflowDialogs> dialogs;
  std::unique_ptr<TMainForm> form;
  test::ScopedRecordingMessages messages;
};

TEST_F(PloverkEndToEndTest, CancelInTheWizardAtStartEndsTheProgramWithoutAProject) {
  Start();
  WizardScript cancel([](TFindingWizardForm& wizard) { Click(wizard.CancelButton); });
  bool quitByTimeout = false;
  QTimer::singleShot(60000, [&] {
    quitByTimeout = true;
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  EXPECT_TRUE(cancel.ran);
  EXPECT_FALSE(quitByTimeout) << "the program did not end";
  EXPECT_TRUE(form->ProjectId.isEmpty());
  EXPECT_TRUE(QDir(userFiles).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(messages->shown.isEmpty());
}

TEST_F(PloverkEndToEndTest, ANewProjectIsMadeTickedSavedAndOpenedAgain) {
  Start();
  WizardScript create([](TFindingWizardForm& wizard) {
    // No project files yet: the wizard starts on the templates.
    EXPECT_EQ(wizard.Page(), TFindingWizardForm::kNewProject);
    ASSERT_GE(wizard.TemplateListBox->count(), 1);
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
  });
  ASSERT_TRUE(test::WaitUntil([&] { return !form->ProjectId.isEmpty(); }, 60000));
  EXPECT_TRUE(create.ran);
  EXPECT_TRUE(form->windowTitle().startsWith("Workflow tool ")) << form->windowTitle().toStdString();
  EXPECT_EQ(form->UserDataFileName, userFiles + "/556036-0793 Hansson Bygg AB.wfd");
  EXPECT_TRUE(QFile::exists(form->UserDataFileName));
  ASSERT_TRUE(WaitForPage());
  ASSERT_EQ(Js(kCheckBox + ".checked"), "false");

  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
  ClickInPage(kCheckBox);
  ASSERT_TRUE(test::WaitUntil([&] { return Js(kCheckBox + ".checked") == "true"; }, webtest::kLoadMs));
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(WaitForPage());
  test::SaveScreenshot(*form, "ploverk-main-window-with-project");
  form->close();
  EXPECT_TRUE(messages->shown.isEmpty()) << messages->shown.join('\n').toStdString();
  form.reset();
  EndWorkflow();
  ASSERT_TRUE(test::WaitUntil([] { return !ServerRunning(); }, 10000));

  // Started again: the wizard lists the project, and opening it shows the tick.
  Start();
  WizardScript open([](TFindingWizardForm& wizard) {
    EXPECT_EQ(wizard.Page(), TFindingWizardForm::kChooseDataFile);
    QTreeWidget* list = wizard.FileListFrameComponent->Frame().ListView;
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(0)).center());
    Click(wizard.NextButton);
    Click(wizard.SignEdit);
    QTest::keyClicks(wizard.SignEdit, "AB");
    Click(wizard.NextButton);
  });
  ASSERT_TRUE(test::WaitUntil([&] { return !form->ProjectId.isEmpty(); }, 60000));
  EXPECT_TRUE(open.ran);
  EXPECT_EQ(form->UserDataFileName, userFiles + "/556036-0793 Hansson Bygg AB.wfd");
  ASSERT_TRUE(WaitForPage());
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

}  // namespace
}  // namespace jov
