/*
 * Tests the per-program settings singleton TJOVSettings and the company-wide TJovCommonSettings. A
 * typed read looks first in the registry, then in an INI defaults file, and then falls back to the
 * caller's default. Results are held in a cache keyed without regard to case. SetUp deletes both
 * registry hive files and makes a fresh temporary INI path, TearDown finalizes both singletons,
 * and Init must run before GetInstance. The helpers Store and Stored reach the registry directly,
 * so each test can compare what the settings object wrote or read with what is actually stored.
 */
#include "shared/framework/JOVSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>
#include <cstdlib>

#include "platform/debuglog/DebugLog.h"
#include "platform/registry/Registry.h"
#include "shared/framework/IniFile.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// Registry key under which TJOVSettings keeps the sections of the company and product passed to
// Init; a section name is appended to it.
const char kProgramKey[] = "\\Software\\Tessdal Lexfors\\Ostrand\\SingleUser\\";
// Key under which TJovCommonSettings reads its sections for the company alone.
const char kCommonKey[] = "\\Software\\Tessdal Lexfors\\Common settings\\";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Deleting both hive files starts each test with an empty registry.
    for (HKey h : {HKey::CurrentUser, HKey::LocalMachine}) QFile::remove(TRegistry::HiveFilePath(h));
    iniFile_ = test::MakeTempFolder("ini") + "/MASTER.INI";
  }
  void TearDown() override {
    // Finalizing both singletons keeps one test's instance and cache from leaking into the next.
    TJOVSettings::Finalize();
    TJovCommonSettings::Finalize();
  }

  // A null array writes no defaults file, while an empty but non-null array would write an empty
  // one.
  TJOVSettings& Init(const QByteArray& ini = QByteArray()) {
    if (!ini.isNull()) test::WriteFile(iniFile_, ini);
    TJOVSettings::Init("Tessdal Lexfors", "Ostrand", iniFile_);
    return TJOVSettings::GetInstance();
  }

  // Writes straight into the registry, as another program would.
  static void Store(HKey hive, const QString& key, const QString& name, const QVariant& value) {
    // The variable is set only while reg is constructed and is removed before the key is opened,
    // so the write permission must take hold at construction.
    if (hive == HKey::LocalMachine) setenv("JOV_REGISTRY_MACHINE_WRITABLE", "1", 1);
    TRegistry reg(hive);
    unsetenv("JOV_REGISTRY_MACHINE_WRITABLE");
    // A fatal assertion in a void helper returns only from Store, not from the calling test.
    ASSERT_TRUE(reg.OpenKey(key, true));
    // Only an Int QVariant is stored as an integer value; anything else, including the text "12",
    // is stored as a string.
    if (value.typeId() == QMetaType::Int)
      reg.WriteInteger(name, value.toInt());
    else
      reg.WriteString(name, value.toString());
  }
  static void Store(const QString& section, const QString& name, const QVariant& value) {
    Store(HKey::CurrentUser, kProgramKey + section, name, value);
  }
  static QVariant Stored(const QString& key, const QString& name) {
    TRegistry reg;
    // An invalid QVariant means nothing is stored, so it never equals an expected value.
    if (!reg.OpenKey(key, false) || !reg.ValueExists(name)) return QVariant();
    if (reg.GetDataType(name) == RegDataType::Integer) return reg.ReadInteger(name);
    return reg.ReadString(name);
  }

  QString iniFile_;
};

TEST_F(SettingsTest, GetInstanceBeforeInitRaises) {
  // Nothing has initialized the singletons yet; finalizing makes sure of that.
  TJOVSettings::Finalize();
  TJovCommonSettings::Finalize();
  try {
    TJOVSettings::GetInstance();
    FAIL();
  } catch (const EJOVSettingsException& e) {
    EXPECT_EQ(e.Message(), "TJOVSettings.GetInstance called before TJOVSettings.Init");
  }
  try {
    TJovCommonSettings::GetInstance();
    FAIL();
  } catch (const EJOVSettingsException& e) {
    EXPECT_EQ(e.Message(), "TJovCommonSettings.GetInstance called before TJovCommonSettings.Init");
  }
  EXPECT_FALSE(TJovCommonSettings::IsInitialized());
}

TEST_F(SettingsTest, InitAgainStartsAFreshInstance) {
  Init().WriteInteger("Update", "Last check", 5);
  // The direct registry write is not seen by the current instance, whose cache still holds 5.
  Store("Update", "Last check", 6);
  EXPECT_EQ(TJOVSettings::GetInstance().ReadInteger("Update", "Last check", 0), 5);
  TJOVSettings::Init("Other", "Program", iniFile_);
  // Each Init replaces the instance, so the new one reads the 6 from the registry.
  TJOVSettings::Init("Tessdal Lexfors", "Ostrand", iniFile_);
  TJOVSettings& s = TJOVSettings::GetInstance();
  EXPECT_EQ(s.Company(), "Tessdal Lexfors");
  EXPECT_EQ(s.Product(), "Ostrand");
  EXPECT_EQ(s.ReadInteger("Update", "Last check", 0), 6);
}

// Where a typed read takes its value from: registry over defaults file over the caller's default.
TEST_F(SettingsTest, ReadOrder) {
  enum Kind { Bool, Int, Text };
  struct Case {
    const char* ini;  // nullptr: no defaults file
    QVariant stored;  // invalid: no registry value
    Kind kind;
    QVariant defaultValue;
    QVariant expected;
  };
  const QVariant none;
  // Cases worth noting: "0x10" reads as true because 16 is nonzero; "0xFFFFFFFF" wraps to -1 and
  // "99999999999" falls back to 7; "12abc" and a bare "0x" are rejected; a stored text "12" is
  // ignored by an integer read, so the file's 3 is used, or 7 if there is no file; a stored empty
  // text still wins over the file.
  const Case cases[] = {
      {nullptr, none, Bool, true, true},
      {"[Update]\nEnabled=0\n", none, Bool, true, false},
      {"[update]\nENABLED = 0\n", none, Bool, true, false},
      {"[Update]\nEnabled=0\n", 1, Bool, true, true},
      {"[Update]\nEnabled=1\n", 0, Bool, true, false},
      {"[Update]\nEnabled=0x10\n", none, Bool, false, true},
      {"[Update]\nEnabled=True\n", none, Bool, false, false},
      {"[Update]\nEnabled=0x1F\n", none, Int, 7, 31},
      {"[Update]\nEnabled=0X1f\n", none, Int, 7, 31},
      {"[Update]\nEnabled=0x\n", none, Int, 7, 7},
      {"[Update]\nEnabled=0xg1\n", none, Int, 7, 7},
      {"[Update]\nEnabled=abc\n", none, Int, 7, 7},
      {"[Update]\nEnabled=12abc\n", none, Int, 7, 7},
      {"[Update]\nEnabled=-12\n", none, Int, 7, -12},
      {"[Update]\nEnabled=0xFFFFFFFF\n", none, Int, 7, -1},
      {"[Update]\nEnabled=99999999999\n", none, Int, 7, 7},
      {"[Other]\nEnabled=3\n", none, Int, 7, 7},
      {"[Update]\nEnabled=3\n", "12", Int, 7, 3},
      {nullptr, "12", Int, 7, 7},
      {nullptr, 12, Int, 7, 12},
      {nullptr, -3, Int, 7, -3},
      {"[Update]\nEnabled=from file\n", none, Text, "caller", "from file"},
      {"[Update]\nEnabled=\"quoted\"\n", none, Text, "caller", "quoted"},
      {"[Update]\nEnabled=from file\n", "stored", Text, "caller", "stored"},
      {"[Update]\nEnabled=from file\n", "", Text, "caller", ""},
      {"[Update]\nEnabled=from file\n", 5, Text, "caller", "from file"},
      {"; only a note\n", none, Text, "caller", "caller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.ini ? c.ini : "(no file)") << " stored "
                                    << c.stored.toString().toStdString());
    QFile::remove(iniFile_);
    // The previous case's file and registry values are cleared first, so each case sees only its
    // own sources.
    TRegistry().DeleteKey("\\Software");
    // Each case gets a fresh instance with an empty cache, so the Store that follows is seen by
    // the read.
    TJOVSettings& s = Init(c.ini ? QByteArray(c.ini) : QByteArray());
    if (c.stored.isValid()) Store("Update", "Enabled", c.stored);
    switch (c.kind) {
      case Bool:
        EXPECT_EQ(s.ReadBool("Update", "Enabled", c.defaultValue.toBool()), c.expected.toBool());
        break;
      case Int:
        EXPECT_EQ(s.ReadInteger("Update", "Enabled", c.defaultValue.toInt()), c.expected.toInt());
        break;
      case Text:
        EXPECT_EQ(s.ReadString("Update", "Enabled", c.defaultValue.toString()), c.expected.toString());
        break;
    }
  }
}

TEST_F(SettingsTest, DefaultsFileLiesInTheProgramFolder) {
  // The shipped defaults: MASTER.INI beside the test program.
  TJOVSettings::Init("Tessdal Lexfors", "Ostrand");
  TJOVSettings& s = TJOVSettings::GetInstance();
  EXPECT_FALSE(s.ReadBool("WorkflowPreviewForm", "ShowNotes", true));
  EXPECT_TRUE(s.ReadBool("WorkflowPreviewForm", "ShowSelectedChecknodes", false));
  EXPECT_TRUE(s.ReadBool("Update", "Enabled", false));
}

TEST_F(SettingsTest, CacheAnswersAfterTheFirstLookWithoutRegardToCase) {
  TJOVSettings& s = Init("[Update]\nLast check=1\n");
  // The write goes through to the registry, as the next check shows, and also fills the cache.
  s.WriteInteger("Update", "Last check", 5);
  EXPECT_EQ(Stored(QString(kProgramKey) + "Update", "Last check"), 5);
  Store("Update", "Last check", 9);
  // The 9 stored behind the cache is not seen, and the differently cased names hit the same cache
  // entry.
  EXPECT_EQ(s.ReadInteger("UPDATE", "last check", 0), 5);
  TRegistry().DeleteKey("\\Software");
  EXPECT_EQ(s.ReadInteger("Update", "Last check", 42), 5);

  // A miss is cached together with the caller's default, so a later read returns "first" and
  // ignores both the new default and the stored "changed".
  EXPECT_EQ(s.ReadString("Paths", "X", "first"), "first");
  Store("Paths", "X", "changed");
  EXPECT_EQ(s.ReadString("paths", "x", "second"), "first");

  s.SetCacheEnabled(false);
  EXPECT_EQ(s.ReadString("Paths", "X", "second"), "changed");
  // With the cache off, the registry key deleted earlier leaves the defaults file's 1.
  EXPECT_EQ(s.ReadInteger("Update", "Last check", 42), 1);
}

TEST_F(SettingsTest, CacheKeysOfDifferentNamesDoNotCollide) {
  TJOVSettings& s = Init();
  s.WriteString("a@b", "c", "first");
  // Joining the section and the name with "@" would give both writes the same key, so the cache
  // must keep them apart.
  s.WriteString("a", "b@c", "second");
  EXPECT_EQ(s.ReadString("a@b", "c", ""), "first");
  EXPECT_EQ(s.ReadString("a", "b@c", ""), "second");
  // A fresh instance has to find "second" in the registry itself, where differently cased names
  // also match.
  TJOVSettings::Init("Tessdal Lexfors", "Ostrand", iniFile_);
  EXPECT_EQ(TJOVSettings::GetInstance().ReadString("A", "B@C", ""), "second");
}

TEST_F(SettingsTest, ReadOfAnotherTypeThanCachedAsksTheStore) {
  TJOVSettings& s = Init("[S]\nText=from file\n");
  s.WriteBool("S", "Flag", true);
  // WriteBool stores an integer value, so an integer read finds 1 instead of a slot still marked
  // empty.
  EXPECT_EQ(s.ReadInteger("S", "Flag", 0), 1);  // the same REG_DWORD, not an empty slot

  s.WriteString("S", "Text", "stored");
  // Neither the stored text nor the file's text parses as an integer, so the default comes back.
  EXPECT_EQ(s.ReadInteger("S", "Text", 7), 7);  // a REG_SZ is no integer
  EXPECT_FALSE(s.ReadBool("S", "Text", false));

  // A write of another type replaces what the other slots said.
  EXPECT_EQ(s.ReadInteger("S", "Number", 3), 3);
  s.WriteString("S", "Number", "now text");
  // The integer read's cached miss of 3 was dropped by the text write, so this read asks the store
  // again and returns its own default of 4.
  EXPECT_EQ(s.ReadInteger("S", "Number", 4), 4);
  EXPECT_EQ(s.ReadString("S", "Number", ""), "now text");
}

TEST_F(SettingsTest, FailedWriteIsLostQuietlyAndLoggedWithoutItsValue) {
  TJOVSettings& s = Init();
  const QByteArray corrupt = "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\ngarbage\n";
  const QString hive = TRegistry::HiveFilePath(HKey::CurrentUser);
  // A hive file the registry cannot parse makes every later write fail.
  test::WriteFile(hive, corrupt);
  debuglog::ScopedCapture log;
  EXPECT_NO_THROW(s.WriteString("HttpProxy", "Password", "s3cret-value"));
  EXPECT_NO_THROW(s.WriteInteger("Update", "Last check", 12345678));
  // The failed writes leave the hive file exactly as it was.
  EXPECT_EQ(test::ReadFile(hive), corrupt);
  // The reads return the defaults, so nothing from the failed writes was cached.
  EXPECT_EQ(s.ReadString("HttpProxy", "Password", "dflt"), "dflt");
  EXPECT_EQ(s.ReadInteger("Update", "Last check", 3), 3);
  // One log line for each failed write, naming the value and its section in quotes but never the
  // value written.
  ASSERT_EQ(log.Lines().size(), 2);
  EXPECT_TRUE(log.Lines()[0].contains("\"Password\"") && log.Lines()[0].contains("\"HttpProxy\""));
  EXPECT_FALSE(log.Contains("s3cret-value"));
  EXPECT_FALSE(log.Contains("12345678"));
}

TEST_F(SettingsTest, EscapingNames) {
  const struct {
    const char* in;
    const char* out;
  } names[] = {{"plain", "plain"}, {"a#b\\c", "a##b#0c"}, {"#0", "##0"}, {"\\\\#", "#0#0##"}, {"", ""}};
  for (const auto& n : names) EXPECT_EQ(EscapeSettingsName(n.in), n.out) << n.in;

  TJOVSettings& s = Init();
  // The trailing flag turns on escaping for both the section and the value name, so "n\1" is
  // stored as "n#01".
  s.WriteString("a#b\\c", "n\\1", "escaped", true);
  // Without escaping, the backslash in the section splits it into key "a#b" with subkey "c".
  s.WriteString("a#b\\c", "n1", "plain", false);
  EXPECT_EQ(Stored(QString(kProgramKey) + "a##b#0c", "n#01"), "escaped");
  EXPECT_EQ(Stored(QString(kProgramKey) + "a#b\\c", "n1"), "plain");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(QString(kProgramKey) + "a#b", false));
  EXPECT_EQ(reg.GetKeyNames(), QStringList{"c"});
  TJOVSettings::Init("Tessdal Lexfors", "Ostrand", iniFile_);
  // Reading with the same flag escapes the names the same way and finds the value.
  EXPECT_EQ(TJOVSettings::GetInstance().ReadString("a#b\\c", "n\\1", "", true), "escaped");
}

TEST_F(SettingsTest, SectionVersionIsAnEmptyText) {
  // Stores the marker as an empty text value named SectionVersion.
  Init().WriteSectionVersion("ExternalDocuments");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(QString(kProgramKey) + "ExternalDocuments", false));
  EXPECT_EQ(reg.GetDataType("SectionVersion"), RegDataType::String);
  EXPECT_EQ(reg.ReadString("SectionVersion"), "");
}

TEST_F(SettingsTest, CommonSettingsPreferTheUserOverTheMachine) {
  const QVariant none;
  const struct {
    QVariant user;
    QVariant machine;
    const char* expected;
  } cases[] = {
      {"/user", "/machine", "/user"}, {none, "/machine", "/machine"}, {none, none, "dflt"},
      {"", "/machine", ""},           {5, "/machine", "/machine"},    {"/user", none, "/user"},
  };
  TJovCommonSettings::Init("Tessdal Lexfors");
  for (const auto& c : cases) {
    // Both hives are cleared before each case; the machine hive needs the write permission to be
    // deleted.
    TRegistry().DeleteKey("\\Software");
    setenv("JOV_REGISTRY_MACHINE_WRITABLE", "1", 1);
    TRegistry(HKey::LocalMachine).DeleteKey("\\Software");
    unsetenv("JOV_REGISTRY_MACHINE_WRITABLE");
    if (c.user.isValid())
      Store(HKey::CurrentUser, QString(kCommonKey) + "Paths", "WorkflowUserFiles", c.user);
    if (c.machine.isValid())
      Store(HKey::LocalMachine, QString(kCommonKey) + "Paths", "WorkflowUserFiles", c.machine);
    EXPECT_EQ(TJovCommonSettings::GetInstance().ReadString("Paths", "WorkflowUserFiles", "dflt"), c.expected)
        << c.user.toString().toStdString() << " / " << c.machine.toString().toStdString();
  }
  TJovCommonSettings::Init("Other Company");
  EXPECT_EQ(TJovCommonSettings::GetInstance().Company(), "Other Company");
  // The new company reads under another key, where nothing is stored.
  EXPECT_EQ(TJovCommonSettings::GetInstance().ReadString("Paths", "WorkflowUserFiles", "dflt"), "dflt");
}

TEST_F(SettingsTest, ApplicationValuesLieAtTheRootOfTheUserHive) {
  // These free functions need no Init.
  EXPECT_EQ(ReadApplicationString("TempFilePath", "none"), "none");
  EXPECT_FALSE(ReadApplicationBool("NewYearApplicationMessageShown", false));
  WriteApplicationString("TempFilePath", "/tmp/jov");
  WriteApplicationBool("NewYearApplicationMessageShown", true);
  // Value names at the root match without regard to case.
  EXPECT_EQ(ReadApplicationString("TEMPFILEPATH", "none"), "/tmp/jov");
  EXPECT_TRUE(ReadApplicationBool("NewYearApplicationMessageShown", false));
  EXPECT_EQ(Stored("\\", "TempFilePath"), "/tmp/jov");
  EXPECT_EQ(Stored("\\", "NewYearApplicationMessageShown"), 1);
  // The values lie at the root itself, and no Software key is created.
  EXPECT_FALSE(TRegistry().KeyExists("Software"));

  WriteApplicationString("a\\b", "escaped", true);
  EXPECT_EQ(Stored("\\", "a#0b"), "escaped");
  EXPECT_EQ(ReadApplicationString("a\\b", "", true), "escaped");

  // Unlike the stores above, these let a value of another type raise.
  EXPECT_THROW(ReadApplicationBool("TempFilePath", false), ERegistryException);
  EXPECT_THROW(ReadApplicationString("NewYearApplicationMessageShown", ""), ERegistryException);
}

}  // namespace
}  // namespace jov
