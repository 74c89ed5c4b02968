/*
 * Tests the workflow project file end to end: WriteWorkflowFile stores a user data file, metadata
 * lines and a TExternalDocumentManager's documents, and ReadWorkflowFile extracts them again into
 * temp copies. The fixture registers the entry types and records the temp path, and its listing
 * must come back empty after each read or failure. CraftedEntry, saved through SaveCrafted, builds
 * project files the writer would not make: chosen metadata, repeated or missing items, hostile
 * names, and items that expand far beyond their stored size. ScopedReadLimits narrows item limits
 * for the refusal tests, and a refusal must leave the old project and the temp folder unchanged.
 */
#include "server/storage/WorkflowReadWrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <functional>
#include <map>

#include "platform/registry/Registry.h"
#include "server/storage/StorageManager.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/FileShare.h"
#include "shared/storage/JOVZipFile.h"
#include "shared/storage/StorageFileCheck.h"
#include "tests/support/ReadLimitsSetting.h"
#include "tests/support/StoredZipItems.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::ReadFile;
using test::WriteFile;

// A write entry made of parts, for project files of a shape the server never writes.
class CraftedEntry : public IStorageWriteEntry {
 public:
  // Streams are handed out in list order; each info pair becomes one child element of the entry's
  // info node.
  CraftedEntry(QString type, QList<QByteArray> streams, QList<std::pair<QString, QString>> info = {})
      : type_(std::move(type)), streams_(std::move(streams)), info_(std::move(info)) {}
  QString GetEntryType() override { return type_; }
  QString GetDescription() override { return type_; }
  bool GetWriteEnabled() override { return true; }
  // Resetting the cursor lets one entry be saved more than once, as the user file entry shared by
  // two crafted projects is.
  std::unique_ptr<QIODevice> GetFirstStream(const TWriteSettings& s) override {
    next_ = 0;
    return GetNextStream(s);
  }
  // Each call wraps the next byte array in a fresh read-only buffer, and returns nullptr once all
  // are given out. So an empty list gives an entry with no stream, while {""} gives one empty
  // stream.
  std::unique_ptr<QIODevice> GetNextStream(const TWriteSettings&) override {
    if (next_ >= streams_.size()) return nullptr;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(streams_[next_++]);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
  }
  // Pairs are added in list order; the tests use this to set an originalfilename, a url or a long
  // padding value.
  void WriteProperties(XmlElement infoNode, const TWriteSettings&) override {
    for (const auto& [name, value] : info_) infoNode.AddChild(name, value);
  }
  // Children are written under this entry's node in vector order, so a later duplicate comes after
  // an earlier one in the file.
  void WriteChildren(IStorageWriter& writer, const TXMLEntryType& node, const TWriteSettings&) override {
    for (CraftedEntry* child : children) writer.WriteEntry(*child, node);
  }
  // Not owned: each child must outlive the save that writes it.
  std::vector<CraftedEntry*> children;

 private:
  QString type_;
  QList<QByteArray> streams_;
  QList<std::pair<QString, QString>> info_;
  int next_ = 0;
};

class WorkflowFileTest : public ::testing::Test {
 protected:
  // Registers the external document and workflow entry types before any save or read. Also notes
  // the temp path that read items are expected under, which the tests use as a prefix, as in temp
  // + "~TempDir1".
  void SetUp() override {
    RegisterExternalDocumentEntries();
    RegisterWorkflowEntries();
    folder = test::MakeTempFolder("projects");
    temp = GetTempFilePath();
  }
  // Each line is split at its first '=': "FileVersion=10" gives key FileVersion and value 10, and
  // "a=b=c" would give a and "b=c". The crafted top entry is the only item saved.
  static void SaveCrafted(const QString& fileName, CraftedEntry& top, const QStringList& metaLines) {
    TStorageMetaData metaData;
    for (const QString& line : metaLines) metaData.SetMetaData(line.section('=', 0, 0), line.section('=', 1));
    std::vector<CraftedEntry*> items{&top};
    TWriteSettings settings;
    TStorageManager::Save(SaveItemsOf(items), metaData, fileName, nullptr, &settings);
  }
  // Both files and folders are listed, so an empty list also means no temp copy folder was left.
  QStringList TempFiles() const {
    return QDir(temp).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  }

  QString folder;
  QString temp;
};

TEST_F(WorkflowFileTest, AProjectFileRoundTrips) {
  // CR LF, an embedded NUL, 0x01 and 0xff check that the user data is stored byte for byte. sizeof
  // - 1 drops only the literal's terminating NUL.
  static const char kUserData[] = "<data>\r\n\0\x01\xff</data>";
  const QByteArray userData(kUserData, sizeof kUserData - 1);
  const QString dataFile = WriteFile(folder + "/user.xml", userData);
  const QString project = folder + "/5501011234 2021.wfd";
  QString ids[3];
  {
    TExternalDocumentManager documents(false);
    const XmlDocument metadata =
        XmlDocument::ParseMemory("<workflow_externalDoc file-id=\"F\" node-id=\"N\"/>");
    // The ids are kept so the read can be checked against them, which shows that unique ids
    // survive the round trip.
    ids[0] = documents
                 .AddEmbedded(WriteFile(folder + "/e.pdf", "pdf bytes"), "Bokslut\\Bilagor", &metadata, false,
                              "Embedded")
                 ->UniqueId();
    ids[1] = documents.AddLinked(WriteFile(folder + "/l.txt", "l"), "Bokslut", nullptr, "Linked")->UniqueId();
    ids[2] = documents.AddUrl("https://example.org/", "", "Web")->UniqueId();
    WriteWorkflowFile(project, dataFile, "Kund AB", "5501011234", "2021-01-01-2021-12-31", "Standard", "C17",
                      &documents);
  }
  EXPECT_EQ(TempFiles(), QStringList()) << "the writer's temp copies went with its documents";

  TStorageMetaData metaData;
  // CheckStorageFile fills metaData from the stored lines, which the key list below checks in
  // their written order.
  ASSERT_EQ(CheckStorageFile(project, &metaData, nullptr), TStorageFileStatus::Ok);
  QStringList keys;
  for (const QString& line : metaData.Lines()) keys << line.section('=', 0, 0);
  EXPECT_EQ(keys, QStringList({"JovEnvironment", "Created", "LastModified", "BaseId", "Name", "SSN",
                               "FinancialYear", "Template", "ClientId"}));
  EXPECT_EQ(metaData.GetMetaData("BaseId"), "WF");
  EXPECT_EQ(ReadWorkflowFinancialYear(project), "2021-01-01-2021-12-31");
  EXPECT_EQ(ReadWorkflowTemplate(project), "Standard");

  TExternalDocumentManager documents(false);
  QString readData = "unchanged";
  // readData is overwritten with a new temp copy of the user data, not the path that was written.
  ReadWorkflowFile(project, readData, &documents);
  EXPECT_NE(readData, dataFile);
  EXPECT_TRUE(readData.startsWith(temp));
  EXPECT_EQ(ReadFile(readData), userData);
  ASSERT_EQ(documents.GetCount(), 3);
  const TExternalDocument* e = documents.GetDocument(0);
  EXPECT_EQ(e->Kind(), TExternalDocumentKind::Embedded);
  EXPECT_EQ(e->UniqueId(), ids[0]);
  EXPECT_EQ(e->GroupName(), "Bokslut\\Bilagor");
  EXPECT_EQ(e->Description(), "Embedded");
  EXPECT_EQ(e->Metadata().Root().Attribute("node-id"), "N");
  EXPECT_EQ(ReadFile(e->TempFileName()), "pdf bytes");
  // The embedded document's copy lands in the first temp copy folder under the temp path.
  EXPECT_EQ(QFileInfo(e->TempFileName()).path(), temp + "~TempDir1");
  EXPECT_EQ(documents.GetDocument(1)->FilePath(), folder + "/l.txt");
  EXPECT_EQ(documents.GetDocument(1)->GetTopGroupName(), "Bokslut");
  EXPECT_EQ(documents.GetDocument(2)->Url(), "https://example.org/");
  EXPECT_EQ(documents.GetDocument(2)->UniqueId(), ids[2]);
  QFile::remove(readData);
}

// An empty name and client id must leave their lines out entirely rather than be stored with empty
// values.
TEST_F(WorkflowFileTest, EmptyValuesLeaveTheirLinesOut) {
  const QString dataFile = WriteFile(folder + "/user.xml", "d");
  const QString project = folder + "/p.wfd";
  TExternalDocumentManager documents(false);
  WriteWorkflowFile(project, dataFile, "", "5501011234", "2021-01-01-2021-12-31", "Standard", "", &documents);
  TStorageMetaData metaData;
  CheckStorageFile(project, &metaData, nullptr);
  EXPECT_EQ(metaData.GetMetaData("SSN"), "5501011234");
  for (const QString& line : metaData.Lines()) {
    EXPECT_FALSE(line.startsWith("Name=")) << line.toStdString();
    EXPECT_FALSE(line.startsWith("ClientId=")) << line.toStdString();
  }
  // A value holding a line break is refused with an exception rather than written.
  EXPECT_THROW(WriteWorkflowFile(project, dataFile, "Line\nbreak", "1", "2", "3", "", &documents), Exception);
}

// The second write names a user data file that does not exist: it must throw EFileOpenError and
// keep the first file's bytes.
TEST_F(WorkflowFileTest, AFailedWriteLeavesTheOldFileWhole) {
  const QString project = folder + "/p.wfd";
  TExternalDocumentManager documents(false);
  WriteWorkflowFile(project, WriteFile(folder + "/user.xml", "old"), "", "1", "2", "T", "", &documents);
  const QByteArray before = ReadFile(project);
  EXPECT_THROW(WriteWorkflowFile(project, folder + "/missing.xml", "", "1", "2", "T", "", &documents),
               EFileOpenError);
  EXPECT_EQ(ReadFile(project), before);
}

// Only the exact BaseId "WF" or an empty one is accepted. FileVersion passes when empty, 2, 3 or
// 3.0.0, and is refused as newer when 3.1, 4, 10 or not a number.
TEST_F(WorkflowFileTest, MetadataChecksOnReading) {
  struct Case {
    const char* baseId;
    const char* fileVersion;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"WF", "", nullptr},
      {"", "", nullptr},
      {"WF", "3", nullptr},
      {"WF", "2", nullptr},
      {"WF", "3.0.0", nullptr},
      {"wf", "", "EStorageWrongFileFormat"},
      {"XX", "", "EStorageWrongFileFormat"},
      {"WF", "3.1", "EStorageException"},
      {"WF", "4", "EStorageException"},
      {"WF", "10", "EStorageException"},
      {"WF", "x", "EStorageException"},
  };
  TWFMetaDataUtils checker("/some/p.wfd");
  for (const Case& c : cases) {
    TStorageMetaData metaData;
    metaData.SetMetaData("BaseId", c.baseId);
    metaData.SetMetaData("FileVersion", c.fileVersion);
    // With false the checker only reads the values and never throws for any case; the refusal is
    // expected only with true.
    EXPECT_NO_THROW(checker.HandleMetaData(metaData, false));
    try {
      checker.HandleMetaData(metaData, true);
      EXPECT_EQ(c.refusal, nullptr) << c.baseId << " " << c.fileVersion;
    } catch (const Exception& e) {
      ASSERT_NE(c.refusal, nullptr) << c.baseId << " " << c.fileVersion;
      EXPECT_STREQ(e.ClassName(), c.refusal);
      // The message depends on the class: a version refusal has a fixed text, a format refusal
      // names the file path.
      EXPECT_EQ(e.Message(), QString(c.refusal) == "EStorageException"
                                 ? "Filen är av nyare version."
                                 : "Unknown file format in file /some/p.wfd.");
    }
  }
}

// FileVersion=10 is refused before anything is extracted: data keeps its old value and temp stays
// empty.
TEST_F(WorkflowFileTest, ARefusedOrEmptyFileLeavesNoClientDataInTemp) {
  CraftedEntry userFile("WorkflowUserFile", {"client data"});
  CraftedEntry top("WorkflowTop", {});
  top.children = {&userFile};
  const QString newer = folder + "/newer.wfd";
  SaveCrafted(newer, top, {"BaseId=WF", "FileVersion=10"});
  TExternalDocumentManager documents(false);
  QString data = "unchanged";
  EXPECT_THROW(ReadWorkflowFile(newer, data, &documents), EStorageException);
  EXPECT_EQ(data, "unchanged");
  EXPECT_EQ(TempFiles(), QStringList());

  // Extracted, then refused: the documents stay, the user data goes.
  CraftedEntry manager("EXTERNAL_DOCUMENT_manager", {});
  // One empty stream and a url info value make a web-link document with no content.
  CraftedEntry url("EXTERNAL_DOCUMENT_Data", {""}, {{"url", "https://example.org"}});
  manager.children = {&url};
  CraftedEntry noData("WorkflowTop", {});
  noData.children = {&manager};
  const QString empty = folder + "/empty.wfd";
  SaveCrafted(empty, noData, {"BaseId=WF"});
  try {
    ReadWorkflowFile(empty, data, &documents);
    FAIL() << "read a file without data";
  } catch (const EStorageException& e) {
    EXPECT_EQ(e.Message(), "File " + empty + " does not contain any data.");
  }
  // The url document from the refused read stays in the manager.
  EXPECT_EQ(documents.GetCount(), 1);

  // A failure after the user data was extracted.
  CraftedEntry badDocument("EXTERNAL_DOCUMENT_Data", {"x"}, {{"originalfilename", ".."}});
  CraftedEntry badManager("EXTERNAL_DOCUMENT_manager", {});
  badManager.children = {&badDocument};
  CraftedEntry late("WorkflowTop", {});
  late.children = {&userFile, &badManager};
  const QString failing = folder + "/failing.wfd";
  SaveCrafted(failing, late, {"BaseId=WF"});
  EXPECT_THROW(ReadWorkflowFile(failing, data, &documents), EExternalDocumentStorageException);
  EXPECT_EQ(TempFiles(), QStringList());
}

TEST_F(WorkflowFileTest, ExpandingItemsStopAtTheirLimitWithNothingLeftBehind) {
  // A few KB on disk that expand to megabytes, against limits of 64 KiB in memory and 1 MiB on disk.
  const QByteArray big(2 << 20, '\0');
  CraftedEntry smallData("WorkflowUserFile", {"client data"});
  CraftedEntry bigData("WorkflowUserFile", {big});
  CraftedEntry bigDocument("EXTERNAL_DOCUMENT_Data", {big}, {{"originalfilename", "scan.pdf"}});
  CraftedEntry manager("EXTERNAL_DOCUMENT_manager", {});
  manager.children = {&bigDocument};
  // A 100,000-character info value pushes the item's index.xml over the 64 KiB memory limit.
  CraftedEntry longInfo("WorkflowUserFile", {"client data"}, {{"pad", QString(100000, u'x')}});
  struct Case {
    const char* name;
    std::vector<CraftedEntry*> children;
    const char* item;  // a part of the item's name
  };
  const Case cases[] = {
      {"user data", {&bigData}, ".tmp"},
      {"embedded document", {&smallData, &manager}, ".tmp"},
      {"index", {&longInfo}, "index.xml"},
  };
  std::vector<QString> projects;
  for (const Case& c : cases) {
    CraftedEntry top("WorkflowTop", {});
    top.children = c.children;
    projects.push_back(folder + "/" + c.name + ".wfd");
    SaveCrafted(projects.back(), top, {"BaseId=WF"});
    // The stored files stay small, so any refusal comes from what an item expands to, not from the
    // file's size.
    ASSERT_LT(QFileInfo(projects.back()).size(), 64 * 1024) << c.name;
  }

  // Set only after saving, so the limits apply to the reads alone.
  const test::ScopedReadLimits limits(64 * 1024, 1 << 20, 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    TExternalDocumentManager documents(false);
    QString data;
    QElapsedTimer timer;
    timer.start();
    try {
      ReadWorkflowFile(projects[i], data, &documents);
      ADD_FAILURE() << cases[i].name << " was read whole";
    } catch (const EZipItemTooLarge& e) {
      // The message must quote the project path and name the item, a ".tmp" copy or index.xml.
      EXPECT_TRUE(e.Message().contains("\"" + projects[i] + "\"")) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(cases[i].item)) << e.Message().toStdString();
    }
    // A read that decompressed the whole item before refusing it could exceed this bound; stopping
    // at the limit stays well within it.
    EXPECT_LT(timer.elapsed(), 10000) << cases[i].name;  // a busy machine takes a second at most
    EXPECT_EQ(TempFiles(), QStringList()) << cases[i].name;
    // Even the embedded-document case, whose document entry is read before the failure, must leave
    // the manager empty.
    EXPECT_EQ(documents.GetCount(), 0);
  }
}

TEST_F(WorkflowFileTest, UserDataIsHeldToTheXmlItemLimitWhenReadAndWhenSaved) {
  // Far below the limit for files on disk, above the one for XML, which the engine reads whole.
  const QByteArray big(2 << 20, ' ');
  CraftedEntry bigData("WorkflowUserFile", {big});
  CraftedEntry smallData("WorkflowUserFile", {"client data"});
  CraftedEntry bigDocument("EXTERNAL_DOCUMENT_Data", {big}, {{"originalfilename", "scan.pdf"}});
  CraftedEntry manager("EXTERNAL_DOCUMENT_manager", {});
  manager.children = {&bigDocument};
  const QString bomb = folder + "/bomb.wfd";
  const QString withDocument = folder + "/document.wfd";
  {
    CraftedEntry top("WorkflowTop", {});
    top.children = {&bigData};
    SaveCrafted(bomb, top, {"BaseId=WF"});
    top.children = {&smallData, &manager};
    SaveCrafted(withDocument, top, {"BaseId=WF"});
  }
  const QString project = folder + "/p.wfd";
  TExternalDocumentManager documents(false);
  WriteWorkflowFile(project, WriteFile(folder + "/user.xml", "old"), "", "1", "2", "T", "", &documents);
  const QByteArray before = ReadFile(project);
  const QString bigFile = WriteFile(folder + "/big.xml", big);

  const test::ScopedReadLimits limits(1 << 20, 0, 0);
  QString data;
  EXPECT_THROW(ReadWorkflowFile(bomb, data, &documents), EZipItemTooLarge);
  EXPECT_EQ(TempFiles(), QStringList());
  {
    TExternalDocumentManager read(false);
    // The embedded document is as large as the refused user data, yet it reads fine: only user
    // data is held to this limit.
    ReadWorkflowFile(withDocument, data, &read);
    EXPECT_EQ(read.GetCount(), 1) << "a document keeps the limit of files";
    QFile::remove(data);
  }

  try {
    WriteWorkflowFile(project, bigFile, "", "1", "2", "T", "", &documents);
    ADD_FAILURE() << "saved";
  } catch (const EStorageException& e) {
    // The save is refused with the big file's path quoted, and the earlier project stays byte for
    // byte.
    EXPECT_TRUE(e.Message().contains("\"" + bigFile + "\"")) << e.Message().toStdString();
  }
  EXPECT_EQ(ReadFile(project), before);
}

TEST_F(WorkflowFileTest, AnUnchangedDocumentIsCopiedAsStoredAndAnythingElseIsWrittenAfresh) {
  // Incompressible, and above what the zip's workers prepare in memory.
  QByteArray scan(3 << 19, '\0');
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(scan.data()), scan.size() / 4);
  bool prefixSet = false;
  // Writes the container password prefix to the registry after settings are initialized. The flag
  // makes the loop's end delete the key and finalize settings again.
  const auto setPrefix = [&](const QString& prefix) {
    prefixSet = true;
    TJovCommonSettings::Init("Tessdal Lexfors");
    TRegistry registry;
    registry.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Security", true);
    registry.WriteString("ContainerPasswordPrefix", prefix);
  };
  // UTIME_OMIT leaves the access time alone; only the modification time is set, to whole seconds.
  const auto setMtime = [](const QString& path, time_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
  };
  const auto mtimeOf = [](const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim.tv_sec;
  };
  struct Case {
    const char* name;
    // Done between the read and the save: to the project file and the document's temp copy.
    std::function<void(const QString& project, const QString& copy)> change;
    bool copied;
    bool refused = false;  // the save fails and the old file stays
  };
  // Only the first case may copy the stored document as it was. A flipped byte with size and time
  // kept, a new password prefix, or a changed project file time all force a fresh write. The last
  // case shrinks the disk limit to scan.size() - 1, so the document is one byte too large and the
  // save is refused.
  const Case cases[] = {
      {"only the user data changed", [](const QString&, const QString&) {}, true},
      {"a byte of the document, its size and time kept",
       [&](const QString&, const QString& copy) {
         const time_t before = mtimeOf(copy);
         QByteArray bytes = ReadFile(copy);
         bytes[bytes.size() / 2] = static_cast<char>(~bytes[bytes.size() / 2]);
         WriteFile(copy, bytes);
         setMtime(copy, before);
       },
       false},
      {"the container password", [&](const QString&, const QString&) { setPrefix("ABCDEFGHI"); }, false},
      {"the old file, in place",
       [&](const QString& project, const QString&) { setMtime(project, 1000000000); }, false},
      {"the limit for an item", [](const QString&, const QString&) {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString project = folder + "/project.wfd";
    QFile::remove(project);
    {
      TExternalDocumentManager documents(false);
      documents.AddEmbedded(WriteFile(folder + "/scan.pdf", scan), "Bilagor", nullptr, false, "Scan");
      WriteWorkflowFile(project, WriteFile(folder + "/user.xml", "<data/>"), "", "1", "2", "T", "",
                        &documents);
    }
    // The stored bytes of the item whose size equals the scan's: the embedded document as it sits
    // in the zip.
    const QByteArray stored = test::StoredBytesBySize(project)[scan.size()];
    ASSERT_FALSE(stored.isEmpty());

    TExternalDocumentManager documents(false);
    QString data;
    ReadWorkflowFile(project, data, &documents);
    ASSERT_EQ(documents.GetCount(), 1);
    const QString copy = documents.GetDocument(0)->TempFileName();
    c.change(project, copy);
    // Taken after the change, so the read-back document must equal what the temp copy holds at
    // save time.
    const QByteArray expected = ReadFile(copy);
    WriteFile(data, "<data>changed</data>");
    if (c.refused) {
      const test::ScopedReadLimits limits(0, scan.size() - 1, 0);
      const QByteArray before = ReadFile(project);
      EXPECT_THROW(WriteWorkflowFile(project, data, "", "1", "2", "T", "", &documents), EStorageException);
      EXPECT_EQ(ReadFile(project), before);
      QFile::remove(data);
      continue;
    }
    // Twice: the second save copies what the first one wrote, whatever made it write afresh.
    QByteArray before = stored;
    for (int save = 0; save < 2; ++save) {
      WriteWorkflowFile(project, data, "", "1", "2", "T", "", &documents);
      const QByteArray now = test::StoredBytesBySize(project)[scan.size()];
      // On the first save the bytes match only where the case copies; on the second they always
      // match. For the password case: differ on save 0, equal on save 1.
      EXPECT_EQ(now == before, save > 0 || c.copied) << "save " << save;
      before = now;
      TExternalDocumentManager read(false);
      QString readData;
      ReadWorkflowFile(project, readData, &read);
      EXPECT_EQ(ReadFile(readData), "<data>changed</data>");
      ASSERT_EQ(read.GetCount(), 1);
      EXPECT_EQ(ReadFile(read.GetDocument(0)->TempFileName()), expected);
      QFile::remove(readData);
    }
    QFile::remove(data);
    // std::exchange returns the old flag and clears it, so only the case that set the prefix
    // cleans up.
    if (std::exchange(prefixSet, false)) {
      TRegistry().DeleteKey("\\Software\\Tessdal Lexfors\\Common settings\\Security");
      TJovCommonSettings::Finalize();
    }
  }
}

// Two user file items: the later one's data wins, and the earlier one's temp copy must not remain
// beside it.
TEST_F(WorkflowFileTest, TwoUserFilesKeepTheLastOnly) {
  CraftedEntry first("WorkflowUserFile", {"first"});
  CraftedEntry second("WorkflowUserFile", {"second"});
  CraftedEntry top("WorkflowTop", {});
  top.children = {&first, &second};
  const QString project = folder + "/two.wfd";
  SaveCrafted(project, top, {});
  TExternalDocumentManager documents(false);
  QString data;
  ReadWorkflowFile(project, data, &documents);
  EXPECT_EQ(ReadFile(data), "second");
  EXPECT_EQ(TempFiles(), QStringList{QFileInfo(data).fileName()});
  QFile::remove(data);
}

TEST_F(WorkflowFileTest, ACraftedProjectFileCannotWriteOutsideTheTempFolder) {
  // A relative climb, an absolute path inside the projects folder, and a climb with backslashes as
  // separators.
  const QString names[] = {"../../../outside.txt", "/" + folder.mid(1) + "/absolute.txt", "..\\..\\win.txt"};
  CraftedEntry userFile("WorkflowUserFile", {"data"});
  std::vector<std::unique_ptr<CraftedEntry>> documents;
  CraftedEntry manager("EXTERNAL_DOCUMENT_manager", {});
  for (const QString& name : names) {
    documents.push_back(
        std::make_unique<CraftedEntry>("EXTERNAL_DOCUMENT_Data", QList<QByteArray>{"evil"},
                                       QList<std::pair<QString, QString>>{{"originalfilename", name}}));
    manager.children.push_back(documents.back().get());
  }
  CraftedEntry top("WorkflowTop", {});
  top.children = {&userFile, &manager};
  const QString project = folder + "/crafted.wfd";
  SaveCrafted(project, top, {"BaseId=WF"});

  TExternalDocumentManager read(false);
  QString data;
  ReadWorkflowFile(project, data, &read);
  ASSERT_EQ(read.GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    // Whatever the stored name, each copy lands inside a temp copy folder with the document's
    // bytes.
    EXPECT_TRUE(read.GetDocument(i)->TempFileName().startsWith(temp + "~TempDir"));
    EXPECT_EQ(ReadFile(read.GetDocument(i)->TempFileName()), "evil");
  }
  // No file appeared where the climbing name or the absolute path points.
  EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(temp + "../../../outside.txt")));
  EXPECT_FALSE(QFileInfo::exists(folder + "/absolute.txt"));
  QFile::remove(data);
}

// The financial year and template readers return the stored values or an empty string, and never
// throw.
TEST_F(WorkflowFileTest, MetadataOnlyReadsNeverRaise) {
  const QString project = folder + "/p.wfd";
  TExternalDocumentManager documents(false);
  WriteWorkflowFile(project, WriteFile(folder + "/user.xml", "d"), "", "1", "2020-01-01-2020-12-31", "Mall",
                    "", &documents);

  // Held as the server holds an open project: readable, writing denied.
  QProcess holder;
  // flock -s holds a shared lock on the project while sh prints a line and sleeps. Waiting for
  // that line makes sure the lock is taken before the checks.
  holder.start("flock", {"-s", project, "sh", "-c", "echo locked; exec sleep 30"});
  ASSERT_TRUE(holder.waitForReadyRead(30000));
  // The file counts as locked, yet both readers still get their values from it.
  ASSERT_EQ(CheckStorageFile(project, nullptr, nullptr), TStorageFileStatus::Locked);
  EXPECT_EQ(ReadWorkflowFinancialYear(project), "2020-01-01-2020-12-31");
  EXPECT_EQ(ReadWorkflowTemplate(project), "Mall");
  holder.kill();
  holder.waitForFinished();

  const QString notZip = WriteFile(folder + "/not.wfd", "plain text");
  // A missing file, a file that is not a zip, and a folder all give empty strings.
  for (const QString& file : {folder + "/missing.wfd", notZip, folder}) {
    EXPECT_EQ(ReadWorkflowTemplate(file), "") << file.toStdString();
    EXPECT_EQ(ReadWorkflowFinancialYear(file), "") << file.toStdString();
  }
}

}  // namespace
}  // namespace jov
