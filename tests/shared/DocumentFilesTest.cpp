/*
 * Checks the numbered ~TempDirN copy folders: CreateTempCopyFolder makes them, MarkTempCopyFolder
 * records the calling process, and RemoveLeftoverTempCopyFolders deletes only the folders whose
 * marking processes have all ended. Ended processes are made with fork and _exit, so no cleanup
 * runs in them. The last test hands a copy to a TExternalDocumentManager through a snapshot and
 * checks that the copy survives cleanup after its sender ended.
 */
#include "shared/documents/DocumentFiles.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "platform/files/LeftoverFiles.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/TempFiles.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// Runs Work in a child process that ends without cleaning up, as a killed program does; its pid
// names no running process afterwards.
void RunInEndedProcess(const std::function<void()>& work) {
  // The child leaves through _exit, which skips destructors and exit handlers, so nothing it made
  // is cleaned up.
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = -1;
  // Reaping the child frees its pid before the caller looks at the marks; a nonzero exit, such as
  // _exit(1) from work, fails the test.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TempCopyFolderTest, AKilledProgramsCopiesGoAndALiveOnesStay) {
  const QString temp = test::MakeTempFolder("temp");
  // The child's folder gets number 1, the first free one.
  RunInEndedProcess([&] { test::WriteFile(CreateTempCopyFolder(temp) + "/report.txt", "killed"); });
  const QString ended = temp + "/~TempDir1";
  ASSERT_TRUE(QFileInfo::exists(ended + "/report.txt"));
  const QString live = CreateTempCopyFolder(temp);
  ASSERT_EQ(live, temp + "/~TempDir2");
  test::WriteFile(live + "/report.txt", "live");

  RemoveLeftoverTempCopyFolders(temp, FolderEntryNames(temp));
  EXPECT_FALSE(QFileInfo::exists(ended));
  EXPECT_EQ(test::ReadFile(live + "/report.txt"), "live");
  // With ~TempDir1 gone, 1 is again the lowest free number.
  EXPECT_EQ(CreateTempCopyFolder(temp), ended) << "the number is free again";
}

TEST(TempCopyFolderTest, OnlyFoldersOfOursWhoseMarkingProcessesAllEndedAreRemoved) {
  const QString temp = test::MakeTempFolder("temp");
  const QString elsewhere = test::MakeTempFolder("elsewhere");
  enum Kind { Folder, File, Link, OtherUsersFolder };
  // endedMark marks the entry from an ended child and liveMark from this process; ~TempDir08,
  // ~TempDirA and TempDir9 stay although only an ended process marked them, as their names are not
  // ~TempDir followed by a plain number.
  const struct {
    const char* name;
    Kind kind;
    bool endedMark;
    bool liveMark;
    bool removed;
  } cases[] = {
      {"~TempDir1", Folder, true, false, true},
      {"~TempDir2", Folder, true, true, false},  // taken over by a process that still runs
      {"~TempDir3", Folder, false, true, false},
      {"~TempDir4", Folder, false, false, false},  // an older version's, or one being made
      {"~TempDir5", File, false, false, false},
      {"~TempDir6", Link, true, false, false},
      {"~TempDir7", OtherUsersFolder, true, false, false},
      {"~TempDir08", Folder, true, false, false},
      {"~TempDirA", Folder, true, false, false},
      {"TempDir9", Folder, true, false, false},
  };
  // Only root can give a folder to another user.
  auto applies = [](Kind kind) { return kind != OtherUsersFolder || ::geteuid() == 0; };
  for (const auto& c : cases) {
    if (!applies(c.kind)) continue;
    const QString path = temp + "/" + c.name;
    if (c.kind == File) {
      test::WriteFile(path, "a file");
    } else if (c.kind == Link) {
      test::WriteFile(elsewhere + "/report.txt", "elsewhere");
      ASSERT_TRUE(QFile::link(elsewhere, path));
    } else {
      test::WriteFile(path + "/report.txt", "a copy");
    }
  }
  // These marks name a process that has ended; ~TempDir2 is marked again below by this live
  // process, which keeps it.
  RunInEndedProcess([&] {
    for (const auto& c : cases)
      if (c.endedMark && applies(c.kind)) MarkTempCopyFolder(temp + "/" + c.name);
  });
  for (const auto& c : cases) {
    const QString path = temp + "/" + c.name;
    if (c.liveMark) MarkTempCopyFolder(path);
    if (c.kind == OtherUsersFolder && applies(c.kind)) {
      // Files, hidden ones included, and then the folder itself are given uid and gid 65534;
      // lchown changes a link itself and never its target.
      for (const QString& file : QDir(path).entryList(QDir::Files | QDir::Hidden))
        ASSERT_EQ(::lchown(QFile::encodeName(path + "/" + file).constData(), 65534, 65534), 0);
      ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
  }

  RemoveLeftoverTempCopyFolders(temp, FolderEntryNames(temp));
  for (const auto& c : cases) {
    if (!applies(c.kind)) continue;
    SCOPED_TRACE(c.name);
    // exists follows links, so isSymLink is needed to see a link entry that stayed.
    EXPECT_EQ(QFileInfo(temp + "/" + c.name).exists() || QFileInfo(temp + "/" + c.name).isSymLink(),
              !c.removed);
  }
  EXPECT_EQ(test::ReadFile(elsewhere + "/report.txt"), "elsewhere") << "a link is never followed";
}

TEST(TempCopyFolderTest, ACopyTakenOverThroughASnapshotOutlivesItsEndedSender) {
  // GetTempFilePath puts the sender and the receiver in the same temp folder, which is the one the
  // snapshot names.
  const QString temp = GetTempFilePath();
  const QString told = test::MakeTempFolder("told") + "/copy";
  // The sender made the copy in the same temp folder and was killed after handing it over.
  RunInEndedProcess([&] {
    const QString sent = test::WriteFile(CreateTempCopyFolder(temp) + "/report.txt", "sent");
    // The child passes the copy's path on through a file and exits with 1 if either write fails,
    // which fails RunInEndedProcess.
    if (sent.isEmpty() || test::WriteFile(told, sent.toUtf8()).isEmpty()) ::_exit(1);
  });
  const QString copy = QString::fromUtf8(test::ReadFile(told));
  ASSERT_TRUE(IsTempCopyPath(temp, copy)) << copy.toStdString();

  TXMLED_SnapshotType snapshot = NewED_Snapshot();
  snapshot.Set_TempPath(temp);
  TXMLItemType item = snapshot.Get_Child_list().Add();
  XmlElement(item.Element()).AddChild("originalfilename", "report.txt");
  item.Set_tempfile(copy);
  TExternalDocumentManager receiver(/*keepFiles=*/false);
  // The receiver takes over the copy at its existing path; that hold, not the ended sender's mark,
  // has to keep the folder through the cleanup below.
  receiver.LoadFromSnapshot(snapshot);
  ASSERT_EQ(receiver.GetCount(), 1);
  ASSERT_EQ(receiver.GetDocument(0)->TempFileName(), copy);

  RemoveLeftoverTempCopyFolders(temp, FolderEntryNames(temp));
  EXPECT_EQ(test::ReadFile(copy), "sent");
}

}  // namespace
}  // namespace jov
