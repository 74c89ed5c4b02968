/*
 * Tests the ED_Snapshot exchange of TExternalDocumentManager. SaveToSnapshot writes a TempPath
 * element and one item per document, and LoadFromSnapshot replaces the document list with the
 * snapshot's items. The tests follow the temp copies of embedded documents as they pass between a
 * manager made with true, which deletes no temp files, and one made with false, which deletes the
 * copies it owns. They check when a load keeps or deletes old copies depending on the snapshot's
 * TempPath, how a copy lying in another temp folder is taken over, that item paths outside the
 * temp folder are refused, and that snapshot files obey the read limits.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "shared/documents/DocumentFiles.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/StorageExceptions.h"
#include "tests/support/CpuTime.h"
#include "tests/support/ReadLimitsSetting.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::ReadFile;
using test::WriteFile;

class SnapshotTest : public ::testing::Test {
 protected:
  // Each test gets a fresh source folder; temp is the managers' temp folder and ends with a
  // separator, as temp + "~TempDir1/..." in the tests shows.
  void SetUp() override {
    source = test::MakeTempFolder("source");
    temp = GetTempFilePath();
  }
  QString Source(const QString& name, const QByteArray& bytes = "content") {
    return WriteFile(source + "/" + name, bytes);
  }
  // Parses the bytes and reads them as a snapshot; GetED_Snapshot throws EXmlError when the root
  // is not ED_Snapshot.
  static TXMLED_SnapshotType Parse(const QByteArray& xml) {
    return GetED_Snapshot(std::make_shared<XmlDocument>(XmlDocument::ParseMemory(xml)));
  }

  QString source;
  QString temp;
};

TEST_F(SnapshotTest, AnEmptyManagerWritesTheTempPathOnly) {
  TExternalDocumentManager empty(false);
  const TXMLED_SnapshotType snapshot = empty.SaveToSnapshot();
  // With no documents only TempPath is written, and there is no child-list element.
  EXPECT_EQ(snapshot.Document()->Save(), "<?xml version=\"1.0\"?>\n<ED_Snapshot><TempPath>" + temp.toUtf8() +
                                             "</TempPath></ED_Snapshot>\n");

  TExternalDocumentManager target(false);
  // The URL already in target is gone after the empty snapshot loads, because loading replaces the
  // list rather than merging into it.
  target.AddUrl("http://x", "", "");
  target.ClearModified();
  target.LoadFromSnapshot(snapshot);
  EXPECT_EQ(target.GetCount(), 0);
  EXPECT_FALSE(target.IsModified()) << "loading does not mark";
}

TEST_F(SnapshotTest, AWrongRootChangesNothing) {
  const auto other = std::make_shared<XmlDocument>(XmlDocument::ParseMemory("<file/>"));
  EXPECT_THROW(GetED_Snapshot(other), EXmlError);
}

TEST_F(SnapshotTest, DocumentsRoundTripWithMetadata) {
  TExternalDocumentManager server(false);
  const XmlDocument metadata = XmlDocument::ParseMemory(
      "<workflow_externalDoc file-id=\"F\" node-id=\"N\"><x a=\"1\">t</x></workflow_externalDoc>");
  // Only the embedded item gets metadata; the linked item is given nullptr.
  TExternalDocument* e = server.AddEmbedded(Source("e.txt", "embedded"), "G", &metadata, false, "E");
  server.AddLinked(Source("l.txt"), "G\\H", nullptr, "L");
  server.AddUrl("https://example.org", "", "U");
  const TXMLED_SnapshotType snapshot = server.SaveToSnapshot();
  const XmlElement items = snapshot.Element().FirstChild("child-list");
  ASSERT_EQ(items.ChildCount("item"), 3);
  QStringList names;
  for (const XmlElement& child : items.ChildAt("item", 0).Children()) names << child.Name();
  // The fixed order of an item's elements: the info fields first, then _tempfile and metadata.
  EXPECT_EQ(names, QStringList({"originalfilename", "filedatetime", "uniqueid", "filepath", "url",
                                "description", "groupname", "_tempfile", "metadata"}));
  // The linked item, saved without metadata, writes no metadata element at all.
  EXPECT_TRUE(items.ChildAt("item", 1).FirstChild("metadata").IsNull());

  TExternalDocumentManager desktop(true);
  // The snapshot goes through saved text, so the reload reads exactly what another program would
  // read.
  desktop.LoadFromSnapshot(Parse(snapshot.Document()->Save()));
  ASSERT_EQ(desktop.GetCount(), 3);
  const TExternalDocument* d = desktop.GetDocument(0);
  EXPECT_EQ(d->Kind(), TExternalDocumentKind::Embedded);
  EXPECT_EQ(d->TempFileName(), e->TempFileName()) << "the temp copy is taken over, not copied";
  EXPECT_EQ(d->UniqueId(), e->UniqueId());
  EXPECT_EQ(d->Metadata().Save(), metadata.Save());
  EXPECT_EQ(desktop.GetDocument(1)->Kind(), TExternalDocumentKind::Linked);
  EXPECT_EQ(desktop.GetDocument(1)->GroupName(), "G\\H");
  EXPECT_EQ(desktop.GetDocument(2)->Kind(), TExternalDocumentKind::Url);
  // A document without metadata has a null root, not an empty element.
  EXPECT_TRUE(desktop.GetDocument(2)->Metadata().Root().IsNull());
}

// The exchange as the two programs run it: the server's temp copies pass to the desktop and back,
// and only the owner of a copy ever deletes it.
TEST_F(SnapshotTest, TempCopiesChangeHandsAndAreDeletedByTheirOwner) {
  auto server = std::make_unique<TExternalDocumentManager>(false);
  // serverCopy and dropped are owned by the server, a manager made with false.
  const QString serverCopy =
      server->AddEmbedded(Source("s.txt", "server"), "", nullptr, false, "")->TempFileName();
  const QString dropped =
      server->AddEmbedded(Source("d.txt", "dropped"), "", nullptr, false, "")->TempFileName();

  auto desktop = std::make_unique<TExternalDocumentManager>(true);
  desktop->LoadFromSnapshot(server->SaveToSnapshot());
  const QString desktopCopy =
      desktop->AddEmbedded(Source("n.txt", "new"), "", nullptr, false, "")->TempFileName();
  // Document 1 is the one made from dropped, since it was loaded second from the server's
  // snapshot.
  desktop->Remove(desktop->GetDocument(1));
  EXPECT_TRUE(QFileInfo::exists(dropped)) << "the desktop never deletes a copy";

  // The server gets serverCopy and desktopCopy back, but not dropped.
  server->LoadFromSnapshot(desktop->SaveToSnapshot());
  // Destroying the desktop, a manager made with true, deletes neither copy.
  desktop.reset();
  EXPECT_EQ(ReadFile(serverCopy), "server");
  EXPECT_EQ(ReadFile(desktopCopy), "new");
  ASSERT_EQ(server->GetCount(), 2);
  // Having loaded them, the server now owns both copies, including the one the desktop made.
  EXPECT_FALSE(server->GetDocument(0)->KeepTempFiles());

  server.reset();
  // When the server goes, it deletes each copy that its documents hold.
  EXPECT_FALSE(QFileInfo::exists(serverCopy));
  EXPECT_FALSE(QFileInfo::exists(desktopCopy));
  EXPECT_TRUE(QFileInfo::exists(dropped)) << "a dropped document's copy is left by both sides";
}

TEST_F(SnapshotTest, SameFolderTest) {
  struct Case {
    const char* name;
    QString tempPath;
    bool oldCopyKept;
  };
  QDir().mkpath(temp + "link-target");
  const QString viaLink = source + "/link";
  // viaLink is a symbolic link to the temp folder, so its path differs from temp in text but not
  // in place.
  QFile::link(QDir::cleanPath(temp), viaLink);
  // oldCopyKept tells whether loading an empty snapshot with this TempPath leaves the copy made
  // before the load. Paths that reach the manager's own temp folder keep it; the upper-cased path,
  // which is another folder where case matters, and a missing folder let the copy be deleted.
  const Case cases[] = {{"same", temp, true},
                        {"without separator", QDir::cleanPath(temp), true},
                        {"through a link", viaLink + "/", true},
                        {"another case", temp.toUpper(), false},
                        {"gone", source + "/gone/", false}};
  for (const Case& c : cases) {
    TExternalDocumentManager manager(false);
    const QString copy = manager.AddEmbedded(Source("o.txt"), "", nullptr, false, "")->TempFileName();
    TXMLED_SnapshotType snapshot = NewED_Snapshot();
    snapshot.Set_TempPath(c.tempPath);
    manager.LoadFromSnapshot(snapshot);
    // The snapshot has no items, so the list ends empty in every case; only the fate of the copy
    // differs.
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(QFileInfo::exists(copy), c.oldCopyKept) << c.name;
    // Removes the ~TempDir folder that a kept copy leaves behind, so the next case starts without
    // it.
    QDir(QFileInfo(copy).path()).removeRecursively();
  }
}

TEST_F(SnapshotTest, ACopyTheSnapshotStillNamesSurvivesAForeignFolder) {
  TExternalDocumentManager manager(false);
  const QString copy = manager.AddEmbedded(Source("o.txt"), "", nullptr, false, "")->TempFileName();
  TXMLED_SnapshotType snapshot = manager.SaveToSnapshot();
  // Only TempPath is changed, and the item still names copy.
  snapshot.Set_TempPath(source + "/elsewhere/");
  manager.LoadFromSnapshot(snapshot);
  ASSERT_EQ(manager.GetCount(), 1);
  // A copy named by a loaded item is kept even though TempPath points somewhere else.
  EXPECT_EQ(ReadFile(copy), "content");
}

TEST_F(SnapshotTest, AnEmbeddedDocumentSurvivesTheHandOverBetweenTwoTempFolders) {
  const QString otherTemp = test::MakeTempFolder("othertemp") + "/";
  std::unique_ptr<TExternalDocumentManager> desktop;
  {
    // The setting only lasts while the desktop is constructed, so the desktop's copies go to
    // otherTemp while the server, made later, uses temp.
    const ScopedTempFolderSetting otherFolder([&](const QString&) { return otherTemp; });
    desktop = std::make_unique<TExternalDocumentManager>(true);
  }
  const QString desktopCopy =
      desktop->AddEmbedded(Source("report.txt", "desktop"), "", nullptr, false, "")->TempFileName();
  ASSERT_TRUE(desktopCopy.startsWith(otherTemp));
  // A known date lets the check below see whether the server's copy keeps it.
  SetFileDate(desktopCopy, IsoTextToDateTime("2021-03-04T05:06:08"));

  auto server = std::make_unique<TExternalDocumentManager>(false);
  server->LoadFromSnapshot(desktop->SaveToSnapshot());
  ASSERT_EQ(server->GetCount(), 1);
  TExternalDocument* document = server->GetDocument(0);
  const QString serverCopy = document->TempFileName();
  // The server does not take over a copy that lies outside its temp folder; it makes its own copy
  // below temp, under the same file name.
  EXPECT_TRUE(IsTempCopyPath(temp, serverCopy)) << serverCopy.toStdString();
  EXPECT_EQ(QFileInfo(serverCopy).fileName(), "report.txt");
  EXPECT_FALSE(document->IsFileChanged()) << "the copy keeps the date";
  {
    // What the save that follows reads.
    const std::unique_ptr<QIODevice> stream = document->GetFirstStream(TWriteSettings());
    EXPECT_EQ(stream->readAll(), "desktop");
  }

  server.reset();
  EXPECT_FALSE(QFileInfo::exists(serverCopy)) << "the server deletes the copy it made";
  EXPECT_EQ(ReadFile(desktopCopy), "desktop") << "and leaves the sender's";
}

TEST_F(SnapshotTest, ACraftedSnapshotCannotReachOutsideTheTempFolder) {
  // victim sits in a ~TempDir1 folder, but one below source rather than below temp.
  const QString victim = WriteFile(source + "/~TempDir1/victim.txt", "precious");
  // The known date shows whether a load touched the file, since the item below carries a different
  // filedatetime.
  SetFileDate(victim, IsoTextToDateTime("2020-01-01T12:00:00"));
  // Names that lie outside the temp folder's copy folders: the victim itself, a .. walk from temp
  // to the victim, a folder in temp that is not a ~TempDir one, a file directly in temp, and a
  // relative path.
  const QString outsideNames[] = {
      victim, temp + "~TempDir1/../../" + QFileInfo(source).fileName() + "/~TempDir1/victim.txt",
      temp + "other/victim.txt", temp + "victim.txt", "relative/~TempDir1/victim.txt"};
  for (const QString& name : outsideNames) {
    {
      TExternalDocumentManager manager(false);
      TXMLED_SnapshotType snapshot = NewED_Snapshot();
      snapshot.Set_TempPath(temp);
      TXMLItemType item = snapshot.Get_Child_list().Add();
      XmlElement(item.Element()).AddChild("originalfilename", "victim.txt");
      XmlElement(item.Element()).AddChild("filedatetime", "2001-01-01T00:00:00");
      item.Set_tempfile(name);
      // RefusedSnapshotItems reports refused items by their originalfilename before any load takes
      // place.
      EXPECT_EQ(manager.RefusedSnapshotItems(snapshot), QStringList("victim.txt")) << name.toStdString();
      manager.LoadFromSnapshot(snapshot);
      // Without a copy of its own the document has no content: it is left out, not kept empty.
      EXPECT_EQ(manager.GetCount(), 0) << name.toStdString();
    }
    EXPECT_EQ(ReadFile(victim), "precious") << name.toStdString();
    // The item's 2001 filedatetime was not applied to the victim.
    EXPECT_EQ(QFileInfo(victim).lastModified(), QDateTime(QDate(2020, 1, 1), QTime(12, 0)))
        << name.toStdString();
  }
}

TEST_F(SnapshotTest, AKeepFilesManagerDeletesNothingAfterALoad) {
  TExternalDocumentManager server(false);
  const QString copy = server.AddEmbedded(Source("s.txt"), "", nullptr, false, "")->TempFileName();
  {
    TExternalDocumentManager desktop(true);
    desktop.LoadFromSnapshot(server.SaveToSnapshot());
    // The second load drops the document, but a manager made with true deletes nothing.
    desktop.LoadFromSnapshot(NewED_Snapshot());
  }
  EXPECT_TRUE(QFileInfo::exists(copy));
}

TEST_F(SnapshotTest, SnapshotFilesRoundTrip) {
  TExternalDocumentManager manager(false);
  manager.AddUrl("https://example.org", "G", "U");
  const QString file = CreateTempFileName(true);
  // The round trip goes through a file: save it, then load it into a fresh manager.
  SaveED_SnapshotFile(manager.SaveToSnapshot(), file);
  TExternalDocumentManager loaded(false);
  loaded.LoadFromSnapshot(LoadED_SnapshotFile(file));
  ASSERT_EQ(loaded.GetCount(), 1);
  EXPECT_EQ(loaded.GetDocument(0)->Url(), "https://example.org");
  // A missing file throws EStorageException.
  EXPECT_THROW(LoadED_SnapshotFile(source + "/missing.xml"), EStorageException);
}

TEST_F(SnapshotTest, ManyItemsLoadInLinearTimeAndTooManyOrTooLargeAreRefused) {
  // A snapshot of n URL documents, generated.
  const auto make = [&](int n) {
    QByteArray items;
    // Each item holds only a URL, so the load makes URL documents and copies no files.
    for (int i = 0; i < n; ++i) items += "<item><url>https://example.org/</url></item>";
    return WriteFile(source + QStringLiteral("/snapshot%1.xml").arg(n),
                     "<ED_Snapshot><TempPath/><child-list>" + items + "</child-list></ED_Snapshot>");
  };
  const auto load = [](const QString& path) {
    TExternalDocumentManager manager(false);
    manager.LoadFromSnapshot(LoadED_SnapshotFile(path));
  };
  const QString smallFile = make(1000);
  const QString largeFile = make(16000);
  const auto [small, large] = test::CpuTimesWithin(
      128, [&] { load(smallFile); }, [&] { load(largeFile); });
  // Sixteen times the entries: about sixteen times the time, where a square would give 256. The
  // bound leaves room for a busy machine, where the large load no longer fits the caches (seen: 66x).
  EXPECT_LT(large, 128 * small) << small << " ns against " << large << " ns";

  // For the rest of this test, reads are limited to 4096 bytes and 20 entries per file.
  const test::ScopedReadLimits limits(4096, 0, 20);
  // Exactly twenty entries are allowed; only more than that is refused.
  EXPECT_NO_THROW(LoadED_SnapshotFile(make(20)));
  const QString tooMany = make(21);
  // A TempPath of 5000 bytes makes the file larger than 4096 bytes while it holds no items.
  const QString tooLarge = WriteFile(
      source + "/large.xml", "<ED_Snapshot><TempPath>" + QByteArray(5000, 'x') + "</TempPath></ED_Snapshot>");
  const std::pair<QString, QString> cases[] = {
      {tooMany,
       "The file \"" + tooMany + "\" holds more than 20 entries, the most that is read from one file."},
      {tooLarge,
       "The file \"" + tooLarge + "\" is larger than 4096 bytes, the most that is read from one file."},
  };
  for (const auto& [path, message] : cases) {
    try {
      LoadED_SnapshotFile(path);
      // The load must throw, so reaching this line counts as a failure.
      ADD_FAILURE() << path.toStdString();
    } catch (const EStorageException& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

}  // namespace
}  // namespace jov
