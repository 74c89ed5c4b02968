#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include "platform/registry/Registry.h"
#include "tests/desktop_web/WebViewSupport.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

namespace jov {
namespace {

// The desktop program itself, started as a user starts it: with the user's settings (a template
// and an empty user-files folder), the server registered on the bus and no switch for its web view.
class PloverkProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::SetUpDemoUser("program", test::MakeTempFolder("program-userfiles")));
    TRegistry user;
    // No question about updates before the wizard.
    ASSERT_TRUE(
        user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Ostrand\\SingleUser\\Update"), true));
    user.WriteBool(QStringLiteral("Show updates"), false);
  }
  void TearDown() override {
    if (program.state() == QProcess::NotRunning) return;
    program.terminate();
    if (!program.waitForFinished(20000)) program.kill();
    program.waitForFinished(5000);
  }

  // Waits until a window of that name shows; false when the program ended or it took too long.
  bool WaitForWindow(const QString& wanted) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 90000 && program.state() == QProcess::Running) {
      if (webtest::WindowNames().contains(wanted)) return true;
      QTest::qWait(250);
    }
    return false;
  }

  // Starts the program as a first start does and waits for its wizard.
  void StartAtTheWizard() {
    program.start(qEnvironmentVariable("JOV_BIN_DIR") + "/Ploverk", {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(WaitForWindow(QStringLiteral("Startguide")))
        << QString::fromLocal8Bit(program.readAllStandardError()).toStdString();
  }

  QProcess program;
};

// As root the web view refused to start ("Running as root without --no-sandbox"), so the program
// ended before its wizard; and Qt added the application's name to the caption of every window.
TEST_F(PloverkProgramTest, TheFirstStartShowsTheWizardUnderTheCaptionsItsWindowsAreGiven) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
  program.setProcessEnvironment(environment);
  program.start(qEnvironmentVariable("JOV_BIN_DIR") + "/Ploverk", {});
  ASSERT_TRUE(program.waitForStarted(10000));

  const bool shown = WaitForWindow(QStringLiteral("Startguide"));
  const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
  QScreen* screen = QGuiApplication::primaryScreen();
  const QString folder = qEnvironmentVariable("JOV_TEST_TMP", QDir::tempPath()) + "/screens";
  QDir().mkpath(folder);
  screen->grabWindow(0).save(folder + "/program-first-start.png");
  ASSERT_TRUE(shown) << "no wizard; the program wrote:\n" << errors.toStdString();

  const QStringList names = webtest::WindowNames();
  const QStringList ours =
      names.filter(QRegularExpression(QStringLiteral("^(Startguide|Arbetsflödesverktyg)")));
  EXPECT_EQ(ours.filter(QRegularExpression(QStringLiteral("^Arbetsflödesverktyg \\d+(\\.\\d+)*$"))).size(), 1)
      << ours.join(" | ").toStdString();
  EXPECT_TRUE(names.filter(QStringLiteral("Brennvik")).isEmpty()) << names.join(" | ").toStdString();

  const QString rootLine = QStringLiteral("Ploverk körs som root: webbvyns sandlåda är avstängd.");
  if (geteuid() == 0)
    EXPECT_EQ(errors.count(rootLine), 1) << errors.toStdString();
  else
    EXPECT_FALSE(errors.contains(rootLine));
  // The web engine's own lines (its sandbox line, which repeats ours, and its GPU set-up) are for
  // its developers.
  EXPECT_FALSE(errors.contains("Sandboxing disabled by user.")) << errors.toStdString();
  EXPECT_FALSE(errors.contains("ERROR:")) << errors.toStdString();
}

// A session that ends sends SIGTERM, Ctrl+C in the starting terminal SIGINT, a closed terminal
// SIGHUP: without the program's own answer to them the program died at once (killed by the signal,
// SIGINT's status 130); with the wizard up it closes the wizard and ends, as the user would.
TEST_F(PloverkProgramTest, ATerminationSignalWithTheWizardUpEndsTheProgramAtOnce) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    ASSERT_NO_FATAL_FAILURE(StartAtTheWizard());

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program did not end";
    EXPECT_LT(sinceSignal.elapsed(), 5000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << QString::fromLocal8Bit(program.readAllStandardError()).toStdString();
    // The server ends with its last client; the next start finds none.
    ASSERT_TRUE(test::WaitUntil([] { return !test::ServerRunning(); }, 30000));
  }
}

// A session that ends may signal again (SIGTERM twice, or SIGHUP when the terminal goes as well):
// a signal during the teardown after the end had begun met the default action again and killed
// the program (status 143 or 129), the end under way cut short.
TEST_F(PloverkProgramTest, FurtherTerminationSignalsWhileTheProgramEndsChangeNothing) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    ASSERT_NO_FATAL_FAILURE(StartAtTheWizard());

    // The signal again every few milliseconds until the program has ended.
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    int sent = 0;
    while (program.state() == QProcess::Running && sinceSignal.elapsed() < 20000) {
      ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
      ++sent;
      program.waitForFinished(5);
    }
    ASSERT_EQ(program.state(), QProcess::NotRunning) << "the program did not end";
    EXPECT_GT(sent, 1);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal after " << sent;
    EXPECT_EQ(program.exitCode(), 0) << QString::fromLocal8Bit(program.readAllStandardError()).toStdString();
    ASSERT_TRUE(test::WaitUntil([] { return !test::ServerRunning(); }, 30000));
  }
}

}  // namespace
}  // namespace jov
