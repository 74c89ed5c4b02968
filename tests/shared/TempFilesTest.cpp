/*
 * Tests the temp-folder helpers: where the default folder lies, how a configured folder is created
 * and made private, what happens when it cannot be used, and how unique temp files and folders are
 * made inside a folder. Each fixture test installs a message hook that records every framework
 * message, so a test can assert that a fallback reported exactly one error or that a normal run
 * reported none. ScopedTempFolderSetting installs a callback that receives the default folder and
 * returns the folder to use. ScopedEnvironment puts environment variables back when it goes out of
 * scope, so no test leaks settings into the next.
 */
#include "shared/framework/TempFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "shared/framework/FrameworkMessages.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// One recorded framework message, kept so a test can check its kind, number and text after the
// call that raised it has returned.
struct Shown {
  FrameworkMessageKind kind;
  int number;
  QString text;
};

// Masks with 07777 so only permission bits remain and a private folder compares equal to 0700. A
// failing stat is reported as a test failure, and the zero-initialised struct then yields 0.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_mode & 07777;
}

// Owner uid from stat; if stat fails the test fails and the zero-initialised struct gives uid 0.
uid_t OwnerOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_uid;
}

// The hook lives as long as the fixture, so every message raised anywhere during a test ends up in
// shown_, in arrival order.
class TempFolderTest : public ::testing::Test {
 protected:
  ScopedFrameworkMessageHook hook_{[this](FrameworkMessageKind kind, int number, const QString& text) {
    shown_.push_back({kind, number, text});
  }};
  std::vector<Shown> shown_;
};

// The folder below the home of the test's own user.
QString DefaultFolder() { return qEnvironmentVariable("JOV_TEST_HOME") + "/.cache/tessdal-lexfors/temp"; }

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  // Saves the current value before overwriting it; the new value is encoded with the file-name
  // encoding, the same way paths are handed to the system elsewhere in these tests.
  ScopedEnvironment(const char* name, const QString& value) : name_(name), old_(qgetenv(name)) {
    qputenv(name, QFile::encodeName(value));
  }
  // Puts the saved value back, so several objects in one scope restore in reverse order of
  // declaration.
  ~ScopedEnvironment() { qputenv(name_, old_); }
  // Copying is deleted so that exactly one object restores each saved value.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  QByteArray old_;
};

// Every variable that commonly steers cache, runtime or temp locations points elsewhere, yet both
// forms of the default path must stay below JOV_TEST_HOME; passing true asks for a trailing
// separator.
TEST_F(TempFolderTest, DefaultFolderComesFromTheUsersHomeNotFromTheEnvironment) {
  const QString other = test::MakeTempFolder("otherenv");
  const ScopedEnvironment runtime("XDG_RUNTIME_DIR", other + "/runtime");
  const ScopedEnvironment tmpdir("TMPDIR", other + "/tmp");
  const ScopedEnvironment home("HOME", other + "/home");
  const ScopedEnvironment cache("XDG_CACHE_HOME", other + "/cache");
  EXPECT_EQ(GetDefaultTempPath(false), DefaultFolder());
  EXPECT_EQ(GetDefaultTempPath(true), DefaultFolder() + "/");
}

// A setting that returns the default unchanged: the folder is created on first use with mode 0700,
// is owned by the effective user, a second call returns the same path, and no message is shown.
TEST_F(TempFolderTest, WithoutSettingTheDefaultIsCreatedPrivate) {
  ScopedTempFolderSetting setting([](const QString& defaultFolder) { return defaultFolder; });
  const QString folder = GetTempFilePath();
  EXPECT_EQ(folder, DefaultFolder() + "/");
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(OwnerOf(folder), ::geteuid());
  EXPECT_EQ(GetTempFilePath(), folder);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(TempFolderTest, ConfiguredFolderIsCreatedWithParentsAndMadePrivate) {
  const QString base = test::MakeTempFolder("conf");
  const QString existing = base + "/existing";
  // The folder starts at 0755 so the case below shows that an existing folder is tightened to
  // 0700, not merely accepted as found.
  QDir().mkpath(existing);
  ::chmod(QFile::encodeName(existing).constData(), 0755);
  // Missing parents are created, blank text falls back to the default, repeated separators and dot
  // segments collapse, and a relative path resolves against the test home; each result ends in a
  // separator.
  struct Case {
    QString configured;
    QString expected;
  } cases[] = {
      {base + "/a/b/c", base + "/a/b/c/"},
      {existing + "/", existing + "/"},
      {"   ", DefaultFolder() + "/"},
      // Spelled another way, the same folder: both programs must agree on it.
      {base + "//a/./b//c/", base + "/a/b/c/"},
      {"relative/temp", qEnvironmentVariable("JOV_TEST_HOME") + "/relative/temp/"},
  };
  for (const Case& c : cases) {
    // The setting is rebuilt for each case and undone when the iteration ends, so no case sees the
    // folder chosen by the one before.
    ScopedTempFolderSetting setting([&](const QString&) { return c.configured; });
    EXPECT_EQ(GetTempFilePath(), c.expected) << c.configured.toStdString();
    EXPECT_EQ(ModeOf(c.expected), 0700u);
  }
  EXPECT_TRUE(shown_.empty());
}

// A regular file stands where a parent folder should be, so creation fails and the default is
// returned; asking twice still shows error 1715 only once, with the trailing-separator form of the
// refused path in its text.
TEST_F(TempFolderTest, UncreatableFolderFallsBackWithOneMessage) {
  const QString blocker = test::WriteFile(test::MakeTempFolder("block") + "/file", "x");
  const QString fallback = DefaultFolder() + "/";
  ScopedTempFolderSetting setting([&](const QString&) { return blocker + "/temp"; });
  EXPECT_EQ(GetTempFilePath(), fallback);
  EXPECT_EQ(GetTempFilePath(), fallback);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].number, 1715);
  EXPECT_EQ(shown_[0].kind, FrameworkMessageKind::Error);
  EXPECT_EQ(
      shown_[0].text,
      QStringLiteral("Cannot create temp path \"%1/temp/\". Using \"%2\" instead.").arg(blocker, fallback));
}

// Changing ownership needs effective uid 0, so other users skip. A folder owned by uid 65534 is
// refused with the same message, and its mode is left as it was rather than tightened.
TEST_F(TempFolderTest, FolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
  const QString foreign = test::MakeTempFolder("foreign");
  ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
  const mode_t before = ModeOf(foreign);
  ScopedTempFolderSetting setting([&](const QString&) { return foreign; });
  EXPECT_EQ(GetTempFilePath(), DefaultFolder() + "/");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].number, 1715);
  EXPECT_EQ(ModeOf(foreign), before);
}

// A default folder is not replaced by a fallback: if it is a symbolic link, or, as root, a real
// folder owned by another user, GetTempFilePath throws ETempFolderError.
TEST_F(TempFolderTest, DefaultFolderThatIsALinkOrForeignRaises) {
  // Another home, so that the test's own default folder stays as it is.
  const QString home = test::MakeTempFolder("linkhome");
  // A separate home, so the link replaces only this home's default folder.
  const ScopedEnvironment useHome("JOV_TEST_HOME", home);
  const QString folder = DefaultFolder();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
  const QString elsewhere = test::MakeTempFolder("elsewhere");
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(folder).constData()), 0);
  ScopedTempFolderSetting setting([](const QString& defaultFolder) { return defaultFolder; });
  EXPECT_THROW(GetTempFilePath(), ETempFolderError);
  // The ownership half needs root; other users stop after the link case.
  if (::geteuid() != 0) return;
  ASSERT_EQ(::unlink(QFile::encodeName(folder).constData()), 0);
  ASSERT_TRUE(QDir().mkdir(folder));
  ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
  EXPECT_THROW(GetTempFilePath(), ETempFolderError);
}

// 200 names in a folder that already holds a file: each is a new empty file with mode 0600, all
// 200 differ, and the existing file keeps its content.
TEST(CreateTempFileName, NamesAreCreatedExclusivelyAndUnique) {
  const QString folder = test::MakeTempFolder("names");
  test::WriteFile(folder + "/existing.tmp", "keep me");
  QSet<QString> names;
  for (int i = 0; i < 200; ++i) {
    const QString name = CreateTempFileNameIn(folder, true);
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(name.startsWith(folder + "/"));
    EXPECT_EQ(QFileInfo(name).size(), 0);
    EXPECT_EQ(ModeOf(name), 0600u);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 200);
  EXPECT_EQ(test::ReadFile(folder + "/existing.tmp"), "keep me");
}

// With keep false a name is returned but no file stays behind; a folder given with a trailing
// separator does not produce a double slash, and a missing or empty folder yields an empty string.
TEST(CreateTempFileName, KeepOrNotAndMissingFolder) {
  const QString folder = test::MakeTempFolder("keep");
  const QString dropped = CreateTempFileNameIn(folder + "/", false);
  EXPECT_FALSE(dropped.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(dropped));
  EXPECT_FALSE(dropped.contains("//"));
  EXPECT_EQ(CreateTempFileNameIn(folder + "/missing", true), QString());
  EXPECT_EQ(CreateTempFileNameIn(QString(), true), QString());

  ScopedTempFolderSetting setting([&](const QString&) { return folder; });
  const QString kept = CreateTempFileName(true);
  // CreateTempFileName places its file directly in the configured temp folder.
  EXPECT_EQ(QFileInfo(kept).absolutePath(), folder);
  EXPECT_TRUE(QFileInfo::exists(kept));
}

// Each call creates a new 0700 folder and returns it with a trailing separator, whether or not the
// parent was given with one; a missing parent yields an empty string instead of being created.
TEST(CreateTempFolder, NewPrivateFolders) {
  const QString folder = test::MakeTempFolder("dirs");
  const QString a = CreateTempFolderIn(folder);
  const QString b = CreateTempFolderIn(folder + "/");
  ASSERT_FALSE(a.isEmpty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.endsWith(u'/'));
  EXPECT_TRUE(QFileInfo(a).isDir());
  EXPECT_EQ(ModeOf(a), 0700u);
  EXPECT_EQ(CreateTempFolderIn(folder + "/missing/"), QString());

  ScopedTempFolderSetting setting([&](const QString&) { return folder; });
  EXPECT_TRUE(CreateTempFolder().startsWith(folder + "/"));
}

}  // namespace
}  // namespace jov
