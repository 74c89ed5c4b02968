/*
 * Tests TExternalDocumentManager and TExternalDocument for three kinds of document: embedded files
 * copied into ~TempDirN folders below the temp folder, linked files referred to by their path, and
 * URLs. The tests cover how copies are named and deleted, and refusals and failed copies that
 * leave the list and the user's files as they were. They also check the info elements that each
 * document reads and writes, dates kept in even seconds, group levels, and embedding and
 * unembedding. Further tests cover open-file checks through other processes and lock files,
 * opening through the shell, and storage round trips that keep stored names inside the temp
 * folder.
 */
#include "shared/documents/ExternalDocument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "platform/clock/Clock.h"
#include "platform/debuglog/DebugLog.h"
#include "platform/shell/Shell.h"
#include "shared/documents/DocumentFiles.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/JOVStorageUnit.h"
#include "tests/shared/support/MemoryStorage.h"
#include "tests/support/FakeShell.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::ReadFile;
using test::WriteFile;

// Parses XML text into a document, used both for metadata and for info nodes.
XmlDocument Metadata(const QByteArray& xml) { return XmlDocument::ParseMemory(xml); }

// Converts ISO text into the TDateTime that the documents use.
TDateTime Date(const char* iso) { return IsoTextToDateTime(QString::fromLatin1(iso)); }

class ExternalDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterExternalDocumentEntries();
    source = test::MakeTempFolder("source");
    temp = GetTempFilePath();
  }
  QString Source(const QString& name, const QByteArray& bytes = "content") {
    return WriteFile(source + "/" + name, bytes);
  }

  QString source;
  QString temp;
};

TEST_F(ExternalDocumentTest, TempCopiesGetFoldersOfTheirOwn) {
  // ~TempDir2 exists before any copy is made, so the search for a free folder must pass over it.
  QDir().mkpath(temp + "~TempDir2");  // left over from an earlier run
  TExternalDocumentManager manager(false);
  // With no copy made yet, the first free name lies in ~TempDir1; asking does not take it, since
  // the first copy still gets that folder.
  EXPECT_EQ(TExternalDocumentManager::MakeTempFileName(temp, "a.txt"), temp + "~TempDir1/a.txt");
  debuglog::ScopedCapture log;
  TExternalDocument* first = manager.AddEmbedded(Source("a.txt", "one"), "G", nullptr, false, "first");
  TExternalDocument* second = manager.AddEmbedded(Source("a.txt", "two"), "G", nullptr, false, "second");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(log.Contains("TExternalDocument.CreateEmbedded : Done"));
  EXPECT_EQ(first->TempFileName(), temp + "~TempDir1/a.txt");
  // The same file name gets a folder of its own, and because ~TempDir2 is taken, that folder is
  // ~TempDir3.
  EXPECT_EQ(second->TempFileName(), temp + "~TempDir3/a.txt");
  EXPECT_EQ(ReadFile(first->TempFileName()), "one");
  EXPECT_EQ(first->OriginalFileName(), "a.txt");
  EXPECT_EQ(first->Extension(), ".txt");
  // Adding a document marks the manager as modified.
  EXPECT_TRUE(manager.IsModified());

  manager.Remove(first);
  EXPECT_FALSE(QFileInfo::exists(temp + "~TempDir1")) << "a freed document deletes its folder";
  // Removing a document frees only that document's own folder.
  EXPECT_TRUE(QFileInfo::exists(temp + "~TempDir2"));
  // The later tests of this process share the temp folder.
  QDir(temp + "~TempDir2").removeRecursively();
}

TEST_F(ExternalDocumentTest, RefusalsLeaveTheListAlone) {
  TExternalDocumentManager manager(false);
  // A folder path is not a file that can be embedded, so the call returns null instead of
  // throwing.
  EXPECT_EQ(manager.AddEmbedded(source + "/", "", nullptr, false, ""), nullptr);
  EXPECT_EQ(manager.AddLinked(source + "/missing.txt", "", nullptr, ""), nullptr);
  EXPECT_EQ(manager.AddUrl("", "", ""), nullptr);
  EXPECT_EQ(manager.GetCount(), 0);
  EXPECT_FALSE(manager.IsModified());
  // GetDocument throws on a bad index, while Documents().GetItem returns null.
  EXPECT_THROW(manager.GetDocument(0), EListError);
  EXPECT_EQ(manager.Documents().GetItem(0), nullptr);
}

TEST_F(ExternalDocumentTest, AFailedEmbedCopyIsReportedAndLeavesNothing) {
  TExternalDocumentManager manager(false);
  // A missing source file throws, unlike the folder path above, which only returned null.
  EXPECT_THROW(manager.AddEmbedded(source + "/gone.txt", "", nullptr, false, ""),
               EExternalDocumentStorageException);
  EXPECT_EQ(manager.GetCount(), 0);
  // The failed copy leaves no ~TempDir folder behind.
  EXPECT_FALSE(QFileInfo::exists(temp + "~TempDir1"));

  TExternalDocument* linked = manager.AddLinked(Source("l.txt"), "", nullptr, "");
  QFile::remove(source + "/l.txt");
  // Embedding a link whose file has gone throws, and the link is not replaced.
  EXPECT_THROW(manager.Embed(linked), EExternalDocumentStorageException);
  EXPECT_EQ(manager.GetDocument(0), linked) << "the link stays";
}

TEST_F(ExternalDocumentTest, InfoNodeDecidesTheKind) {
  struct Case {
    const char* xml;
    TExternalDocumentKind kind;
    const char* extension;
  } cases[] = {
      {"<i><originalfilename>a.doc</originalfilename><url>http://x</url></i>",
       TExternalDocumentKind::Embedded, ".doc"},
      {"<i><filepath>/x/b.pdf</filepath><url>http://x</url></i>", TExternalDocumentKind::Linked, ".pdf"},
      {"<i><url>http://x</url></i>", TExternalDocumentKind::Url, ""},
      {"<i/>", TExternalDocumentKind::Embedded, ""},
  };
  TExternalDocumentManager manager(false);
  // An originalfilename element makes the document Embedded even when a url is present; filepath
  // makes it Linked, a url alone makes it Url, and an empty node counts as Embedded. The extension
  // comes from whichever name is given.
  for (const Case& c : cases) {
    const XmlDocument node = Metadata(c.xml);
    // With an empty file name, no copy is named and no date is read.
    auto document = TExternalDocument::Create("", node.Root(), &manager);
    EXPECT_EQ(document->Kind(), c.kind) << c.xml;
    EXPECT_EQ(document->Extension(), c.extension) << c.xml;
    EXPECT_EQ(document->TempFileName(), "") << c.xml;
    EXPECT_EQ(document->StoredDate(), 0) << c.xml;
  }
}

TEST_F(ExternalDocumentTest, FileDatesAreEvenSecondsBothWays) {
  const QString file = Source("d.txt");
  const XmlDocument node = Metadata(
      "<i><originalfilename>d.txt</originalfilename>"
      "<filedatetime>2021-03-04T10:20:31</filedatetime></i>");
  TExternalDocumentManager manager(true);
  auto document = TExternalDocument::Create(file, node.Root(), &manager);
  // Create set the file's date from the node's filedatetime, turning 10:20:31 into 10:20:30, and
  // stored that same even second.
  EXPECT_EQ(QFileInfo(file).lastModified(), QDateTime(QDate(2021, 3, 4), QTime(10, 20, 30)));
  EXPECT_EQ(document->StoredDate(), Date("2021-03-04T10:20:30"));

  const XmlDocument bad =
      Metadata("<i><originalfilename>d.txt</originalfilename><filedatetime>x</filedatetime></i>");
  // An unreadable date leaves the file's date unchanged.
  TExternalDocument::Create(file, bad.Root(), &manager);
  EXPECT_EQ(QFileInfo(file).lastModified(), QDateTime(QDate(2021, 3, 4), QTime(10, 20, 30))) << "left alone";

  XmlDocument written;
  XmlElement info = written.CreateRoot("info");
  document->WriteElements(info);
  // Every element is written, empty where the document has no value, and the date is written as
  // the even second.
  EXPECT_EQ(written.Save(),
            "<?xml version=\"1.0\"?>\n<info><originalfilename>d.txt</originalfilename>"
            "<filedatetime>2021-03-04T10:20:30</filedatetime><uniqueid/><filepath/><url/>"
            "<description/><groupname/></info>\n");

  TExternalDocument* url = manager.AddUrl("http://example.org", "", "");
  XmlDocument urlInfo;
  url->WriteElements(urlInfo.CreateRoot("info"));
  // A URL has no file, and the date written for it is 1899-12-30.
  EXPECT_EQ(urlInfo.Root().FirstChild("filedatetime").Text(), "1899-12-30");
  // The unique id is braced text of 38 characters.
  EXPECT_TRUE(url->UniqueId().startsWith('{') && url->UniqueId().size() == 38);
}

TEST_F(ExternalDocumentTest, GroupLevels) {
  struct Case {
    const char* group;
    int level;
    const char* expected;
  } cases[] = {{"A", 1, "A"},       {"A", 0, "A"},       {"A", 2, ""},
               {"A\\B\\C", 1, "A"}, {"A\\B\\C", 3, "C"}, {"A\\B\\C", 4, ""},
               {"A\\B", 0, ""},     {"A\\\\C", 2, ""},   {" A \\B", 1, " A "}};
  TExternalDocumentManager manager(false);
  TExternalDocument* document = manager.AddUrl("http://x", "", "");
  // Levels count from 1 along the names separated by backslashes. A level past the end gives empty
  // text, and so does an empty segment. Level 0 gives the name only when it has no separator, and
  // spaces around a segment are kept.
  for (const Case& c : cases) {
    document->SetGroupName(c.group);
    EXPECT_EQ(document->GetGroupLevel(c.level), c.expected) << c.group << " " << c.level;
  }
}

TEST_F(ExternalDocumentTest, EmbedAndUnembedCarryIdentityAndMetadata) {
  TExternalDocumentManager manager(false);
  const XmlDocument metadata = Metadata("<workflow_externalDoc file-id=\"f\" node-id=\"n\"/>");
  // A linked document with a group, metadata and a description, all of which Embed and Unembed
  // must carry over.
  TExternalDocument* linked = manager.AddLinked(Source("x.txt", "linked"), "G\\H", &metadata, "descr");
  const QString id = linked->UniqueId();
  // A URL has no file to embed, so Embed returns null.
  EXPECT_EQ(manager.Embed(manager.AddUrl("http://x", "", "")), nullptr);

  TExternalDocument* embedded = manager.Embed(linked);
  ASSERT_NE(embedded, nullptr);
  // Embed replaces the linked document, so the count stays at two rather than three.
  EXPECT_EQ(manager.GetCount(), 2);
  EXPECT_EQ(embedded->UniqueId(), id);
  EXPECT_EQ(embedded->GroupName(), "G\\H");
  EXPECT_EQ(embedded->Description(), "descr");
  EXPECT_EQ(embedded->Metadata().Root().Attribute("node-id"), "n");
  // A document that is already embedded is not embedded again.
  EXPECT_EQ(manager.Embed(embedded), nullptr);

  const QString target = WriteFile(source + "/out.txt", "user's old file");
  // The first document is not embedded, so Unembed refuses it and the target keeps its text.
  EXPECT_EQ(manager.Unembed(manager.GetDocument(0), target, false), nullptr) << "not embedded";
  const QString tempFolder = QFileInfo(embedded->TempFileName()).path();
  // With false as the last argument, the embedded content is written over the existing target.
  TExternalDocument* relinked = manager.Unembed(embedded, target, false);
  ASSERT_NE(relinked, nullptr);
  EXPECT_EQ(ReadFile(target), "linked");
  EXPECT_EQ(relinked->UniqueId(), id);
  EXPECT_EQ(relinked->FilePath(), target);
  // The ~TempDir folder of the embedded copy is deleted once the document is linked again.
  EXPECT_FALSE(QFileInfo::exists(tempFolder));
}

TEST_F(ExternalDocumentTest, AFailedCopyLeavesTheUsersFileWhole) {
  TExternalDocumentManager manager(false);
  TExternalDocument* embedded = manager.AddEmbedded(Source("e.txt", "embedded"), "", nullptr, false, "");
  const QString target = WriteFile(source + "/target.txt", "keep me");
  // With true as the last argument, saving onto an existing target fails and the target keeps its
  // text.
  EXPECT_FALSE(manager.SaveEmbeddedAs(embedded, target, true));
  EXPECT_EQ(ReadFile(target), "keep me");
  EXPECT_TRUE(manager.SaveEmbeddedAs(embedded, target, false));
  EXPECT_EQ(ReadFile(target), "embedded");

  WriteFile(target, "keep me");
  // With its temp copy gone, the document has nothing left to save or unembed.
  QFile::remove(embedded->TempFileName());
  EXPECT_FALSE(manager.SaveEmbeddedAs(embedded, target, false));
  EXPECT_EQ(manager.Unembed(embedded, target, false), nullptr);
  // Both forms of Unembed fail and leave the target as it was.
  EXPECT_EQ(manager.Unembed(embedded, target, true), nullptr);
  EXPECT_EQ(ReadFile(target), "keep me");
  // source holds e.txt and target.txt and nothing else.
  EXPECT_EQ(QDir(source).entryList(QDir::Files).size(), 2) << "no temp file left beside the target";
  EXPECT_EQ(manager.GetCount(), 1);
}

TEST_F(ExternalDocumentTest, AFileHeldByAnotherProcessIsOpen) {
  TExternalDocumentManager manager(false);
  TExternalDocument* embedded = manager.AddEmbedded(Source("held.xls", "sheet"), "", nullptr, false, "");
  EXPECT_FALSE(embedded->IsOpen());
  const TDateTime stored = embedded->StoredDate();

  QProcess holder;
  // The shell opens the copy for reading on descriptor 3, prints ready and then sleeps, so another
  // process holds the file until it is killed.
  holder.start("/bin/sh", {"-c", "exec 3<\"$0\"; echo ready; exec sleep 30", embedded->TempFileName()});
  // Waiting for "ready" makes sure the file is held before IsOpen is asked.
  ASSERT_TRUE(holder.waitForReadyRead(30000));
  debuglog::ScopedCapture log;
  EXPECT_TRUE(embedded->IsOpen());
  EXPECT_TRUE(log.Contains("TExternalDocument.IsOpen: True"));
  // Saving or unembedding a held copy is refused.
  EXPECT_FALSE(manager.SaveEmbeddedAs(embedded, source + "/copy.xls", false));
  EXPECT_EQ(manager.Unembed(embedded, source + "/copy.xls", false), nullptr);
  // The copy's date is changed while the file is held.
  SetFileDate(embedded->TempFileName(), Date("2020-01-01T00:00:00"));
  XmlDocument info;
  embedded->WriteElements(info.CreateRoot("info"));
  EXPECT_EQ(embedded->StoredDate(), stored) << "an open spreadsheet keeps its last date";
  try {
    embedded->GetFirstStream({});
    FAIL() << "saved a file held open";
  } catch (const EExternalDocumentStorageException& e) {
    EXPECT_TRUE(e.Message().startsWith("Couldn't save the embedded file \"held.xls\""))
        << e.Message().toStdString();
  }
  // Killing the holder closes its descriptor, and waiting for it to finish makes sure it has gone
  // before the next check.
  holder.kill();
  holder.waitForFinished();

  EXPECT_FALSE(embedded->IsOpen());
  embedded->WriteElements(info.Root());
  // Once the holder has gone, WriteElements takes the copy's new date.
  EXPECT_EQ(embedded->StoredDate(), Date("2020-01-01T00:00:00"));
  {
    auto stream = embedded->GetFirstStream({});
    EXPECT_TRUE(embedded->IsOpen()) << "our own unshared stream holds it too";
    EXPECT_EQ(stream->readAll(), "sheet");
  }
  QFile::remove(embedded->TempFileName());
  EXPECT_TRUE(embedded->IsOpen()) << "a missing temp copy counts as open";
  EXPECT_FALSE(manager.AddUrl("http://x", "", "")->IsOpen());
}

TEST_F(ExternalDocumentTest, AnOfficeSuitesLockFileCountsAsOpen) {
  TExternalDocumentManager manager(false);
  TExternalDocument* embedded = manager.AddEmbedded(Source("budget.ods", "sheet"), "", nullptr, false, "");
  const QFileInfo copy(embedded->TempFileName());
  // A lock file with this name beside the copy counts as the document being open, even though no
  // process holds the copy.
  const QString lock = WriteFile(copy.path() + "/.~lock.budget.ods#", ",user,host,01.01.2026 10:00,user;");
  EXPECT_TRUE(embedded->IsOpen());
  // GetFirstStream refuses here just as it does for a held copy.
  EXPECT_THROW(embedded->GetFirstStream({}), EExternalDocumentStorageException);
  QFile::remove(lock);
  EXPECT_FALSE(embedded->IsOpen());
}

TEST(OpenFileScanTest, OneScanAnswersForEveryFileAskedAfterIt) {
  const QString folder = test::MakeTempFolder("scan");
  const QString first = WriteFile(folder + "/first", "1");
  const QString second = WriteFile(folder + "/second", "2");
  const auto hold = [](QProcess& holder, const QString& path) {
    holder.start("/bin/sh", {"-c", "exec 3<\"$0\"; echo ready; exec sleep 30", path});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
  };
  QProcess holdsFirst;
  hold(holdsFirst, first);
  OpenFileScan scan;
  // The scan sees first, which holdsFirst was holding when the scan was made.
  EXPECT_TRUE(scan.IsHeldOpen(first));
  EXPECT_FALSE(scan.IsHeldOpen(second));
  // Opened after the scan: only a new scan sees it.
  QProcess holdsSecond;
  hold(holdsSecond, second);
  // The scan answers from what it found when it was made.
  EXPECT_FALSE(scan.IsHeldOpen(second));
  // IsFileHeldOpen makes a new check and so sees the holder.
  EXPECT_TRUE(IsFileHeldOpen(second));
  // Ends both sleeping shells so that no holder outlives the test.
  for (QProcess* holder : {&holdsFirst, &holdsSecond}) {
    holder->kill();
    holder->waitForFinished();
  }
}

TEST_F(ExternalDocumentTest, ChangeTestFollowsTheTempCopysDate) {
  TExternalDocumentManager manager(false);
  TExternalDocument* embedded = manager.AddEmbedded(Source("c.txt"), "", nullptr, false, "");
  // ClearModified resets the flag, so only the date changes below can set it again.
  manager.ClearModified();
  EXPECT_FALSE(manager.IsModified());
  // TDateTime counts in days, so 1/86400 is one second.
  SetFileDate(embedded->TempFileName(), embedded->ReferenceDate() + 1.0 / 86400);  // one second later
  EXPECT_FALSE(manager.IsModified()) << "within the two-second resolution";
  // Two seconds later counts as a change.
  SetFileDate(embedded->TempFileName(), embedded->ReferenceDate() + 2.0 / 86400);
  EXPECT_TRUE(manager.IsModified());
  // Setting the date back does not clear the change that was found.
  SetFileDate(embedded->TempFileName(), embedded->ReferenceDate());
  EXPECT_TRUE(manager.IsModified()) << "a change stays found until cleared";
  manager.ClearModified();
  EXPECT_FALSE(manager.IsModified());
}

TEST_F(ExternalDocumentTest, SetDateNowUsesTheClock) {
  // The clock is fixed for this test at 07:08:09.
  ScopedClock clock(QDateTime(QDate(2022, 5, 6), QTime(7, 8, 9)));
  TExternalDocumentManager manager(false);
  // true takes the current date from the clock, and 07:08:09 is stored as the even second
  // 07:08:08.
  TExternalDocument* embedded = manager.AddEmbedded(Source("n.txt"), "", nullptr, true, "");
  EXPECT_EQ(embedded->StoredDate(), Date("2022-05-06T07:08:08"));
}

using test::FakeShell;
using test::RecordingMessages;

TEST_F(ExternalDocumentTest, OpeningGoesThroughTheShell) {
  FakeShell shell;
  // The fake shell takes the place of the real one for the length of this test.
  ScopedShell scopedShell(shell);
  auto messages = std::make_shared<RecordingMessages>();
  // Messages go to a recorder instead of being shown.
  ScopedMessageHandler scopedMessages(messages);
  TExternalDocumentManager manager(false);
  TExternalDocument* embedded = manager.AddEmbedded(Source("o.txt"), "", nullptr, false, "");
  TExternalDocument* linked = manager.AddLinked(Source("l.txt"), "", nullptr, "");

  // No handler is known yet, so Open shows the not-associated message and opens nothing.
  embedded->Open();
  EXPECT_EQ(messages->shown, QStringList{"2800 Not an associated file."});
  // With a handler for text/plain, opening goes through the shell.
  shell.handlers.insert("text/plain", "editor.desktop");
  messages->shown.clear();
  embedded->Open();
  linked->Open();
  // The embedded copy opens with temp as its folder, and the linked file opens in its own folder.
  EXPECT_EQ(shell.opened,
            QStringList({embedded->TempFileName() + " in " + temp, source + "/l.txt in " + source}));
  shell.openWorks = false;
  // The shell reports a failure, and the message names the linked file with error code 0.
  linked->Open();
  EXPECT_EQ(messages->shown,
            QStringList{"2801 Unknown error when opening the file \"l.txt\".\r\n\r\nError code: 0"});

  // The linked file is removed before the next Open.
  QFile::remove(source + "/l.txt");
  messages->shown.clear();
  shell.opened.clear();
  linked->Open();
  EXPECT_TRUE(shell.opened.isEmpty());
  EXPECT_TRUE(messages->shown.isEmpty()) << "a gone link opens nothing and says nothing";
}

TEST_F(ExternalDocumentTest, StorageRoundTrip) {
  // The memory storage keeps the index entries and the named items that are written.
  test::MemoryStorage storage;
  QString ids[3];
  {
    TExternalDocumentManager manager(false);
    const XmlDocument metadata =
        Metadata("<workflow_externalDoc file-id=\"f\"><n>1</n></workflow_externalDoc>");
    // Bytes that include zeros check that the stream is copied byte for byte.
    TExternalDocument* e = manager.AddEmbedded(Source("e.bin", QByteArray("\0\1\2bytes", 8)), "A\\B",
                                               &metadata, false, "embedded");
    TExternalDocument* l = manager.AddLinked(Source("l.txt"), "A", nullptr, "linked");
    TExternalDocument* u = manager.AddUrl("https://example.org/", "", "web");
    ids[0] = e->UniqueId();
    ids[1] = l->UniqueId();
    ids[2] = u->UniqueId();
    // Writes the manager and its documents into the memory storage.
    storage.Write(manager);
  }
  // One manager entry, with a child entry for each document.
  const TXMLEntryType top = storage.index.Entry(0);
  EXPECT_EQ(top.GetType(), "EXTERNAL_DOCUMENT_manager");
  EXPECT_EQ(top.GetDescr(), "Embedded documents");
  ASSERT_EQ(top.GetChildren().Count(), 3);
  EXPECT_EQ(top.GetChildren().Entry(0).GetDescr(), "Embedded document embedded");
  // The embedded entry has two items, its file stream and its metadata.
  EXPECT_EQ(top.GetChildren().Entry(0).ItemNames().size(), 2);
  EXPECT_EQ(top.GetChildren().Entry(1).ItemNames().size(), 1) << "no metadata, one stream";
  // The writer deleted its copy when it went, so the reader below can use ~TempDir1 again.
  EXPECT_FALSE(QFileInfo::exists(temp + "~TempDir1")) << "the writing manager has gone";

  TExternalDocumentManager read(false);
  storage.Read(&read);
  ASSERT_EQ(read.GetCount(), 3);
  const TExternalDocument* e = read.GetDocument(0);
  EXPECT_EQ(e->Kind(), TExternalDocumentKind::Embedded);
  EXPECT_EQ(e->UniqueId(), ids[0]);
  EXPECT_EQ(e->GroupName(), "A\\B");
  EXPECT_EQ(ReadFile(e->TempFileName()), QByteArray("\0\1\2bytes", 8));
  // The reader makes a new copy, named after the stored originalfilename.
  EXPECT_EQ(e->TempFileName(), temp + "~TempDir1/e.bin");
  EXPECT_EQ(e->Metadata().Root().FirstChild("n").Text(), "1");
  EXPECT_EQ(read.GetDocument(1)->Kind(), TExternalDocumentKind::Linked);
  EXPECT_EQ(read.GetDocument(1)->FilePath(), source + "/l.txt");
  EXPECT_EQ(read.GetDocument(1)->UniqueId(), ids[1]);
  EXPECT_TRUE(read.GetDocument(1)->Metadata().Root().IsNull());
  EXPECT_EQ(read.GetDocument(2)->Url(), "https://example.org/");
  EXPECT_EQ(read.GetDocument(2)->Description(), "web");
  // A manager read from storage counts as modified.
  EXPECT_TRUE(read.IsModified());

  // Through a storage unit the manager is found or made there.
  TJOVStorageUnit unit(nullptr, false);
  // Reading into a storage unit puts the documents into a manager held by that unit.
  storage.Read(&unit);
  EXPECT_EQ(unit.GetModelManager<TExternalDocumentManager>()->GetCount(), 3);
}

TEST_F(ExternalDocumentTest, AStoredNameNeverLeavesTheTempFolder) {
  struct Case {
    const char* name;
    const char* copy;  // below the temp folder; empty: refused
  } cases[] = {{"../../escaped.txt", "~TempDir1/escaped.txt"},
               {"..\\..\\win.txt", "~TempDir1/win.txt"},
               {"/etc/abs.txt", "~TempDir1/abs.txt"},
               {"..", ""},
               {"sub/", ""}};
  for (const Case& c : cases) {
    test::MemoryStorage storage;
    // Builds by hand a storage entry for one embedded document whose originalfilename is the
    // case's name, together with its payload item.
    TXMLEntryType manager = storage.index.Add();
    manager.SetType("EXTERNAL_DOCUMENT_manager");
    TXMLEntryType entry = manager.GetChildren().Add();
    entry.SetType("EXTERNAL_DOCUMENT_Data");
    entry.GetNames().Add("item");
    entry.GetInfo().AddChild("originalfilename", c.name);
    storage.items.insert("item", "payload");

    TExternalDocumentManager read(false);
    // An empty copy marks a case that must be refused.
    if (*c.copy == 0) {
      // A name with no file part is refused with an exception and adds no document.
      EXPECT_THROW(storage.Read(&read), EExternalDocumentStorageException) << c.name;
      EXPECT_EQ(read.GetCount(), 0);
    } else {
      storage.Read(&read);
      ASSERT_EQ(read.GetCount(), 1) << c.name;
      // Path parts, whether separated by / or by \, are dropped; the copy goes into a new
      // ~TempDir1 under the last part of the name.
      EXPECT_EQ(read.GetDocument(0)->TempFileName(), temp + c.copy) << c.name;
      EXPECT_EQ(read.GetDocument(0)->OriginalFileName(), QFileInfo(c.copy).fileName());
    }
  }
  // Neither the .. walk nor the absolute name produced a file at that place.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(temp + "../../escaped.txt").absoluteFilePath()));
  EXPECT_FALSE(QFileInfo::exists("/etc/abs.txt"));
}

TEST_F(ExternalDocumentTest, KeepFilesManagerDeletesNothing) {
  // The copies' own names: the temp folder is the process's, and earlier tests leave folders in it.
  QString tempFile, embeddedCopy;
  {
    TExternalDocumentManager manager(true);
    TExternalDocument* embedded = manager.AddEmbedded(Source("k.txt"), "", nullptr, false, "");
    tempFile = embedded->TempFileName();
    // A manager made with true keeps the copy of a document it has removed.
    manager.Remove(embedded);
    EXPECT_TRUE(QFileInfo::exists(tempFile));
    TExternalDocument* linked = manager.AddLinked(Source("k2.txt"), "", nullptr, "");
    TExternalDocument* nowEmbedded = manager.Embed(linked);
    ASSERT_NE(nowEmbedded, nullptr);
    // The embedded document takes the keep flag of its manager.
    EXPECT_TRUE(nowEmbedded->KeepTempFiles());
    embeddedCopy = nowEmbedded->TempFileName();
    // Embedding names the copy after the linked file.
    EXPECT_EQ(QFileInfo(embeddedCopy).fileName(), "k2.txt");
  }
  // Destroying the manager also leaves both copies in place.
  EXPECT_TRUE(QFileInfo::exists(tempFile));
  EXPECT_TRUE(QFileInfo::exists(embeddedCopy));
}

}  // namespace
}  // namespace jov
