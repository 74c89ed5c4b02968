/*
 * Tests ReplacementFile, which writes new bytes to a file beside the target and renames it over
 * the target only on Commit, so the target shows the old or the new content whole. The tests check
 * the mode the result gets, a file the writer put in place by rename, and uncommitted and failed
 * commits. They also check creation errors, targets reached through symbolic links, and the
 * removal of leftovers from processes that are gone. TempFileGuard removes a file at the end of
 * its scope unless released.
 */
#include "platform/files/ReplacementFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Exception.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// Masks with 07777, not 0777, so a stray setuid, setgid or sticky bit also fails the comparison; a
// failed stat returns 0.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_mode & 07777;
}

// Hidden entries are included because leftover names such as .jov-…partial start with a dot;
// sorting by name keeps comparisons stable.
QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(ReplacementFileTest, CommitPutsTheNewBytesInPlaceAndKeepsTheTargetsMode) {
  const QString folder = test::MakeTempFolder();
  const QString target = test::WriteFile(folder + "/data.xml", "old");
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);

  // Constructing the object already makes the new file, so its mode can be checked before the
  // commit.
  ReplacementFile out(target);
  // Writes append, giving "new bytes".
  out.Write(QByteArray("new "));
  out.Write(QByteArray("bytes"));
  EXPECT_EQ(test::ReadFile(target), "old");  // nothing shows before the commit
  // The new file is private to its owner until the commit.
  EXPECT_EQ(ModeOf(out.FileName()), 0600u);
  out.Commit();

  EXPECT_TRUE(out.IsCommitted());
  EXPECT_EQ(test::ReadFile(target), "new bytes");
  // The target's earlier mode is carried over to the new content.
  EXPECT_EQ(ModeOf(target), 0640u);
  // After the rename only the target is left; the new file no longer exists under its own name.
  EXPECT_EQ(FolderEntries(folder), QStringList{"data.xml"});
}

TEST(ReplacementFileTest, NewTargetTakesTheCreatedFileModeOrTheOneSet) {
  const QString folder = test::MakeTempFolder();
  // With umask 022 a created file's 0666 becomes 0644, which SetMode replaces with 0600; the old
  // mask is restored after the block.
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
  // After the rename, FileName still names the path, which now holds the writer's file, and Commit
  // moves whatever is there.
  ASSERT_EQ(::rename(QFile::encodeName(own).constData(), QFile::encodeName(out.FileName()).constData()), 0);
  out.Commit();
  EXPECT_EQ(test::ReadFile(target), "written by name");
  EXPECT_EQ(FolderEntries(folder), QStringList{"archive.zip"});
}

TEST(ReplacementFileTest, UncommittedOrFailedReplacementLeavesTheTargetWholeAndNoNewFile) {
  const QString folder = test::MakeTempFolder();
  const QString target = test::WriteFile(folder + "/keep.txt", "old");
  {
    // Ending the scope without Commit removes the new file.
    ReplacementFile dropped(target);
    dropped.Write(QByteArray("never seen"));
  }
  {
    ReplacementFile refused(target);
    refused.Write(QByteArray("never seen"));
    try {
      // With Fail, an existing target makes the commit raise with the system's EEXIST text.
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
  // Only files are listed, so the busy folder is left out, and the list shows that none of the
  // three objects left a file.
  EXPECT_EQ(FolderEntries(folder), QStringList{"keep.txt"});
}

TEST(ReplacementFileTest, MissingFolderRaisesTheSystemsText) {
  const QString folder = test::MakeTempFolder();
  try {
    // The new file is made in the constructor, so a missing folder raises there with the ENOENT
    // text.
    ReplacementFile out(folder + "/missing/file");
    FAIL() << "a file was created in a missing folder";
  } catch (const EOSError& e) {
    EXPECT_TRUE(e.Message().contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << e.what();
  }
}

TEST(ReplacementFileTest, ATargetThatIsALinkKeepsTheLinkAndTheFileItNamesIsReplaced) {
  const QString folder = test::MakeTempFolder();
  const QString real = test::WriteFile(folder + "/data/real.wfd", "old");
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
  ASSERT_TRUE(QDir().mkpath(folder + "/links"));
  // An absolute link to a relative one to the file.
  ASSERT_TRUE(QFile::link("../data/real.wfd", folder + "/links/relative.wfd"));
  ASSERT_TRUE(QFile::link(folder + "/links/relative.wfd", folder + "/project.wfd"));
  ReplacementFile out(folder + "/project.wfd");
  // Both links are followed to the real file, the relative one resolved against the folder it lies
  // in.
  EXPECT_EQ(out.RealTarget(), real);
  out.Write(QByteArray("new"));
  out.Commit();
  EXPECT_TRUE(QFileInfo(folder + "/project.wfd").isSymLink());
  EXPECT_TRUE(QFileInfo(folder + "/links/relative.wfd").isSymLink());
  EXPECT_EQ(test::ReadFile(real), "new");
  EXPECT_EQ(ModeOf(real), 0640u);
  // The new file was made beside the real file and is gone after the commit.
  EXPECT_EQ(FolderEntries(folder + "/data"), QStringList{"real.wfd"});
}

TEST(ReplacementFileTest, LeftoversOfProcessesThatAreGoneAreRemovedAtTheNextReplacement) {
  const QString folder = test::MakeTempFolder();
  const QString target = test::WriteFile(folder + "/data.xml", "old");
  // A process that made its new file and was gone before it committed.
  const pid_t child = fork();
  if (child == 0) {
    ReplacementFile left(target);
    left.Write(QByteArray("half"));
    _exit(0);  // no destructors: as if killed
  }
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const QStringList afterKill = FolderEntries(folder);
  // The target and the child's leftover.
  ASSERT_EQ(afterKill.size(), 2) << afterKill.join(", ").toStdString();
  // Files of a running process and files that only look alike stay.
  const QString running = QStringLiteral(".jov-%1-AbC123.partial").arg(::getppid());
  // The rest differ in prefix, carry a non-numeric pid or end in a further suffix, so none looks
  // like a leftover.
  const QStringList others = {running, "~AbC123.tmp", ".jov-x-AbC123.partial", ".jov-12-AbC123.partial.bak"};
  for (const QString& name : others) test::WriteFile(folder + "/" + name, "other");

  // This replacement removes the dead child's leftover and nothing else.
  ReplacementFile out(target);
  out.Write(QByteArray("new"));
  out.Commit();
  QStringList expected = others + QStringList{"data.xml"};
  expected.sort();
  EXPECT_EQ(FolderEntries(folder), expected);
  EXPECT_EQ(test::ReadFile(target), "new");
}

TEST(TempFileGuardTest, RemovesTheFileUnlessReleased) {
  const QString folder = test::MakeTempFolder();
  const QString dropped = test::WriteFile(folder + "/dropped", "x");
  const QString kept = test::WriteFile(folder + "/kept", "x");
  {
    const TempFileGuard removeDropped(dropped);
    TempFileGuard removeKept(kept);
    // Release returns the path and disarms the guard, so only dropped is removed at the end of the
    // scope.
    EXPECT_EQ(removeKept.Release(), kept);
  }
  EXPECT_FALSE(QFile::exists(dropped));
  EXPECT_TRUE(QFile::exists(kept));
}

}  // namespace
}  // namespace jov
