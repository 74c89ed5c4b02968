/*
 * Exercises whole saves of the storage container and checks each result two ways: loading it back
 * through TStorageManager::Load, and reading the archive's own bytes through ParseZip. The tests
 * cover item order and encryption, disabled entries, saves that fail part way, limits the reader
 * enforces, locks held elsewhere, targets replaced or moved during a save, symbolic links, killed
 * processes, a full disk and file modes. Each fixture instance gets its own folder_, and most
 * tests take Leftovers() before a save and compare it afterwards. That comparison shows that no
 * staging folder or partial archive is left behind.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <functional>
#include <optional>

#include "platform/shell/Shell.h"
#include "platform/text/Windows1252.h"
#include "server/com/TempFolderSweep.h"
#include "server/storage/FileReplace.h"
#include "server/storage/StorageManager.h"
#include "server/storage/ZipStorage.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/LockedFiles.h"
#include "tests/server/StorageTestSupport.h"
#include "tests/support/ReadLimitsSetting.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::FilesBelow;
using test::ReadFile;
using test::ReadLog;
using test::TestWriteEntry;

// Little-endian read: b[at] is the low byte and b[at + 1] the high byte, so bytes 0x34 0x12 give
// 0x1234. The caller must keep at + 1 inside b.
quint16 U16(const QByteArray& b, qsizetype at) {
  return static_cast<quint16>(static_cast<quint8>(b[at]) | (static_cast<quint8>(b[at + 1]) << 8));
}
quint32 U32(const QByteArray& b, qsizetype at) {
  // Two 16-bit halves, low half first: bytes 78 56 34 12 give 0x12345678.
  return U16(b, at) | (static_cast<quint32>(U16(b, at + 2)) << 16);
}

// The archive as its bytes lay it out: items in the central directory's order, each with
// its encryption flags in both headers and where its data starts.
struct ZipItem {
  QString name;
  // Bit 0 (encryption) of the general purpose flags in the central directory header.
  bool centralEncrypted;
  // The same bit, read from the item's local header.
  bool localEncrypted;
  // Taken from the central header; the tests require these offsets to rise in directory order.
  quint32 localOffset;
};
struct ZipLayout {
  std::vector<ZipItem> items;
  QByteArray comment;  // the bytes behind the end record, which must run to the end of the file
};

// Finds the end-of-central-directory record and then walks the central directory from the offset
// that record gives. Signature bytes that happen to lie inside the comment are skipped, because
// only a record whose comment length reaches exactly to the end of the file is accepted.
ZipLayout ParseZip(const QByteArray& bytes) {
  ZipLayout layout;
  // The end record is at least 22 bytes, so the search starts 22 bytes before the end. A file
  // shorter than 22 bytes skips the loop and fails below.
  for (qsizetype at = bytes.size() - 22; at >= 0; --at) {
    if (bytes.mid(at, 4) != QByteArray("PK\x05\x06", 4)) continue;
    // Example: in a 1000-byte file, a record at 950 with comment length 28 gives 950 + 22 + 28 =
    // 1000 and is accepted.
    if (at + 22 + U16(bytes, at + 20) != bytes.size()) continue;
    layout.comment = bytes.mid(at + 22);
    // Offset 16 of the end record holds the central directory's start, and offset 10 holds the
    // count of entries.
    qsizetype p = U32(bytes, at + 16);
    for (int i = 0; i < U16(bytes, at + 10); ++i) {
      // EXPECT rather than ASSERT, so a wrong signature is reported but parsing still continues.
      EXPECT_EQ(bytes.mid(p, 4), QByteArray("PK\x01\x02", 4));
      ZipItem item;
      item.centralEncrypted = (U16(bytes, p + 8) & 1) != 0;
      const quint16 nameLength = U16(bytes, p + 28);
      item.localOffset = U32(bytes, p + 42);
      item.name = QString::fromUtf8(bytes.mid(p + 46, nameLength));
      // The local header's flags sit 6 bytes into it, at the offset the central header names.
      item.localEncrypted = (U16(bytes, item.localOffset + 6) & 1) != 0;
      layout.items.push_back(item);
      // A central header is 46 fixed bytes followed by the name, the extra field (length at 30)
      // and the comment (length at 32). A 9-byte name with neither extra nor comment advances p by
      // 55.
      p += 46 + nameLength + U16(bytes, p + 30) + U16(bytes, p + 32);
    }
    return layout;
  }
  // Reached only when no candidate record ends exactly at the end of the file.
  ADD_FAILURE() << "no end record reaching the end of the file";
  return layout;
}

// The generator is seeded with size, so equal sizes give equal bytes; the expected streams in the
// first test rely on this. bounded(256) yields values 0 to 255.
QByteArray RandomBytes(int size) {
  QByteArray bytes(size, '\0');
  QRandomGenerator generator(size);
  for (char& c : bytes) c = static_cast<char>(generator.bounded(256));
  return bytes;
}

// SetUp registers the two entry types, "Top" and "Leaf", that every TestWriteEntry here uses.
class ContainerWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { test::RegisterTestEntries({"Top", "Leaf"}); }

  // Temp folder and target folder, to compare before and after a save.
  QStringList Leftovers() const { return FilesBelow(GetTempFilePath()) + FilesBelow(folder_); }

  // A container holding one entry with one stream, as the old target of a save.
  QString OldTarget(const QString& name) {
    const QString path = folder_ + "/" + name;
    TestWriteEntry old("Leaf", "old", {"old data"});
    TStorageMetaData meta;
    // Writes one entry, "old", with the single stream "old data", which later Loads look for.
    // Calling it again rewrites the target, which is how tests restore it between passes.
    TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&old}), meta, path, nullptr, nullptr);
    return path;
  }

  // Initialised per fixture instance, so every test starts in a new folder.
  QString folder_ = test::MakeTempFolder("container");
};

TEST_F(ContainerWriteTest, TreeRoundTripsByteExactInItemOrderAllEncrypted) {
  QByteArray allBytes;
  // Every byte value from 0 to 255 once, so b's stream shows that no value is altered on the way
  // through.
  for (int i = 0; i < 256; ++i) allBytes.append(static_cast<char>(i));
  TestWriteEntry top("Top", "top", {"top data"});
  // An empty first stream ahead of a 70000-byte one, to show that an empty stream keeps its place.
  TestWriteEntry a("Leaf", "a", {"", RandomBytes(70000)});
  TestWriteEntry b("Leaf", "b", {allBytes + RandomBytes(300000) + QByteArray(1000, '\0')});
  // No streams; the expected map below records it as "-".
  TestWriteEntry c("Leaf", "c");
  TestWriteEntry d("Leaf", "d", {"0123456789"});
  d.startPosition = 4;  // handed over part-read: still stored whole
  // top holds a and b, b holds c, and d is a second root with no children.
  top.children = {&a, &b};
  b.children = {&c};
  TStorageMetaData meta;
  meta.SetMetaData("Description", "Bokslut 2023");
  // Taken before the save, so the only difference afterwards should be Project.wfd.
  const QStringList before = Leftovers();
  const QString path = folder_ + "/Project.wfd";
  TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&top, &d}), meta, path, nullptr, nullptr);
  QStringList expectedFiles = before + QStringList{"Project.wfd"};
  expectedFiles.sort();
  EXPECT_EQ(Leftovers(), expectedFiles) << "no staging folder or temporary archive is left";

  ReadLog log;
  TStorageManager::Load(path, nullptr, &log);
  // a's data is regenerated with RandomBytes(70000), which is equal because of the size seed; b's
  // expectation is read back from b's own first stream.
  const std::map<QString, std::vector<QByteArray>> expected = {{"top", {"top data"}},
                                                               {"a", {"", RandomBytes(70000)}},
                                                               {"b", {b.GetFirstStream({})->readAll()}},
                                                               {"c", {"-"}},
                                                               {"d", {"0123456789"}}};
  EXPECT_TRUE(log.streams == expected);
  EXPECT_TRUE(log.calls.contains("read b 0 0")) << "streams are handed over at position 0";

  // On the file's bytes: each entry's descendants before it, index.xml last, every item encrypted
  // in both headers, the scrambled metadata as the file's last bytes.
  const QByteArray bytes = ReadFile(path);
  const ZipLayout layout = ParseZip(bytes);
  // index.xml can only be extracted with the container password, so it is set before extraction.
  auto zip = CreateZipFile();
  zip->Open(path, true);
  zip->set_Password(ContainerPassword(""));
  QBuffer indexData;
  indexData.open(QIODevice::ReadWrite);
  zip->ExtractToStream(indexData, "index.xml");
  zip->Close();
  const TXMLFileType index = GetFileIndex(indexData.data());
  const TXMLEntryType topNode = index.Entry(0);
  // The item names of a, then b, then top, then d, then index.xml: each entry's descendants come
  // before the entry itself.
  QStringList expectedOrder = topNode.GetChildren().Entry(0).ItemNames() +
                              topNode.GetChildren().Entry(1).ItemNames() + topNode.ItemNames() +
                              index.Entry(1).ItemNames() + QStringList{"index.xml"};
  QStringList order;
  quint32 lastOffset = 0;
  for (const ZipItem& item : layout.items) {
    order << item.name;
    EXPECT_TRUE(item.centralEncrypted && item.localEncrypted) << item.name.toStdString();
    // Strictly rising local offsets show that the data lies in the file in the same order as the
    // directory lists it.
    EXPECT_TRUE(order.size() == 1 || item.localOffset > lastOffset) << "stored in directory order";
    lastOffset = item.localOffset;
  }
  EXPECT_EQ(order, expectedOrder);
  EXPECT_EQ(order.size(), 6);
  TStorageMetaData written;
  // The comment is decoded from Windows-1252 and parsed as metadata text to recover the
  // description.
  written.SetText(FromWindows1252(layout.comment));
  EXPECT_EQ(written.GetDescription(), "Bokslut 2023");
  EXPECT_EQ(FromWindows1252(layout.comment), written.GetText()) << "the comment is the scrambled form";
  EXPECT_FALSE(layout.comment.contains("Bokslut"));

  // Without the container password no item can be read.
  zip->Open(path, true);
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  EXPECT_THROW(zip->ExtractToStream(sink, "index.xml"), EZipBadPassword);
}

TEST_F(ContainerWriteTest, DisabledEntriesLeaveOnlyAnEmptyIndex) {
  TestWriteEntry top("Top", "top", {"x"});
  TestWriteEntry child("Leaf", "child", {"y"});
  top.children = {&child};
  // Disabling top drops its enabled child as well.
  top.enabled = false;
  TestWriteEntry parent("Top", "parent");
  TestWriteEntry disabledChild("Leaf", "disabled", {"z"});
  disabledChild.enabled = false;
  parent.children = {&disabledChild};
  TStorageMetaData meta;
  const QString path = folder_ + "/p.wfd";
  TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&top, &parent}), meta, path, nullptr,
                        nullptr);
  const ZipLayout layout = ParseZip(ReadFile(path));
  // Neither remaining entry has an enabled stream, so only index.xml is stored.
  ASSERT_EQ(layout.items.size(), 1u);
  EXPECT_EQ(layout.items[0].name, "index.xml");
  auto zip = CreateZipFile();
  zip->Open(path, true);
  zip->set_Password(ContainerPassword(""));
  QBuffer data;
  data.open(QIODevice::ReadWrite);
  zip->ExtractToStream(data, "index.xml");
  const TXMLFileType index = GetFileIndex(data.data());
  // Only "parent" remains, and its disabled child leaves no children or names element behind.
  ASSERT_EQ(index.Count(), 1);
  EXPECT_EQ(index.Entry(0).GetType(), "Top");
  EXPECT_TRUE(index.Entry(0).Element().FirstChild("children").IsNull()) << "a disabled child leaves no trace";
  EXPECT_TRUE(index.Entry(0).Element().FirstChild("names").IsNull());
}

TEST_F(ContainerWriteTest, FailedSaveLeavesTargetAndNoTemporaryFiles) {
  const QString path = OldTarget("Project.wfd");
  const QByteArray oldBytes = ReadFile(path);
  const QStringList before = Leftovers();
  struct Case {
    const char* failAt;
    const char* message;
  };
  // The first three cases make the child fail at one stage of its write; the last adds a save item
  // that is not a write entry.
  const Case cases[] = {{"stream", "stream failed in child"},
                        {"properties", "properties failed in child"},
                        {"children", "children failed in child"},
                        {"not a write entry", "Unrecognized interface in TStorageManager.Save"}};
  for (const Case& c : cases) {
    TestWriteEntry top("Top", "top", {"new top"});
    TestWriteEntry child("Leaf", "child", {"one", "two"});
    top.children = {&child};
    child.failAt = c.failAt;
    QStringList journal;
    top.journal = &journal;
    TSaveItems items = SaveItemsOf(std::vector<TestWriteEntry*>{&top});
    // A pair of null pointers makes the last item unrecognisable to Save.
    if (QString(c.failAt) == "not a write entry") items.push_back({nullptr, nullptr});
    TStorageMetaData meta;
    try {
      TStorageManager::Save(items, meta, path, nullptr, nullptr);
      // Reached only if Save returned without throwing.
      ADD_FAILURE() << c.failAt;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // In every case top's begin and end are journaled once each, even though the failure happens
    // below it or after it.
    EXPECT_EQ(journal, (QStringList{"begin top", "end top"})) << c.failAt;
    // A failed save leaves the old target byte for byte and adds no files.
    EXPECT_EQ(ReadFile(path), oldBytes) << c.failAt;
    EXPECT_EQ(Leftovers(), before) << c.failAt;
  }
}

// A save never writes what the reader would refuse: the file could not be opened again. Small
// limits stand for the real ones; the entries are generated.
TEST_F(ContainerWriteTest, WhatTheReaderWouldRefuseIsNotWrittenAndTheOldFileStays) {
  const QString path = folder_ + "/Project.wfd";
  const QString notSaved = "The file " + path + " has not been saved and is as it was before: ";
  const QString tooLarge =
      "\" is larger than 4096 bytes, the most that is read from one item, so the file "
      "could not be opened again.";
  struct Case {
    const char* name;
    qint64 entryLimit;
    int children;  // each below the one before when nested, else all below the top entry
    bool nested;
    int streamBytes;        // of the top entry's one stream
    int descriptionLength;  // of each child
    QString message;        // how the refusal begins; empty: saved, and it opens again
  };
  // 9 children plus top make 10 entries, which the limit of 10 allows, while 10 children make 11.
  // An item of 4096 bytes passes and one of 4097 does not. One child with a 4000-character
  // description pushes index.xml past 4096. A chain 200 deep stays under 1000 entries but is too
  // deep for the index parser.
  const Case cases[] = {
      {"entries up to the limit", 10, 9, false, 10, 1, ""},
      {"one entry beyond the limit", 10, 10, false, 10, 1,
       notSaved + "it would hold more than 10 entries, the most that is read from one file."},
      {"an item as large as the limit", 10, 0, false, 4096, 1, ""},
      {"an item beyond the limit", 10, 0, false, 4097, 1, notSaved + "\"top" + tooLarge},
      {"an index beyond the limit", 10, 1, false, 10, 4000, notSaved + "\"index.xml" + tooLarge},
      {"entries nested deeper than the reader parses", 1000, 200, true, 10, 1,
       notSaved + "its index could not be read again. (Error parsing Index.xml. ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewrites the old target in every case, so each refusal can be compared against the same
    // bytes.
    const QByteArray oldBytes = ReadFile(OldTarget("Project.wfd"));
    const QStringList before = Leftovers();
    // Deep nesting makes a large index: only the nesting is to be refused there.
    const test::ScopedReadLimits limits(c.nested ? 0 : 4096, 0, c.entryLimit);
    TestWriteEntry top("Top", "top", {QByteArray(c.streamBytes, 'x')});
    std::vector<std::unique_ptr<TestWriteEntry>> children;
    for (int i = 0; i < c.children; ++i) {
      children.push_back(std::make_unique<TestWriteEntry>("Leaf", QString(c.descriptionLength, 'd')));
      // When nested, child i goes under child i − 1 (child 0 under top), giving a chain as deep as
      // the child count; otherwise every child goes under top.
      TestWriteEntry& parent = c.nested && i > 0 ? *children[static_cast<size_t>(i) - 1] : top;
      parent.children.push_back(children.back().get());
    }
    TStorageMetaData meta;
    try {
      TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&top}), meta, path, nullptr, nullptr);
      EXPECT_EQ(c.message, "") << "saved";
      ReadLog log;
      EXPECT_NO_THROW(TStorageManager::Load(path, nullptr, &log));
    } catch (const EStorageException& e) {
      EXPECT_FALSE(c.message.isEmpty()) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().startsWith(c.message)) << e.Message().toStdString();
      EXPECT_EQ(ReadFile(path), oldBytes);
    }
    // Holds in both outcomes; a successful save only rewrites Project.wfd, which was already
    // counted in before.
    EXPECT_EQ(Leftovers(), before);
  }
}

// Holds path with a share lock in another process until destroyed.
struct OtherHolder : test::OtherProcessHolding {
  OtherHolder(const QString& path, int operation)
      : OtherProcessHolding([&] {
          // The descriptor stays open, because closing it would release the flock. A failed open
          // or lock returns false.
          const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
          return fd >= 0 && ::flock(fd, operation | LOCK_NB) == 0;
        }) {}
};

TEST_F(ContainerWriteTest, TargetHeldElsewhereAtCommitRefusesWithTheSystemError) {
  const QString path = OldTarget("Project.wfd");
  const QByteArray oldBytes = ReadFile(path);
  const QStringList before = Leftovers();
  // Both shared and exclusive locks must stop the commit; the writer and the holder are destroyed
  // at the end of each pass, which frees the target for the next one.
  for (int operation : {LOCK_SH, LOCK_EX}) {
    TestWriteEntry entry("Leaf", "new", {"new data"});
    TZipWriteManager writer(path, nullptr);
    writer.WriteEntry(entry);
    OtherHolder holder(path, operation);  // taken after the check, before the commit
    EXPECT_THROW(writer.Commit(), EOSError);
    EXPECT_EQ(ReadFile(path), oldBytes);
    EXPECT_EQ(Leftovers(), before);
  }
}

TEST_F(ContainerWriteTest, OwnLockMovesToTheNewFile) {
  const QString path = OldTarget("Project.wfd");
  // The project is locked as if opened before the save.
  LockStorageFile(path);
  {
    TestWriteEntry entry("Leaf", "new", {"new data"});
    TZipWriteManager writer(path, nullptr);
    writer.WriteEntry(entry);
    writer.Commit();
  }
  // After the commit, the lock list still holds path, and the checks below show the lock now
  // guards the new file.
  ASSERT_EQ(TLockedFileList::GetInstance().IndexOf(path), 0);
  EXPECT_FALSE(CanOpenFile(path, FileAccess::ReadWrite, FileShare::Exclusive)) << "the new file is locked";
  EXPECT_TRUE(CanOpenFile(path, FileAccess::Read, FileShare::DenyWrite)) << "and can still be read";
  // Released before Load so the container can be opened again.
  UnlockStorageFile(path);
  ReadLog log;
  TStorageManager::Load(path, nullptr, &log);
  EXPECT_EQ(log.streams["new"], std::vector<QByteArray>{"new data"});
}

TEST_F(ContainerWriteTest, ATargetReplacedByAnotherProgramIsNotSavedOverAndOneMovedAwayIsMadeAnew) {
  const auto renameOver = [](const QString& from, const QString& to) {
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
  };
  struct Case {
    const char* name;
    bool replaced;  // else moved away
  };
  for (const Case& c : {Case{"replaced", true}, Case{"moved away", false}}) {
    SCOPED_TRACE(c.name);
    const QString path = OldTarget("Project.wfd");
    // Stands for a file that another program renames over the target.
    const QString other = test::WriteFile(folder_ + "/synced", "the other program's file");
    const QStringList before = FilesBelow(GetTempFilePath());

    // During the save, and while the project is open and locked.
    for (bool whileOpen : {false, true}) {
      std::optional<FileIdentity> opened;
      if (whileOpen) {
        LockStorageFile(path);
        // The identity recorded when locking, which CheckStillTheOpenedFile compares the file on
        // disk against.
        opened = TLockedFileList::GetInstance().Find(path)->Identity();
      }
      TestWriteEntry entry("Leaf", "new", {"new data"});
      std::optional<TZipWriteManager> writer;
      // The writer is created before the rename, so the change happens between staging and commit.
      if (!whileOpen) {
        writer.emplace(path, nullptr);
        writer->WriteEntry(entry);
      }
      // Replaced: the other file now sits at path. Moved: path no longer exists.
      if (c.replaced)
        renameOver(other, path);
      else
        renameOver(path, folder_ + "/moved.wfd");
      try {
        if (whileOpen)
          CheckStillTheOpenedFile(path, opened);
        else
          writer->Commit();
        // Reached only without a throw, which the moved-away case expects and the replaced case
        // does not.
        EXPECT_FALSE(c.replaced) << "saved over";
      } catch (const EStorageException& e) {
        EXPECT_TRUE(c.replaced) << e.what();
        EXPECT_TRUE(
            e.Message().startsWith("The file " + path + " has been replaced or moved by another program"))
            << e.what();
      }
      // Destroys the writer before the file checks, so its staged files are gone when they are
      // counted.
      writer.reset();
      if (whileOpen) UnlockStorageFile(path);
      if (c.replaced) {
        EXPECT_EQ(ReadFile(path), "the other program's file");
        // Puts the other program's file back under its own name for the next pass.
        renameOver(path, other);
        QFile::remove(path);
      } else {
        // When not open, Commit wrote a new file at path; when open, only the check ran and path
        // stays absent until OldTarget below.
        if (!whileOpen) {
          ReadLog saved;
          TStorageManager::Load(path, nullptr, &saved);
          EXPECT_EQ(saved.streams["new"], std::vector<QByteArray>{"new data"});
        }
        ReadLog log;
        TStorageManager::Load(folder_ + "/moved.wfd", nullptr, &log);
        EXPECT_EQ(log.streams["old"], std::vector<QByteArray>{"old data"});
      }
      EXPECT_EQ(FilesBelow(GetTempFilePath()), before);
      // Restores the old target before the next whileOpen pass.
      OldTarget("Project.wfd");
    }
    QFile::remove(other);
    QFile::remove(folder_ + "/moved.wfd");
    QFile::remove(path);
  }
}

TEST_F(ContainerWriteTest, ASaveThroughALinkUpdatesTheFileItNames) {
  const QString real = OldTarget("Real.wfd");
  ASSERT_TRUE(QFile::link(real, folder_ + "/Link.wfd"));
  TestWriteEntry entry("Leaf", "new", {"new data"});
  TStorageMetaData meta;
  TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&entry}), meta, folder_ + "/Link.wfd",
                        nullptr, nullptr);
  // The link is kept as a link, and the new data lands in the file it points to.
  EXPECT_TRUE(QFileInfo(folder_ + "/Link.wfd").isSymLink());
  ReadLog log;
  TStorageManager::Load(real, nullptr, &log);
  EXPECT_EQ(log.streams["new"], std::vector<QByteArray>{"new data"});
  // No staging or partial file is left beside either name.
  EXPECT_EQ(FilesBelow(folder_), QStringList({"Link.wfd", "Real.wfd"}));
}

TEST_F(ContainerWriteTest, WhatKilledSavesLeftGoesBesideTheTargetAtTheNextSaveAndInTheTempFolderAtStart) {
  const QString path = OldTarget("Project.wfd");
  const QString temp = GetTempFilePath();
  const QStringList tempBefore = FilesBelow(temp);
  // A save that had staged its streams when its process ended.
  const pid_t child = fork();
  if (child == 0) {
    // Leaking the writer skips its destructor, so _exit leaves its files in place, as a killed
    // process would.
    auto* writer = new TZipWriteManager(path, nullptr);  // never freed: as if killed
    TestWriteEntry entry("Leaf", "new", {"new data"});
    writer->WriteEntry(entry);
    _exit(0);
  }
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // The target plus the partial archive next to it.
  ASSERT_EQ(FilesBelow(folder_).size(), 2) << "a partial archive beside the target";
  ASSERT_NE(FilesBelow(temp), tempBefore) << "a staging folder in the temp folder";
  {
    // The start-up sweep removes it on a thread of its own: it goes while this thread, which
    // serves the calls, runs no event loop and waits on nothing.
    TempFolderSweep sweep;
    sweep.Start();
    QElapsedTimer waited;
    waited.start();
    while (FilesBelow(temp) != tempBefore && waited.elapsed() < 20000) QThread::msleep(20);
  }
  EXPECT_EQ(FilesBelow(temp), tempBefore);

  OldTarget("Project.wfd");
  // The next save into the folder removes the partial archive the killed save left beside the
  // target.
  EXPECT_EQ(FilesBelow(folder_), QStringList{"Project.wfd"});
}

// Runs body in a child process whose own mount of a small file system lies on folder; the child
// writes what body returns into the pipe. Empty when the machine allows no such mount.
QByteArray OnASmallDisk(const QString& folder, const std::function<QByteArray()>& body) {
  int out[2];
  // On failure the result is empty, just as when no mount is allowed.
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(out[0]);
    QByteArray result;
    // A private mount namespace, with root mounts made recursively private so the 256 KiB tmpfs
    // over folder does not reach the parent. If any step fails, body is not run and nothing is
    // written.
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k") == 0)
      result = body();
    (void)!::write(out[1], result.constData(), static_cast<size_t>(result.size()));
    _exit(0);
  }
  ::close(out[1]);
  QByteArray result;
  char buffer[4096];
  // Reads until end of file, which comes when the child exits.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  ::close(out[0]);
  waitpid(pid, nullptr, 0);
  return result;
}

TEST_F(ContainerWriteTest, AFullDiskIsReportedAsSuch) {
  // The new archive beside the target, or the staged streams in the temp folder, fill the disk.
  for (bool tempOnTheSmallDisk : {false, true}) {
    SCOPED_TRACE(tempOnTheSmallDisk ? "temp folder" : "target folder");
    const QString small = test::MakeTempFolder("small");
    const QString target = test::MakeTempFolder("target") + "/Project.wfd";
    const QByteArray message = OnASmallDisk(small, [&] {
      std::optional<ScopedTempFolderSetting> temp;
      if (tempOnTheSmallDisk) temp.emplace([&](const QString&) { return small + "/temp"; });
      const QString path = tempOnTheSmallDisk ? target : small + "/Project.wfd";
      // 1 MiB of random bytes, far more than the 256 KiB disk can take.
      TestWriteEntry entry("Leaf", "big", {RandomBytes(1 << 20)});
      TStorageMetaData meta;
      try {
        TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&entry}), meta, path, nullptr,
                              nullptr);
        return QByteArray("saved");
      } catch (const Exception& e) {
        // The error message, then "|", then every file left in the small disk and in the target
        // folder.
        return e.Message().toUtf8() + "|" +
               (FilesBelow(small) + FilesBelow(QFileInfo(target).path())).join(",").toUtf8();
      }
    });
    if (message.isEmpty()) GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_TRUE(message.startsWith("The disk is full. The file ")) << message.toStdString();
    // Nothing may remain except the temp folder itself on the small disk.
    EXPECT_TRUE(message.endsWith("|") || message.endsWith("|temp"))
        << "nothing is left: " << message.toStdString();
  }
}

TEST_F(ContainerWriteTest, TargetKeepsItsModeAndNewTargetsGetTheCreationMode) {
  // With mask 027, a new file's mode works out to 0666 & ~027 = 0640, the figure checked at the
  // end.
  const mode_t oldMask = ::umask(027);
  for (mode_t mode : {0600, 0640, 0664}) {
    // The name carries the mode in octal, for example m600.wfd.
    const QString path = OldTarget(QStringLiteral("m%1.wfd").arg(mode, 0, 8));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    TestWriteEntry entry("Leaf", "new", {"x"});
    TStorageMetaData meta;
    TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&entry}), meta, path, nullptr, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the permission bits are compared: the saved file keeps the mode the old one had.
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  const QString created = OldTarget("new.wfd");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(created).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ::umask(oldMask);
}

TEST_F(ContainerWriteTest, StagedFilesThatWentMissingOrWereNotAddedAreNamed) {
  const QString path = OldTarget("Project.wfd");
  const QByteArray oldBytes = ReadFile(path);
  const QStringList before = Leftovers();
  TestWriteEntry entry("Leaf", "e", {"one", "two"});
  {
    TZipWriteManager writer(path, nullptr);
    writer.WriteEntry(entry);
    const QStringList staged = writer.StagedFiles();
    // One staged file per stream.
    ASSERT_EQ(staged.size(), 2);
    try {
      writer.CheckStagedFiles();  // nothing is in the archive yet
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Some files that should been added to the file has not been that. The file " +
                                 path +
                                 " has failed to be saved.\r\n\r\nFiles not added: " + staged.join(","));
    }
    QFile::remove(staged[1]);
    try {
      // Once a staged file is gone, the deleted-file message takes precedence over the not-added
      // one and names only staged[1].
      writer.CheckStagedFiles();
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(),
                "Some temporary files created during the storage of the file have been deleted by "
                "another application. The file " +
                    path + " has failed to be saved.\r\n\r\nFiles deleted: " + staged[1]);
    }
    // Commit also refuses; leaving the scope destroys the writer, after which neither the target
    // nor the temp folder shows a trace.
    EXPECT_THROW(writer.Commit(), Exception);
  }
  EXPECT_EQ(ReadFile(path), oldBytes);
  EXPECT_EQ(Leftovers(), before);
}

// A child process saves the same target over and over and is killed at a moment that moves
// through the save; whatever the moment, the target is a whole container, old or new.
TEST_F(ContainerWriteTest, KilledSaveLeavesAWholeTarget) {
  const QString path = folder_ + "/Project.wfd";
  const QByteArray big = RandomBytes(3 << 20);
  const auto save = [&](const QByteArray& tag) {
    TestWriteEntry top("Top", "top", {tag});
    // The second stream starts with the same tag as top's stream, so a load can tell whether both
    // came from the same generation.
    TestWriteEntry data("Leaf", "data", {big, tag + big.left(100000)});
    top.children = {&data};
    TStorageMetaData meta;
    TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&top}), meta, path, nullptr, nullptr);
  };
  save("generation 0");
  // The kill moments run from 0 to 200 ms so that they fall at different stages of a save.
  for (int delayUs : {0, 500, 2000, 5000, 10000, 20000, 40000, 80000, 120000, 200000}) {
    const pid_t pid = fork();
    if (pid == 0) {
      // The child saves until it is killed and never leaves this loop.
      for (int i = 1;; ++i) save("generation " + QByteArray::number(i));
    }
    ::usleep(static_cast<useconds_t>(delayUs));
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ReadLog log;
    ASSERT_NO_THROW(TStorageManager::Load(path, nullptr, &log)) << delayUs;
    ASSERT_EQ(log.streams["data"].size(), 2u);
    EXPECT_EQ(log.streams["data"][0], big);
    EXPECT_TRUE(log.streams["top"][0].startsWith("generation "));
    // top's tag and data's second stream must agree, proving the target holds a single generation
    // rather than a mix.
    EXPECT_EQ(log.streams["data"][1], log.streams["top"][0] + big.left(100000));
  }
}

}  // namespace
}  // namespace jov
