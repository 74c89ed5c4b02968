/*
 * Tests TFileListFrame, which lists the storage files in a folder that match a mask, optionally
 * including subfolders. Each row shows the file's description from its metadata, its name and its
 * folder, and optionally a state image for locked or unreadable files. Tests set path, mask and
 * subfolder flag and call Refresh, which scans the disk and fills the model behind ListView; rows
 * are then read through the model or File(i). Further tests cover header sorting, extra metadata
 * columns, an exception inside a scan, cancelling, calling Refresh again during a scan, and
 * deleting the frame during one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <memory>

#include "desktop/filelist/FileListFrame.h"
#include "platform/Exception.h"
#include "shared/storage/JOVCrypt.h"
#include "shared/storage/JOVZipFile.h"
#include "shared/storage/LockedFiles.h"
#include "tests/support/StorageFiles.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::MakeStorageFile;

// Reads one column's display text for every row in the model's current order, so sorted order can
// be compared.
QStringList Column(const TFileListFrame& frame, int column) {
  QStringList texts;
  const QAbstractItemModel* rows = frame.ListView->model();
  for (int i = 0; i < rows->rowCount(); ++i) texts << rows->index(i, column).data().toString();
  return texts;
}

// setFileTime works only on an open file, hence the read-write open.
void SetDate(const QString& path, const QDateTime& when) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

class FileListFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = test::MakeTempFolder("files"); }
  // Sets all three criteria and refreshes, so each call replaces the previous list.
  TFileListFrame& List(const QString& mask, bool subDirs = false) {
    frame.SetPath(folder);
    frame.SetMask(mask);
    frame.SetSubDirs(subDirs);
    frame.Refresh();
    return frame;
  }
  QString folder;
  TFileListFrame frame;
};

// A dialog owns its frame and listens to it; Qt destroys the frame only after the dialog's own
// part is gone, so a signal from the frame's destructor would call into a destroyed dialog.
TEST_F(FileListFrameTest, AFrameBeingDestroyedTellsNoListenerOfItsLastSelection) {
  MakeStorageFile(folder + "/a.wfd", "A");
  // The frame is held in a unique pointer so it is destroyed at a chosen point while the listener
  // still exists. reset must emit no SelectionChanged even though a row was selected.
  auto doomed = std::make_unique<TFileListFrame>();
  doomed->SetPath(folder);
  doomed->SetMask("*.wfd");
  doomed->Refresh();
  ASSERT_TRUE(doomed->HasSelection());
  int told = 0;
  QObject listener;
  QObject::connect(doomed.get(), &TFileListFrame::SelectionChanged, &listener, [&] { ++told; });
  doomed.reset();
  EXPECT_EQ(told, 0);
}

TEST_F(FileListFrameTest, MasksListEachStorageFileOnceAndSkipTheRest) {
  MakeStorageFile(folder + "/556036 Hansson AB.wfd", "Hansson 2024");
  MakeStorageFile(folder + "/556036 Hansson AB 2023.wfd", "Hansson 2023");
  MakeStorageFile(folder + "/other.wft", "A template");
  test::WriteFile(folder + "/notes.wfd", "plain text, no archive");
  test::WriteFile(folder + "/.hidden.wfd", "");
  MakeStorageFile(folder + "/sub/deeper.wfd", "Deeper");

  // The two patterns are separated by a semicolon, and each Hansson file appears once. The other
  // extension, the non-archive notes.wfd and the hidden file are left out.
  List("556036*.wfd;*.WFD");
  EXPECT_EQ(Column(frame, 0), QStringList({"Hansson 2023", "Hansson 2024"}));
  EXPECT_EQ(Column(frame, 1), QStringList({"556036 Hansson AB 2023.wfd", "556036 Hansson AB.wfd"}));
  EXPECT_EQ(Column(frame, 2), QStringList({folder, folder}));
  EXPECT_EQ(frame.SelectedFileName(), folder + "/556036 Hansson AB 2023.wfd") << "the first row is selected";

  // With subfolders, Deeper is included and its folder column names the subfolder.
  List("*.wfd", true);
  EXPECT_EQ(Column(frame, 0), QStringList({"Deeper", "Hansson 2023", "Hansson 2024"}));
  EXPECT_EQ(Column(frame, 2).value(0), folder + "/sub");

  // A missing folder gives an empty list with no selection and an empty selected name, not an
  // error.
  frame.SetPath(folder + "/missing");
  frame.Refresh();
  EXPECT_EQ(frame.Count(), 0);
  EXPECT_FALSE(frame.HasSelection());
  EXPECT_EQ(frame.SelectedFileName(), "");
}

// Four files: a free one, one locked with LockStorageFile, one read-only by permission, and one
// held by a zip opened without sharing. The lock is removed only after listing, so the list shows
// the state at scan time. The held file sorts first, with no metadata, " - Open - " and image 3.
// The others show their descriptions and image 2, and both locked and read-only count as Locked.
TEST_F(FileListFrameTest, LockedAndUnopenableFilesShowTheirState) {
  const QString free = MakeStorageFile(folder + "/a.wfd", "Free");
  const QString locked = MakeStorageFile(folder + "/b.wfd", "Locked");
  const QString readOnly = MakeStorageFile(folder + "/c.wfd", "Read only");
  const QString held = MakeStorageFile(folder + "/d.wfd", "Held");
  LockStorageFile(locked);
  QFile::setPermissions(readOnly, QFile::ReadOwner);
  auto holder = CreateZipFile();
  holder->Open(held, false);  // held with no sharing: not even readable

  frame.SetShowFileStatus(true);
  List("*.wfd");
  UnlockStorageFile(locked);
  ASSERT_EQ(frame.Count(), 4);
  const struct {
    const char *name, *description;
    bool locked, hasMetadata;
    int image;
  } expected[] = {
      {"d.wfd", " - Open - ", true, false, 3},
      {"a.wfd", "Free", false, true, 2},
      {"b.wfd", "Locked", true, true, 2},
      {"c.wfd", "Read only", true, true, 2},
  };
  for (int i = 0; i < 4; ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE(e.name);
    const TFileInfo& file = frame.File(i);
    EXPECT_EQ(file.Name, e.name);
    EXPECT_EQ(file.Description, e.description);
    EXPECT_EQ(file.Locked, e.locked);
    EXPECT_EQ(file.HasMetadata, e.hasMetadata);
    EXPECT_EQ(file.StateImage, e.image);
    EXPECT_FALSE(frame.ListView->model()->index(i, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
  }
  EXPECT_TRUE(frame.File(3).ReadOnly);
}

TEST_F(FileListFrameTest, FilesThatCannotBeJudgedAreListedAsUnreadable) {
  MakeStorageFile(folder + "/a.wfd", "Readable");
  {  // A zip start and no end record in the part of the file where the check looks for one.
    QFile sparse(folder + "/long.wfd");
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    sparse.write("PK\x03\x04", 4);
    // 1 << 20 is 1,048,576 bytes; everything after the four header bytes is zero.
    ASSERT_TRUE(sparse.resize(qint64(1) << 20));
  }
  test::WriteFile(folder + "/short.wfd", QByteArray("PK\x03\x04", 4) + "no end record");
  // A name that is not valid in the file-name encoding.
  const QByteArray oddName = QFile::encodeName(folder) + "/\xff\xfekund.wfd";
  {
    // POSIX open on the raw bytes creates an empty file whose name keeps the two invalid bytes.
    const int fd = ::open(oddName.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }

  frame.SetShowFileStatus(true);
  List("*.wfd");
  // The invalid bytes are shown as two replacement characters. Both unreadable files get " - Open
  // - ", image 3 and no metadata, and they sort before the readable file.
  const QString replaced = QStringLiteral("\uFFFD\uFFFDkund.wfd");
  EXPECT_EQ(Column(frame, 1), QStringList({"long.wfd", replaced, "a.wfd"})) << "the short file is skipped";
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frame.File(i).Description, " - Open - ");
    EXPECT_EQ(frame.File(i).StateImage, 3);
    EXPECT_FALSE(frame.File(i).HasMetadata);
  }
  EXPECT_EQ(frame.File(2).Description, "Readable");
}

// Dates are the files' last-modified times in local time. The first date click sorts newest first
// and a second click flips it. A name click sorts a, b, C regardless of case, and a second click
// flips that too. A description click sorts x, y, z, which gives b, a, C.
TEST_F(FileListFrameTest, HeadersSortDatesNewestFirstAndFlip) {
  const QDateTime now = QDateTime::currentDateTime();
  SetDate(MakeStorageFile(folder + "/b.wfd", "x"), now.addDays(-10));
  SetDate(MakeStorageFile(folder + "/a.wfd", "y"), now);
  SetDate(MakeStorageFile(folder + "/C.wfd", "z"), now.addDays(-400));
  List("*.wfd");
  for (int i = 0; i < frame.Count(); ++i) {
    EXPECT_EQ(frame.File(i).Date, QFileInfo(frame.File(i).FullName()).lastModified())
        << frame.File(i).Name.toStdString();
    EXPECT_EQ(frame.File(i).Date.date(), QFileInfo(frame.File(i).FullName()).lastModified().date())
        << "the local day";
  }

  const struct {
    int column;
    QStringList names;
  } clicks[] = {
      {TFileListFrame::kDateColumn, {"a.wfd", "b.wfd", "C.wfd"}},
      {TFileListFrame::kDateColumn, {"C.wfd", "b.wfd", "a.wfd"}},
      {TFileListFrame::kNameColumn, {"a.wfd", "b.wfd", "C.wfd"}},
      {TFileListFrame::kNameColumn, {"C.wfd", "b.wfd", "a.wfd"}},
      {TFileListFrame::kDescriptionColumn, {"b.wfd", "a.wfd", "C.wfd"}},
  };
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.column);
    // sectionClicked is emitted directly, as a click on the header would.
    frame.ListView->header()->sectionClicked(click.column);
    EXPECT_EQ(Column(frame, TFileListFrame::kNameColumn), click.names);
  }
}

// The extra column is model column 4 but is moved to visual position 1. Its value goes through
// OnFormat, so Bokslut shows as BOKSLUT.
TEST_F(FileListFrameTest, ExtraColumnsShowFormattedMetadataAtTheirPosition) {
  MakeStorageFile(folder + "/a.wfd", {{"Description", "A"}, {"Template", "Bokslut"}});
  frame.SetPath(folder);
  frame.SetMask("*.wfd");
  TFileListColumn column;
  column.Key = "Template";
  column.Caption = "Mall";
  column.Position = 1;
  column.OnFormat = [](const QString& v) { return v.toUpper(); };
  frame.SetColumns({column});
  EXPECT_EQ(Column(frame, 4), QStringList{"BOKSLUT"});
  EXPECT_EQ(frame.ListView->header()->visualIndex(4), 1);
  EXPECT_EQ(frame.ListView->model()->headerData(4, Qt::Horizontal).toString(), "Mall");

  // Hiding descriptions narrows column 0 to width 0 instead of removing it.
  frame.SetShowFileDescription(false);
  EXPECT_EQ(frame.ListView->columnWidth(0), 0);
}

TEST_F(FileListFrameTest, CommentsAreReadWithTheSettingsTableReadOncePerRefresh) {
  int reads = 0;
  // The counted source stands in for the table used to read descriptions; over 200 files, one read
  // per Refresh is expected.
  SetScrambleTableSource([&reads] {
    ++reads;
    return QStringLiteral("12345678");
  });
  // The padding gives p007 for 7, so name order matches number order from p000 to p199.
  for (int i = 0; i < 200; ++i)
    MakeStorageFile(folder + QStringLiteral("/p%1.wfd").arg(i, 3, 10, QChar('0')), "Bokslut");
  // Reset after the files are made, so only the refresh's reads are counted.
  reads = 0;
  List("*.wfd");
  SetScrambleTableSource({});
  ASSERT_EQ(frame.Count(), 200);
  EXPECT_EQ(Column(frame, 0), QStringList(200, "Bokslut"));
  EXPECT_EQ(frame.File(0).Name, "p000.wfd");
  EXPECT_EQ(frame.File(199).Name, "p199.wfd");
  EXPECT_EQ(reads, 1) << "the setting is read once, not per file";
}

// The file-info factory throws, and Refresh passes the exception on. It must still clear its
// refreshing flag, hide the progress panel and re-enable updates, so the next Refresh with the
// default factory fills the list normally.
TEST_F(FileListFrameTest, AnErrorDuringAScanLeavesAListThatScansAgain) {
  MakeStorageFile(folder + "/a.wfd", "A");
  frame.SetOnCreateFileInfo([](const QString&, const QFileInfo&) -> std::unique_ptr<TFileInfo> {
    throw Exception("no file info");
  });
  frame.SetPath(folder);
  frame.SetMask("*.wfd");
  EXPECT_THROW(frame.Refresh(), Exception);
  EXPECT_FALSE(frame.Refreshing());
  EXPECT_FALSE(frame.UpdateMsgPanel->isVisible());
  EXPECT_TRUE(frame.ListView->updatesEnabled());
  frame.SetOnCreateFileInfo({});
  frame.Refresh();
  EXPECT_EQ(Column(frame, 0), QStringList{"A"});
}

TEST_F(FileListFrameTest, CancelDuringTheFolderScanLeavesAnEmptyList) {
  // Sixty subfolders make the scan process events; the zero timer fires inside it and cancels,
  // leaving no rows, Cancelled set and the panel hidden.
  for (int i = 0; i < 60; ++i) MakeStorageFile(folder + QStringLiteral("/f%1/p.wfd").arg(i), "x");
  QTimer::singleShot(0, &frame, &TFileListFrame::Cancel);
  List("*.wfd", true);
  EXPECT_TRUE(frame.Cancelled());
  EXPECT_EQ(frame.Count(), 0);
  EXPECT_FALSE(frame.UpdateMsgPanel->isVisible());
}

TEST_F(FileListFrameTest, ARefreshDuringAScanStartsItOverAndAFrameGoneMidScanIsLeftAlone) {
  for (int i = 0; i < 120; ++i) MakeStorageFile(folder + QStringLiteral("/p%1.wfd").arg(i), "x");
  int nested = 0;
  // Fires while the first scan processes events. The inner Refresh restarts the scan instead of
  // running a second one alongside, and the list ends with all 120 files and the flag cleared.
  QTimer::singleShot(0, &frame, [&] {
    ++nested;
    EXPECT_TRUE(frame.Refreshing());
    frame.Refresh();
  });
  List("*.wfd");
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(frame.Count(), 120);
  EXPECT_FALSE(frame.Refreshing());

  // Refresh must return without touching the frame deleted from the timer during its own scan; the
  // QPointer confirms the deletion happened.
  auto* doomed = new TFileListFrame;  // deleted by the timer below, in the middle of its scan
  QPointer<TFileListFrame> watch(doomed);
  doomed->SetPath(folder);
  doomed->SetMask("*.wfd");
  QTimer::singleShot(0, [doomed] { delete doomed; });
  doomed->Refresh();
  EXPECT_TRUE(watch.isNull());
}

}  // namespace
}  // namespace jov
