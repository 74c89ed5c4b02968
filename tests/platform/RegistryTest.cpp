/*
 * Tests TRegistry, which keeps each hive as a REGEDIT4 text file in the user's or system's config
 * folders and reads and writes keys and values by path. Some tests write through TRegistry and
 * compare the file text; others write files by hand and read them back, and check that a corrupt
 * file raises on every call and is left as it was. Further tests cover the nesting limit, linked
 * and non-regular hive files, name case, relative paths, value types, deletes and the machine
 * hive's write switch. They also cover read-only access, where hive files lie, and visibility
 * across processes forked through Spawn and WaitExit. The hive files on disk are the state all
 * tests share, and the fixture deletes them before each test.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// Asked for on each use, so it follows whatever environment is in force at that moment.
QString UserHive() { return TRegistry::HiveFilePath(HKey::CurrentUser); }

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Saves the old value first so the destructor can put it back; a null value unsets the variable
  // for the object's life.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (hadOld_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Keeps the caller's pointer, not a copy, so the name must outlive the object; the tests pass
  // string literals.
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

// Runs body in a child process; returns the child's pid. The child exits 0 when body
// returns true, 1 otherwise (also on any exception).
template <typename F>
pid_t Spawn(F body) {
  // The child is a copy of the whole test process, so it leaves with _exit and runs no gtest
  // teardown, static destructors or duplicated stdio buffers; an exception from body leaves rc at
  // 1.
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = body() ? 0 : 1;
    } catch (...) {
    }
    _exit(rc);
  }
  return pid;
}

// Every test starts from empty hives, also when the whole suite runs in one process.
class RegistryTest : public ::testing::Test {
 protected:
  // QFile::remove on an absent file just returns false, so a first run needs nothing special.
  void SetUp() override {
    for (HKey h : {HKey::CurrentUser, HKey::LocalMachine, HKey::ClassesRoot})
      QFile::remove(TRegistry::HiveFilePath(h));
  }
};

int WaitExit(pid_t pid) {
  int status = 0;
  // A failed waitpid or a child killed by a signal, such as the alarm in the FIFO test, gives -1,
  // which no test accepts as success.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(RegistryTest, WritesTheRegedit4TextForm) {
  {
    // The block ends before the file is read, closing this TRegistry.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tessdal Lexfors\\Ostrand", true));
    reg.WriteString("Path", "C:\\a \"b\"");
    reg.WriteInteger("Count", 31);
    // Integers are stored as 32-bit dwords, so -1 is written as ffffffff and 31 as 0000001f; true
    // is written as 1.
    reg.WriteInteger("Minus", -1);
    reg.WriteBool("On", true);
    // An empty name is the key's default value, written as @ and listed before the named values,
    // which follow in name order.
    reg.WriteString("", "default");
    // "\\" opens the hive root itself, whose values go under the bare [HKEY_CURRENT_USER] section;
    // parent keys without values still get their own empty sections.
    ASSERT_TRUE(reg.OpenKey("\\", false));
    reg.WriteString("TempFilePath", "/tmp/x");
  }
  EXPECT_EQ(test::ReadFile(UserHive()),
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER]\n"
            "\"TempFilePath\"=\"/tmp/x\"\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Tessdal Lexfors]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Tessdal Lexfors\\Ostrand]\n"
            "@=\"default\"\n"
            "\"Count\"=dword:0000001f\n"
            "\"Minus\"=dword:ffffffff\n"
            "\"On\"=dword:00000001\n"
            "\"Path\"=\"C:\\\\a \\\"b\\\"\"\n"
            "\n");
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(UserHive()).constData(), &st), 0);
  // The user's hive is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, ReadsHandWrittenFiles) {
  struct Case {
    const char* text;
    const char* key;
    const char* name;
    RegDataType type;
    QString text_value;
    int int_value;
  };
  // Cases: plain LF, CRLF with a name in another case, a byte-order mark with a lower-case hive
  // and upper-case DWORD, comment lines and @, escaped quotes, backslashes and \n in a name and a
  // value, a duplicate name where the later line wins, a key name containing ], UTF-8 text, and a
  // root section with a one-digit dword.
  const Case cases[] = {
      {"REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n", "A", "x", RegDataType::String, "1", 0},
      {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"crlf\"\r\n", "A", "X", RegDataType::String, "crlf",
       0},
      {"\xEF\xBB\xBFREGEDIT4\n[hkey_current_user\\A\\B]\n\"n\"=DWORD:0000001F\n", "a\\b", "N",
       RegDataType::Integer, "", 31},
      {"; a note\nREGEDIT4\n\n; another\n[HKEY_CURRENT_USER\\A]\n@=\"dflt\"\n", "A", "", RegDataType::String,
       "dflt", 0},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"q\\\"uo\\\\te\"=\"l1\\nl2 \\\\ \\\"\"\n", "A", "q\"uo\\te",
       RegDataType::String, "l1\nl2 \\ \"", 0},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"first\"\n\"X\"=\"last wins\"\n", "A", "x",
       RegDataType::String, "last wins", 0},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\K]e]y]\n\"x\"=\"\xC3\xA5\xC3\xA4\xC3\xB6\"\n", "K]e]y", "x",
       RegDataType::String, QString::fromUtf8("\xC3\xA5\xC3\xA4\xC3\xB6"), 0},
      {"REGEDIT4\n[HKEY_CURRENT_USER]\n\"AtRoot\"=dword:1\n", "\\", "AtRoot", RegDataType::Integer, "", 1},
  };
  // Each case replaces the hive file and opens a new TRegistry; a relative key opens from the root
  // because the current path starts empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::WriteFile(UserHive(), c.text);
    TRegistry reg;
    // Key and value names match regardless of case, so "a\\b" finds A\B and "N" finds "n".
    ASSERT_TRUE(reg.OpenKey(c.key, false));
    ASSERT_EQ(reg.GetDataType(c.name), c.type);
    if (c.type == RegDataType::String)
      EXPECT_EQ(reg.ReadString(c.name), c.text_value);
    else
      EXPECT_EQ(reg.ReadInteger(c.name), c.int_value);
  }
}

TEST_F(RegistryTest, CorruptFileRaisesAndIsNeverOverwritten) {
  struct Case {
    std::string text;
    int line;
  };
  std::string deep = "REGEDIT4\n[HKEY_CURRENT_USER";
  for (int i = 0; i < 513; ++i) deep += "\\K";
  deep += "]\n";
  const Case cases[] = {
      {deep, 2},
      {"REGEDIT5\n[HKEY_CURRENT_USER\\A]\n", 1},
      {"REGEDIT4\n\"x\"=\"value before key\"\n", 2},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"no end\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,02\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:123456789\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:0x1f\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"bad \\t escape\"\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\" trailing\n", 3},
      {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n", 3},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A\\\\B]\n", 2},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\njunk\n", 3},
      {"REGEDIT4\n[-HKEY_CURRENT_USER\\A]\n", 2},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"Latin-1 \xE5\"\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    test::WriteFile(UserHive(), QByteArray::fromStdString(c.text));
    // Only the start of the message is fixed; contains allows the text that follows the line
    // number.
    const QString expected = QStringLiteral("%1 cannot be read: line %2:").arg(UserHive()).arg(c.line);
    TRegistry reg;
    try {
      // The first call that touches the hive parses the file, so OpenKey raises here instead of
      // returning false.
      reg.OpenKey("A", true);
      FAIL() << "no exception";
    } catch (const ERegistryException& e) {
      EXPECT_TRUE(e.Message().contains(expected)) << e.Message().toStdString();
    }
    // The failure is not tied to one call: later writes, deletes and queries raise too, and the
    // file bytes stay exactly as written.
    EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
    EXPECT_THROW(reg.DeleteKey("A"), ERegistryException);
    EXPECT_THROW(reg.ValueExists("x"), ERegistryException);
    EXPECT_EQ(test::ReadFile(UserHive()), QByteArray::fromStdString(c.text));
  }
}

TEST_F(RegistryTest, KeysNestAtMostAsDeepAsTheLimit) {
  const QString deep = QString("\\K").repeated(512);
  TRegistry reg;
  // 512 levels are accepted; one level more makes OpenKey return false, whereas the same depth in
  // a file raises.
  ASSERT_TRUE(reg.OpenKey(deep, true));
  reg.WriteString("x", "deepest");
  EXPECT_FALSE(reg.OpenKey(deep + "\\K", true));
  TRegistry again;
  // A fresh object reads the deep key back from the file.
  ASSERT_TRUE(again.OpenKeyReadOnly(deep));
  EXPECT_EQ(again.ReadString("x"), "deepest");
}

TEST_F(RegistryTest, AWriteThroughALinkedHiveKeepsTheLink) {
  const QString real = test::WriteFile(test::MakeTempFolder("dotfiles") + "/user.reg", "REGEDIT4\n");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(UserHive()).path()));
  // The hive path becomes a symbolic link to a file in a separate folder.
  ASSERT_TRUE(QFile::link(real, UserHive()));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\A", true));
  reg.WriteString("x", "through the link");
  // The write replaced the file the link names and left the link itself in place.
  EXPECT_TRUE(QFileInfo(UserHive()).isSymLink());
  EXPECT_TRUE(test::ReadFile(real).contains("through the link"));
  QFile::remove(UserHive());
}

TEST_F(RegistryTest, AHiveThatIsNoRegularFileIsRefusedWithoutBlocking) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(UserHive()).path()));
  // Opening a FIFO for reading blocks until a writer appears, which the check for non-regular
  // files must avoid.
  ASSERT_EQ(mkfifo(QFile::encodeName(UserHive()).constData(), 0600), 0);
  // In a child with an alarm, so that a blocking open fails the test instead of hanging it.
  const pid_t child = Spawn([] {
    // If the open blocks, SIGALRM kills the child after 5 seconds and WaitExit returns -1.
    alarm(5);
    try {
      TRegistry().OpenKeyReadOnly("A");
    } catch (const ERegistryException& e) {
      // The child succeeds only when the open raises with this message.
      return e.Message().contains("is not a regular file");
    }
    return false;
  });
  EXPECT_EQ(WaitExit(child), 0);
  QFile::remove(UserHive());
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirSpelling) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\MyCompany", true));
  reg.WriteString("MixedCase", "one");
  // The second write differs only in case, so it replaces the value but the first spelling stays.
  reg.WriteString("MIXEDCASE", "two");
  // Opening with other letter case finds the same key, and GetKeyNames still shows the spelling
  // used at creation.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\mycompany", false));
  EXPECT_EQ(reg.ReadString("mixedcase"), "two");
  EXPECT_EQ(reg.GetValueNames(), QStringList{"MixedCase"});
  ASSERT_TRUE(reg.OpenKey("\\software", true));
  EXPECT_EQ(reg.GetKeyNames(), QStringList{"MyCompany"});
}

TEST_F(RegistryTest, OpensKeysAbsoluteOrRelative) {
  TRegistry reg;
  // A new TRegistry starts at the hive root, shown as an empty path.
  EXPECT_EQ(reg.CurrentPath(), "");
  ASSERT_TRUE(reg.OpenKey("Software", true));
  // A path without a leading backslash is relative to the current key, so this opens Software\A\B.
  ASSERT_TRUE(reg.OpenKey("A\\B", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\A\\B");
  EXPECT_TRUE(reg.KeyExists("\\Software\\A"));
  EXPECT_FALSE(reg.KeyExists("Software"));  // relative: Software\A\B\Software
  // Leading and trailing backslashes are dropped, giving "Other".
  ASSERT_TRUE(reg.OpenKey("\\Other\\", true));
  EXPECT_EQ(reg.CurrentPath(), "Other");
  // A failed open leaves the current key as it was.
  EXPECT_FALSE(reg.OpenKey("Missing", false));
  EXPECT_EQ(reg.CurrentPath(), "Other");
  // Closing returns to the root, so the relative path below now starts there.
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentPath(), "");
  EXPECT_TRUE(reg.KeyExists("Software\\A\\B"));
  // A name with a line break is refused.
  EXPECT_FALSE(reg.OpenKey("Bad\nName", true));
}

TEST_F(RegistryTest, ReadingTheWrongTypeRaises) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("K", true));
  reg.WriteString("s", "12");
  reg.WriteInteger("i", 12);
  EXPECT_THROW(reg.ReadInteger("s"), ERegistryException);
  EXPECT_THROW(reg.ReadBool("s"), ERegistryException);
  EXPECT_THROW(reg.ReadString("i"), ERegistryException);
  // A missing value raises for ReadInteger but reads as an empty text for ReadString.
  EXPECT_THROW(reg.ReadInteger("missing"), ERegistryException);
  EXPECT_EQ(reg.ReadString("missing"), "");
  EXPECT_EQ(reg.GetDataType("missing"), RegDataType::Unknown);
  reg.WriteInteger("s", 7);  // a write replaces the type
  EXPECT_EQ(reg.ReadInteger("s"), 7);
}

TEST_F(RegistryTest, DeletesValuesAndKeysWithSubkeys) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Top\\Mid\\Leaf", true));
  reg.WriteString("v", "x");
  ASSERT_TRUE(reg.OpenKey("\\Top", false));
  reg.WriteString("keep", "1");
  reg.WriteString("drop", "1");
  // Value names match regardless of case; the second delete finds nothing and returns false.
  EXPECT_TRUE(reg.DeleteValue("DROP"));
  EXPECT_FALSE(reg.DeleteValue("drop"));
  EXPECT_EQ(reg.GetValueNames(), QStringList{"keep"});
  // Deletes Mid together with Leaf below it, relative to the current key Top, which stays.
  EXPECT_TRUE(reg.DeleteKey("mid"));
  EXPECT_FALSE(reg.KeyExists("\\Top\\Mid\\Leaf"));
  EXPECT_FALSE(reg.DeleteKey("Mid"));
  EXPECT_TRUE(reg.KeyExists("\\Top"));
  EXPECT_TRUE(reg.GetKeyNames().isEmpty());
}

TEST_F(RegistryTest, ValuesSurviveTheFile) {
  // Texts that need escaping or look like file syntax, such as a section header or a default-value
  // line, must come back unchanged.
  const QString values[] = {"",
                            "plain",
                            "back\\slash",
                            "\"quoted\"",
                            "two\nlines\r\n",
                            "  blanks  ",
                            QString::fromUtf8("\xC3\xA5ngstr\xC3\xB6m"),
                            "[HKEY_CURRENT_USER\\X]",
                            "@=\"x\""};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("K", true));
    // Each value is also used as its own name with its index appended, so names go through the
    // same escaping and stay distinct; e.g. "" is stored under "0".
    for (int i = 0; i < int(std::size(values)); ++i)
      reg.WriteString(values[i] + QString::number(i), values[i]);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("K", false));
  for (int i = 0; i < int(std::size(values)); ++i)
    EXPECT_EQ(reg.ReadString(values[i] + QString::number(i)), values[i]) << i;
  // The count shows that no text was read back as an extra value.
  EXPECT_EQ(reg.GetValueNames().size(), qsizetype(std::size(values)));
}

TEST_F(RegistryTest, MachineHiveIsReadOnlyUnlessSwitchedOn) {
  {
    ScopedEnv on("JOV_REGISTRY_MACHINE_WRITABLE", "1");
    TRegistry setup(HKey::LocalMachine);
    ASSERT_TRUE(setup.OpenKey("Software\\X", true));
    setup.WriteString("v", "machine");
  }
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(TRegistry::HiveFilePath(HKey::LocalMachine)).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // every user reads the machine's settings
  const QByteArray before = test::ReadFile(TRegistry::HiveFilePath(HKey::LocalMachine));

  // Unset, "0" and "yes" all leave the machine hive read-only.
  for (const char* value : {static_cast<const char*>(nullptr), "0", "yes"}) {
    ScopedEnv env("JOV_REGISTRY_MACHINE_WRITABLE", value);
    TRegistry reg(HKey::LocalMachine);
    // Opening with create is refused even for a key that exists, while opening it without create
    // works.
    EXPECT_FALSE(reg.OpenKey("Software\\X", true));
    EXPECT_FALSE(reg.OpenKey("Software\\New", true));
    ASSERT_TRUE(reg.OpenKey("Software\\X", false));
    EXPECT_EQ(reg.ReadString("v"), "machine");
    EXPECT_THROW(reg.WriteString("v", "user"), ERegistryException);
    EXPECT_THROW(reg.DeleteValue("v"), ERegistryException);
    EXPECT_THROW(reg.DeleteKey("\\Software\\X"), ERegistryException);
  }
  // None of the refused calls changed the file.
  EXPECT_EQ(test::ReadFile(TRegistry::HiveFilePath(HKey::LocalMachine)), before);
}

TEST_F(RegistryTest, ReadOnlyAccessRefusesWrites) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("K", true));
  }
  // An object made with ReadOnly refuses to create keys and raises on writes.
  TRegistry readOnly(HKey::CurrentUser, TRegistry::ReadOnly);
  EXPECT_FALSE(readOnly.OpenKey("K", true));
  ASSERT_TRUE(readOnly.OpenKey("K", false));
  EXPECT_THROW(readOnly.WriteInteger("v", 1), ERegistryException);

  TRegistry full;
  // OpenKeyReadOnly makes only this opened key read-only; reopening it with OpenKey allows writes
  // again.
  ASSERT_TRUE(full.OpenKeyReadOnly("K"));
  EXPECT_THROW(full.WriteInteger("v", 1), ERegistryException);
  ASSERT_TRUE(full.OpenKey("\\K", false));
  full.WriteInteger("v", 1);
  EXPECT_EQ(full.ReadInteger("v"), 1);
}

TEST_F(RegistryTest, HivesLieInTheConfigFolders) {
  // Only paths are computed here, so a made-up HOME is enough and no file is touched.
  ScopedEnv home("HOME", "/home/someone");
  struct Case {
    const char* configHome;
    const char* configDirs;
    const char* user;
    const char* classes;
    const char* machine;
  };
  // User and classes hives go under XDG_CONFIG_HOME, the machine hive under the first entry of
  // XDG_CONFIG_DIRS; unset variables fall back to HOME/.config and /etc/xdg, and relative entries
  // are skipped, so "relative:/s2" picks /s2.
  const Case cases[] = {
      {"/c", "/s1:/s2", "/c/tessdal-registry/user.reg", "/c/tessdal-registry/classes.reg",
       "/s1/tessdal-registry/machine.reg"},
      {nullptr, nullptr, "/home/someone/.config/tessdal-registry/user.reg",
       "/home/someone/.config/tessdal-registry/classes.reg", "/etc/xdg/tessdal-registry/machine.reg"},
      {"relative", "relative:/s2", "/home/someone/.config/tessdal-registry/user.reg",
       "/home/someone/.config/tessdal-registry/classes.reg", "/s2/tessdal-registry/machine.reg"},
  };
  for (const Case& c : cases) {
    // Both ScopedEnv objects are rebuilt each round, so a null entry unsets the variable and the
    // old values return after each round.
    ScopedEnv a("XDG_CONFIG_HOME", c.configHome);
    ScopedEnv b("XDG_CONFIG_DIRS", c.configDirs);
    EXPECT_EQ(TRegistry::HiveFilePath(HKey::CurrentUser), c.user);
    EXPECT_EQ(TRegistry::HiveFilePath(HKey::ClassesRoot), c.classes);
    EXPECT_EQ(TRegistry::HiveFilePath(HKey::LocalMachine), c.machine);
  }
}

TEST_F(RegistryTest, ClassesHiveIsSeparateAndWritable) {
  TRegistry classes(HKey::ClassesRoot);
  // The classes hive has its own file and, unlike the machine hive, needs no switch to be written.
  ASSERT_TRUE(classes.OpenKey("CLSID\\{1}", true));
  classes.WriteString("", "Class");
  TRegistry user;
  // The user hive does not see the classes hive's keys.
  EXPECT_FALSE(user.KeyExists("CLSID"));
  EXPECT_TRUE(
      test::ReadFile(TRegistry::HiveFilePath(HKey::ClassesRoot)).contains("[HKEY_CLASSES_ROOT\\CLSID\\{1}]"));
}

TEST_F(RegistryTest, ReadsSeeWritesOfOtherProcesses) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Shared", true));
  reg.WriteString("v", "mine");
  EXPECT_EQ(reg.ReadString("v"), "mine");
  // reg stays open while a child writes, and its next read must see the child's values, including
  // a value name it has not seen before.
  for (const char* text : {"theirs", "again"}) {
    const pid_t child = Spawn([text] {
      TRegistry other;
      if (!other.OpenKey("Shared", false)) return false;
      other.WriteString("v", text);
      other.WriteString(QString("new") + text, "1");
      return true;
    });
    ASSERT_EQ(WaitExit(child), 0);
    EXPECT_EQ(reg.ReadString("v"), text);
    EXPECT_TRUE(reg.ValueExists(QString("new") + text));
  }
  // A child deletes the key that reg has open.
  const pid_t child = Spawn([] { return TRegistry().DeleteKey("Shared"); });
  ASSERT_EQ(WaitExit(child), 0);
  EXPECT_FALSE(reg.ValueExists("v"));
  // The open key is gone, so reads find nothing and a write raises instead of creating the key
  // again.
  EXPECT_THROW(reg.WriteString("v", "gone"), ERegistryException);
}

TEST_F(RegistryTest, SimultaneousWritersLoseNothing) {
  const int kWriters = 3;
  const int kValues = 40;
  // Used as a start gate: no byte is ever written, so readers see end-of-file once every write end
  // is closed.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    children.push_back(Spawn([&, w] {
      // Each child must close its copy of the write end, or its own read would never reach
      // end-of-file.
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) return false;  // wait until the parent closes the pipe
      TRegistry reg;
      if (!reg.OpenKey("Race", true)) return false;
      // Each writer adds 40 values with names unique to it, e.g. w2-39 holding 39.
      for (int i = 0; i < kValues; ++i) reg.WriteInteger(QStringLiteral("w%1-%2").arg(w).arg(i), i);
      return true;
    }));
  }
  close(go[0]);
  close(go[1]);  // all writers start at once
  for (pid_t pid : children) EXPECT_EQ(WaitExit(pid), 0);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Race", false));
  // 3 writers times 40 values gives 120 names; fewer would mean one writer's update overwrote
  // another's.
  EXPECT_EQ(reg.GetValueNames().size(), kWriters * kValues);
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValues; ++i) EXPECT_EQ(reg.ReadInteger(QStringLiteral("w%1-%2").arg(w).arg(i)), i);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyHive) {
  TRegistry reg;
  // Queries on a missing file behave as an empty hive and leave no file behind.
  EXPECT_FALSE(reg.KeyExists("Software"));
  EXPECT_FALSE(reg.OpenKey("Software", false));
  EXPECT_FALSE(reg.ValueExists("x"));
  EXPECT_TRUE(reg.GetKeyNames().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(UserHive()));
}

}  // namespace
}  // namespace jov
