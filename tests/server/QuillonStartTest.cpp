#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// Started by the bus nobody can close a message box: a missing or stale satellite must go to the
// debug log and the start must go on (here to the engine check, which fails without an engine).
TEST(QuillonStart, AutomationStartNeverWaitsOnAMessageBox) {
  const QString folder = test::MakeTempFolder("bin");
  const QString program = folder + "/Quillon";
  ASSERT_TRUE(QFile::copy(qEnvironmentVariable("JOV_BIN_DIR") + "/Quillon", program));
  struct Case {
    const char* satellite;  // contents of Quillon.NOR, or none
    const char* switchText;
    const char* logged;
  };
  const Case cases[] = {
      {nullptr, "-AUTOMATION", "No such file or directory"},
      {nullptr, "/automation", "No such file or directory"},
      {"QDLANGCRC32=00000000\n", "-Embedding", "is older than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switchText);
    QFile::remove(program + ".NOR");
    if (c.satellite) test::WriteFile(program + ".NOR", c.satellite);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(program, {c.switchText, "/debug"});
    ASSERT_TRUE(process.waitForFinished(30000)) << "still running: waiting on a message box?";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains(c.logged));
  }
}

}  // namespace
}  // namespace jov
