#include "platform/files/ReplacementFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "platform/Exception.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

mode_t ModeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_mode & 07777;
}

QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(ReplacementFileTest, CommitPutsTheNewBytesInPlaceAndKeepsTheTargetsMode) {
  const QString folder = test::MakeTempFolder();
  const QString target = test::WriteFile(folder + "/data.xml", "old");
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);

  ReplacementFile out(target);
  out.Write(QByteArray("new "));
  out.Write(QByteArray("bytes"));
  EXPECT_EQ(test::ReadFile(target), "old");  // nothing shows before the commit
  EXPECT_EQ(ModeOf(out.FileName()), 0600u);
  out.Commit();

  EXPECT_TRUE(out.IsCommitted());
  EXPECT_EQ(test::ReadFile(target), "new bytes");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(FolderEntries(folder), QStringList{"data.xml"});
}

TEST(ReplacementFileTest, NewTargetTakesTheCreatedFileModeOrTheOneSet) {
  const QString folder = test::MakeTempFolder();
  const mode_t mask = ::umask(022);
  {
    ReplacementFile plain(folder + "/plain");
    plain.Commit();
    ReplacementFile hive(folder + "/hive");
    hive.SetMode(0600);
    hive.Commit();
  }
  ::umask(mask);
  EXPECT_EQ(ModeOf(folder + "/plain"), 0644u);
  EXPECT_EQ(ModeOf(folder + "/hive"), 0600u);
}

// A library that writes the file by name may rename its own file over it, as libzip does.
TEST(ReplacementFileTest, FileReplacedByItsWriterIsWhatIsCommitted) {
  const QString folder = test::MakeTempFolder();
  const QString target = test::WriteFile(folder + "/archive.zip", "old");
  ReplacementFile out(target);
  const QString own = test::WriteFile(folder + "/writer-own", "written by name");
  ASSERT_EQ(::rename(QFile::encodeName(own).constData(), QFile::encodeName(out.FileName()).constData()), 0);
  out.Commit();
  EXPECT_EQ(test::ReadFile(target), "written by name");
  EXPECT_EQ(FolderEntries(folder), QStringList{"archive.zip"});
}

TEST(ReplacementFileTest, UncommittedOrFailedReplacementLeavesTheTargetWholeAndNoNewFile) {
  const QString folder = test::MakeTempFolder();
  const QString target = test::WriteFile(folder + "/keep.txt", "old");
  {
    ReplacementFile dropped(target);
    dropped.Write(QByteArray("never seen"));
  }
  {
    ReplacementFile refused(target);
    refused.Write(QByteArray("never seen"));
    try {
      refused.Commit(ReplacementFile::IfTargetExists::Fail);
      FAIL() << "an existing target was replaced";
    } catch (const EOSError& e) {
      EXPECT_TRUE(e.Message().contains(QString::fromLocal8Bit(std::strerror(EEXIST)))) << e.what();
    }
    EXPECT_FALSE(refused.IsCommitted());
  }
  // A folder in the target's place refuses the rename.
  ASSERT_TRUE(QDir().mkpath(folder + "/busy/inner"));
  {
    ReplacementFile blocked(folder + "/busy");
    EXPECT_THROW(blocked.Commit(), EOSError);
  }
  EXPECT_EQ(test::ReadFile(target), "old");
  EXPECT_EQ(FolderEntries(folder), QStringList{"keep.txt"});
}

TEST(ReplacementFileTest, MissingFolderRaisesTheSystemsText) {
  const QString folder = test::MakeTempFolder();
  try {
    ReplacementFile out(folder + "/missing/file");
    FAIL() << "a file was created in a missing folder";
  } catch (const EOSError& e) {
    EXPECT_TRUE(e.Message().contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << e.what();
  }
}

TEST(TempFileGuardTest, RemovesTheFileUnlessReleased) {
  const QString folder = test::MakeTempFolder();
  const QString dropped = test::WriteFile(folder + "/dropped", "x");
  const QString kept = test::WriteFile(folder + "/kept", "x");
  {
    const TempFileGuard removeDropped(dropped);
    TempFileGuard removeKept(kept);
    EXPECT_EQ(removeKept.Release(), kept);
  }
  EXPECT_FALSE(QFile::exists(dropped));
  EXPECT_TRUE(QFile::exists(kept));
}

}  // namespace
}  // namespace jov
