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

struct Shown {
  FrameworkMessageKind kind;
  int number;
  QString text;
};

mode_t ModeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_mode & 07777;
}

uid_t OwnerOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_uid;
}

class TempFolderTest : public ::testing::Test {
 protected:
  ScopedFrameworkMessageHook hook_{[this](FrameworkMessageKind kind, int number, const QString& text) {
    shown_.push_back({kind, number, text});
  }};
  std::vector<Shown> shown_;
};

TEST_F(TempFolderTest, DefaultFolderComesFromTheUserNotFromTmpdir) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString byUid = QStringLiteral("/tmp/jov-%1").arg(::geteuid());
  const QString open = test::MakeTempFolder("openrt");
  ::chmod(QFile::encodeName(open).constData(), 0755);
  struct Case {
    QString runtimeDir;
    QString expected;
  } cases[] = {
      {runtime, runtime + "/jov"},
      {open, byUid},  // readable by others: not a private runtime folder
      {"", byUid},
      {"relative/run", byUid},
      {runtime + "/missing", byUid},
  };
  for (const Case& c : cases) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtimeDir));
    EXPECT_EQ(GetDefaultTempPath(false), c.expected) << c.runtimeDir.toStdString();
    EXPECT_EQ(GetDefaultTempPath(true), c.expected + "/");
    EXPECT_FALSE(GetDefaultTempPath(false).startsWith(qEnvironmentVariable("TMPDIR")));
  }
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

TEST_F(TempFolderTest, WithoutSettingTheDefaultIsCreatedPrivate) {
  ScopedTempFolderSetting setting([](const QString& defaultFolder) { return defaultFolder; });
  const QString folder = GetTempFilePath();
  EXPECT_EQ(folder, qEnvironmentVariable("XDG_RUNTIME_DIR") + "/jov/");
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(OwnerOf(folder), ::geteuid());
  EXPECT_EQ(GetTempFilePath(), folder);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(TempFolderTest, ConfiguredFolderIsCreatedWithParentsAndMadePrivate) {
  const QString base = test::MakeTempFolder("conf");
  const QString existing = base + "/existing";
  QDir().mkpath(existing);
  ::chmod(QFile::encodeName(existing).constData(), 0755);
  struct Case {
    QString configured;
    QString expected;
  } cases[] = {
      {base + "/a/b/c", base + "/a/b/c/"},
      {existing + "/", existing + "/"},
      {"   ", qEnvironmentVariable("XDG_RUNTIME_DIR") + "/jov/"},
  };
  for (const Case& c : cases) {
    ScopedTempFolderSetting setting([&](const QString&) { return c.configured; });
    EXPECT_EQ(GetTempFilePath(), c.expected) << c.configured.toStdString();
    EXPECT_EQ(ModeOf(c.expected), 0700u);
  }
  EXPECT_TRUE(shown_.empty());
}

TEST_F(TempFolderTest, UncreatableFolderFallsBackWithOneMessage) {
  const QString blocker = test::WriteFile(test::MakeTempFolder("block") + "/file", "x");
  const QString fallback = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/jov/";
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

TEST_F(TempFolderTest, FolderOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
  const QString foreign = test::MakeTempFolder("foreign");
  ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
  const mode_t before = ModeOf(foreign);
  ScopedTempFolderSetting setting([&](const QString&) { return foreign; });
  EXPECT_EQ(GetTempFilePath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + "/jov/");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].number, 1715);
  EXPECT_EQ(ModeOf(foreign), before);
}

TEST_F(TempFolderTest, DefaultFolderThatIsALinkOrForeignRaises) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString elsewhere = test::MakeTempFolder("elsewhere");
  ASSERT_EQ(
      ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(runtime + "/jov").constData()),
      0);
  ScopedTempFolderSetting setting([](const QString& defaultFolder) { return defaultFolder; });
  EXPECT_THROW(GetTempFilePath(), ETempFolderError);
  if (::geteuid() != 0) return;
  ASSERT_EQ(::unlink(QFile::encodeName(runtime + "/jov").constData()), 0);
  ASSERT_TRUE(QDir().mkdir(runtime + "/jov"));
  ASSERT_EQ(::chown(QFile::encodeName(runtime + "/jov").constData(), 65534, 65534), 0);
  EXPECT_THROW(GetTempFilePath(), ETempFolderError);
}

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
  EXPECT_EQ(QFileInfo(kept).absolutePath(), folder);
  EXPECT_TRUE(QFileInfo::exists(kept));
}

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
