/*
 * Checks startup helpers. These are how TJOVGlobal reads the debug switch and its application
 * folder, how HasCommandLineSwitch matches a switch word, and how LoadStartupLanguage reports a
 * missing or outdated translation file through a callback while startup goes on.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include "shared/framework/JOVGlobal.h"
#include "shared/framework/ResourceModules.h"
#include "shared/framework/StartupLanguage.h"
#include "tests/support/ElfBuilder.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// Only parameters after the program's name count. "/debug" matches in any case but only as the
// whole word, and "-" is no prefix for it.
TEST(Startup, DebugSwitch) {
  struct Case {
    QStringList arguments;
    bool debug;
  };
  const Case cases[] = {
      {{"prog", "x", "/DEBUG"}, true},
      {{"prog", "/debug"}, true},
      {{"prog", "/Debug", "/debugx"}, true},
      {{"prog", "/debugx"}, false},
      {{"prog", "-debug"}, false},
      {{"prog", "debug"}, false},
      {{"/debug"}, false},  // the program's own name is no parameter
      {{}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TJOVGlobal("/opt/app", c.arguments).DebugMode(), c.debug)
        << c.arguments.join(' ').toStdString();
}

TEST(Startup, ApplicationFolderIsTheProgramsFolder) {
  EXPECT_EQ(TJOVGlobal("/opt/app", {}).ApplicationFolder(), "/opt/app/");
  EXPECT_EQ(TJOVGlobal("/opt/app/", {}).ApplicationFolder(), "/opt/app/");
  // The working directory is moved first, so the check shows that the singleton's folder follows
  // the executable, not the current folder.
  QDir::setCurrent(test::TestRoot());
  EXPECT_EQ(TJOVGlobal::GetInstance().ApplicationFolder(), QCoreApplication::applicationDirPath() + "/");
}

// Both "-" and "/" prefixes match in any case, but only as a single prefix followed by the exact
// word, and never in the program's own name.
TEST(Startup, CommandLineSwitches) {
  struct Case {
    QStringList arguments;
    const char* word;
    bool found;
  };
  const Case cases[] = {
      {{"Quillon", "-AUTOMATION"}, "AUTOMATION", true},
      {{"Quillon", "/automation"}, "AUTOMATION", true},
      {{"Quillon", "x", "-Embedding"}, "EMBEDDING", true},
      {{"Quillon", "AUTOMATION"}, "AUTOMATION", false},
      {{"Quillon", "--automation"}, "AUTOMATION", false},
      {{"Quillon", "-automationx"}, "AUTOMATION", false},
      {{"Quillon", "-"}, "AUTOMATION", false},
      {{"-AUTOMATION"}, "AUTOMATION", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HasCommandLineSwitch(c.arguments, c.word), c.found) << c.arguments.join(' ').toStdString();
}

// The program is a minimal ELF file in a temporary folder, and its translation for 1053 is looked
// for beside it as Prog.SVE. With no such file, the report is the system text for ENOENT. With a
// file that does not fit the program, the report names it as older than the program. Locale 1033
// reports nothing.
TEST(Startup, FailedLanguageLoadIsReportedOnceAndStartGoesOn) {
  const QString folder = test::MakeTempFolder();
  const QString program = test::WriteFile(folder + "/Prog", test::BuildElf(64, {{".text", "x"}}));
  TModuleList::ScopedProgram scope(program);
  QStringList reports;
  const auto report = [&](const QString& m) { reports << m; };
  LoadStartupLanguage(1053, report);
  EXPECT_EQ(reports, QStringList{qt_error_string(ENOENT)});

  reports.clear();
  test::WriteFile(folder + "/Prog.SVE", "QDLANGCRC32=00000001\n");
  LoadStartupLanguage(1053, report);
  EXPECT_EQ(reports, QStringList{"Translationfile " + folder + "/Prog.SVE is older than " + program});

  reports.clear();
  LoadStartupLanguage(1033, report);
  EXPECT_TRUE(reports.isEmpty());
}

}  // namespace
}  // namespace jov
