/*
 * Checks the update settings helpers: defaults and the values written over them, the precedence of
 * host and path, lookup of a registry value by path, version ordering and day numbers. The clock
 * is pinned wherever a day number matters.
 */
#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/common/UpdateSettings.h"

namespace jov {
namespace {

using UpdateSettingsTest = test::UpdateTest;

// On 2 January 2000, an unwritten last check reads as the day before, 36526. Written values land
// under the company and product's SingleUser Update key.
TEST_F(UpdateSettingsTest, DefaultsUntilWrittenThenWhatWasWritten) {
  ScopedClock clock(QDateTime(QDate(2000, 1, 2), QTime(9, 0)));
  EXPECT_TRUE(IsUpdateEnabled());
  EXPECT_TRUE(GetShowUpdates());
  EXPECT_EQ(GetLastCheck(), 36526) << "yesterday, 1 January 2000, as a day number";
  EXPECT_FALSE(GetNewYearApplicationMessageShown());

  SetShowUpdates(false);
  SetLastCheck(TodayDayNumber());
  SetNewYearApplicationMessageShown(true);
  EXPECT_FALSE(GetShowUpdates());
  EXPECT_EQ(GetLastCheck(), 36527);
  EXPECT_TRUE(GetNewYearApplicationMessageShown());

  TRegistry registry(HKey::CurrentUser, TRegistry::ReadOnly);
  ASSERT_TRUE(registry.OpenKeyReadOnly("Software\\Tessdal Lexfors\\Ostrand\\SingleUser\\Update"));
  EXPECT_EQ(registry.ReadInteger("Last check"), 36527);
  registry.CloseKey();
  // The new-year flag is read from the root, not from the Update key where the last check sits.
  ASSERT_TRUE(registry.OpenKeyReadOnly("\\"));
  EXPECT_TRUE(registry.ReadBool("NewYearApplicationMessageShown"));
}

TEST_F(UpdateSettingsTest, HostAndPathComeFromTheSettingsBeforeTheCallersDefaults) {
  auto& settings = TJovUpdateSettings::GetInstance();
  settings.DefaultHost = QStringLiteral("updates.example");
  EXPECT_EQ(settings.GetHost(), "updates.example");
  EXPECT_EQ(settings.GetPath(), "/Update/Workflow/");
  TJOVSettings::GetInstance().WriteString("Update", "Host", "mirror.example");
  TJOVSettings::GetInstance().WriteString("Update", "Path", "/spare/");
  EXPECT_EQ(settings.GetHost(), "mirror.example");
  EXPECT_EQ(settings.GetPath(), "/spare/");
}

// The path is split at its last backslash into key and value name. An empty path, a path with no
// backslash, a missing key or a missing value all give false.
TEST_F(UpdateSettingsTest, RegistryValueExistsSplitsAtTheLastBackslash) {
  TRegistry registry(HKey::CurrentUser);
  ASSERT_TRUE(registry.OpenKey("Software\\Tessdal Lexfors\\Ostrand 2027", true));
  registry.WriteString("Installed", "yes");
  const struct {
    const char* path;
    bool exists;
  } cases[] = {
      {"", false},
      {"NoBackslash", false},
      {"Software\\Tessdal Lexfors\\Ostrand 2027\\Installed", true},
      {"Software\\Tessdal Lexfors\\Ostrand 2027\\Other", false},
      {"Software\\Missing\\Installed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RegistryValueExists(QString::fromLatin1(c.path)), c.exists);
    EXPECT_EQ(IsNewYearApplicationInstalled(QString::fromLatin1(c.path)), c.exists);
  }
}

TEST(UpdateVersionOrder, ComparesNumberByNumber) {
  const struct {
    const char* a;
    const char* b;
    bool higher;
    bool higherOrEqual;
  } cases[] = {
      {"1.10.0.0", "1.9.0.0", true, true}, {"1.9.0.0", "1.10.0.0", false, false},
      {"1.5", "1.5.0.0", false, true},     {"1.5.0.0", "1.5", false, true},
      {"2", "1.99", true, true},           {"1.4", "1.4.0.1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(VersionIsHigher(c.a, c.b), c.higher);
    EXPECT_EQ(VersionIsHigherOrEqual(c.a, c.b), c.higherOrEqual);
  }
}

TEST(UpdateDayNumber, CountsFromTheThirtiethOfDecember1899) {
  EXPECT_EQ(DayNumber(QDate(1899, 12, 30)), 0);
  // 36526 days separate 30 December 1899 from 1 January 2000.
  EXPECT_EQ(DayNumber(QDate(2000, 1, 1)), 36526);
}

}  // namespace
}  // namespace jov
