/*
 * Tests the table of known programs and how StartApplication finds and launches them from machine
 * registry entries. Each test sets JOV_REGISTRY_MACHINE_WRITABLE, so Install can write a
 * DefaultApps value and the program key's ExecPath and StartPath. A FakeShell installed through
 * ScopedShell records start requests instead of running them, and launches are checked through
 * shell_.starts.
 */
#include "server/apps/JovApplications.h"

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "server/apps/SwedishJovAppInfo.h"
#include "tests/support/FakeShell.h"

namespace jov {
namespace {

using test::Start;

// Prefix of the keys under which Install writes a word's numbered values: a year, or 0 for the
// default.
const QString kDefaultApps = QStringLiteral("\\SOFTWARE\\Tessdal Lexfors\\Pellora\\DefaultApps\\");

class JovApplicationsTest : public ::testing::Test {
 protected:
  // Needed before any machine-wide write; TearDown removes it so it does not reach other tests.
  void SetUp() override { setenv("JOV_REGISTRY_MACHINE_WRITABLE", "1", 1); }
  void TearDown() override { unsetenv("JOV_REGISTRY_MACHINE_WRITABLE"); }

  // Registers an installation: DefaultApps\<word> value <number> -> programKey with the two paths.
  void Install(const QString& word, const QString& number, const QString& programKey, const QString& exec,
               const QString& start) {
    TRegistry machine(HKey::LocalMachine);
    ASSERT_TRUE(machine.OpenKey(kDefaultApps + word, true));
    machine.WriteString(number, programKey);
    // An empty or "Missing" key is left unwritten, so the number points at a key that does not
    // exist.
    if (programKey.isEmpty() || programKey.contains(QStringLiteral("Missing"))) return;
    // The leading backslash makes the path absolute, like kDefaultApps.
    ASSERT_TRUE(machine.OpenKey(QStringLiteral("\\") + programKey, true));
    machine.WriteString(QStringLiteral("ExecPath"), exec);
    machine.WriteString(QStringLiteral("StartPath"), start);
  }

  test::FakeShell shell_;
  // Declared after shell_, so it is destroyed first and the fake outlives its installation.
  ScopedShell scoped_{shell_};
};

TEST_F(JovApplicationsTest, TableHasBothProgramsFoundWithoutRegardToCase) {
  TJovApplications table;
  EXPECT_EQ(table.Count(), 2);
  for (const char* name : {"TessdalRavelin", "tessdalravelin", "TESSDALRAVELIN"})
    EXPECT_EQ(table.Find(name), table.Find("TessdalRavelin")) << name;
  ASSERT_NE(table.Find("TessdalRavelin"), nullptr);
  EXPECT_EQ(table.Find("tessdaltornby")->Name, "TessdalTornby");
  // Only whole names match; a prefix or an empty name gives null.
  EXPECT_EQ(table.Find("Tessdal"), nullptr);
  EXPECT_EQ(table.Find(""), nullptr);
  // A second entry with a name already present throws.
  EXPECT_THROW(table.Add(std::make_unique<TSwedishRavelin>()), Exception) << "a name is there once";
}

TEST_F(JovApplicationsTest, TaxProgramNumberIsTheYearAfterThePeriodsEnd) {
  const struct {
    const char* period;
    int number;
  } cases[] = {
      {"2011-01-01-2011-12-31", 2012},
      {"2009-07-01-2010-06-30", 2011},
      {"", 1900},  // the zero date
      {"2011-12-31", 2012},
      {"short", 1900},
      {"2011-01-01-31.12.2011", 1900},
  };
  // The number is the year of the period's last date plus one: 2009-07-01-2010-06-30 ends in 2010,
  // giving 2011. A lone date counts as the end, while an end not in yyyy-MM-dd form gives 1900, as
  // the empty period does.
  for (const auto& c : cases) EXPECT_EQ(TSwedishTornby::NumberForPeriod(c.period), c.number) << c.period;
}

TEST_F(JovApplicationsTest, AnnualAccountsProgramStartsFromItsKeyWithAnArgumentVector) {
  // The exec path is split like a command line: the quoted part is the program and each later word
  // becomes its own argument, with no shell interpreting ";".
  Install("Ravelin", "0", "SOFTWARE\\Tessdal Lexfors\\Ravelin",
          "\"/opt/tessdal/ravelin bin/ravelin\" -q; rm x", "/opt/tessdal");
  EXPECT_TRUE(StartApplication("tessdalravelin", "ignored"));
  ASSERT_EQ(shell_.starts.size(), 1u);
  EXPECT_EQ(shell_.starts[0],
            (Start{"/opt/tessdal/ravelin bin/ravelin", {"-q;", "rm", "x"}, "/opt/tessdal"}));
}

// 2012-01-01-2012-12-31 gives 2013, whose value points at an unwritten key, and 2014 gives 2015,
// which has no value; both fall back to the value under 0.
TEST_F(JovApplicationsTest, TaxProgramLooksUnderTheYearThenUnderTheDefault) {
  Install("Tornby", "0", "SOFTWARE\\Tessdal Lexfors\\Tornby", "/opt/tornby/default", "/opt/tornby");
  Install("Tornby", "2012", "SOFTWARE\\Tessdal Lexfors\\Tornby2012", "/opt/tornby/2012", "/opt/tornby12");
  Install("Tornby", "2013", "SOFTWARE\\Tessdal Lexfors\\Missing2013", "", "");
  const struct {
    const char* period;
    const char* program;
  } cases[] = {
      {"2011-01-01-2011-12-31", "/opt/tornby/2012"},
      {"2012-01-01-2012-12-31", "/opt/tornby/default"},  // its key is missing
      {"2014-01-01-2014-12-31", "/opt/tornby/default"},  // no value for 2015
      {"", "/opt/tornby/default"},
  };
  for (const auto& c : cases) {
    // Cleared per case so each check sees only its own start.
    shell_.starts.clear();
    EXPECT_TRUE(StartApplication("TessdalTornby", c.period)) << c.period;
    ASSERT_EQ(shell_.starts.size(), 1u) << c.period;
    EXPECT_EQ(shell_.starts[0].program, c.program) << c.period;
  }
}

TEST_F(JovApplicationsTest, LookupLeavesThePathsAloneWhenNothingIsRegistered) {
  QString exec = "before", start = "before";
  // With nothing installed it returns false and leaves both outputs as they were.
  EXPECT_FALSE(TSwedishJovAppInfo::FindProductPaths("Tornby", 2012, exec, start));
  EXPECT_EQ(exec, "before");
  EXPECT_EQ(start, "before");
  Install("Ravelin", "0", "SOFTWARE\\Tessdal Lexfors\\Ravelin", "/opt/r", "");
  // There is no value for 1, so the value under 0 is used, and an empty StartPath is copied as
  // empty.
  EXPECT_TRUE(TSwedishJovAppInfo::FindProductPaths("Ravelin", 1, exec, start)) << "falls back to 0";
  EXPECT_EQ(exec, "/opt/r");
  EXPECT_EQ(start, "");
}

TEST_F(JovApplicationsTest, UnknownOrUnregisteredProgramsAreNotStarted) {
  // Known programs without registry entries are refused just like unknown names, and nothing
  // reaches the shell.
  EXPECT_FALSE(StartApplication("TessdalRavelin", ""));
  EXPECT_FALSE(StartApplication("TessdalTornby", "2011-01-01-2011-12-31"));
  EXPECT_FALSE(StartApplication("Unknown", ""));
  Install("Ravelin", "0", "SOFTWARE\\Tessdal Lexfors\\Ravelin", "/opt/r", "");
  EXPECT_FALSE(StartApplication("Unknown", ""));
  EXPECT_TRUE(shell_.starts.empty());
}

// A start error from the shell comes back as an EOSError carrying the shell's message.
TEST_F(JovApplicationsTest, ProgramThatCannotStartRaisesTheSystemError) {
  Install("Ravelin", "0", "SOFTWARE\\Tessdal Lexfors\\Ravelin", "/opt/r", "/missing");
  shell_.startError = "No such file or directory";
  try {
    StartApplication("TessdalRavelin", "");
    FAIL() << "expected EOSError";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "No such file or directory");
  }
}

}  // namespace
}  // namespace jov
