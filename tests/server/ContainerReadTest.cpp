/*
 * Tests how TStorageManager reads and writes containers: zip files with an index.xml listing typed
 * entries and the named items holding each entry's data. Entry, Names and Index build index XML by
 * hand, and MakeContainer writes it with the items. ReadLog records the begin, create, read and
 * end calls the loader makes and the streams it receives. The tests cover the order of those
 * calls, damaged containers, failing begins and ends, file status, and locks across processes.
 * They also cover messages in the server's language, creation dates, password parts from the
 * common settings, and the limit and speed for many entries.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include "platform/registry/Registry.h"
#include "server/storage/StorageManager.h"
#include "server/storage/ZipStorage.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/LockedFiles.h"
#include "shared/storage/StorageFileCheck.h"
#include "tests/server/StorageTestSupport.h"
#include "tests/support/CpuTime.h"
#include "tests/support/ReadLimitsSetting.h"
#include "tests/support/RecordingMetaDataHandler.h"
#include "tests/support/SwedishTexts.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::MakeContainer;
using test::ReadFile;
using test::ReadLog;
using test::TestWriteEntry;
using Status = TStorageFileStatus;

// Builds one index entry; info is always an empty element and children appear only when given,
// e.g. Entry("Leaf", "e", Names({"a"})) gives <entry
// type="Leaf"><descr>e</descr><names><name>a</name></names><info/></entry>.
QByteArray Entry(const QByteArray& type, const QByteArray& descr, const QByteArray& names = {},
                 const QByteArray& children = {}) {
  return "<entry type=\"" + type + "\"><descr>" + descr + "</descr>" + names + "<info/>" +
         (children.isEmpty() ? QByteArray() : "<children>" + children + "</children>") + "</entry>";
}

// Names keep their order, and an entry's streams arrive in that order, as the three-item entry
// below shows.
QByteArray Names(std::initializer_list<QByteArray> names) {
  QByteArray xml = "<names>";
  for (const QByteArray& name : names) xml += "<name>" + name + "</name>";
  return xml + "</names>";
}

// Wraps the entries in the file root after an XML declaration.
QByteArray Index(const QByteArray& entries) { return "<?xml version=\"1.0\"?><file>" + entries + "</file>"; }

// Metadata with only a Description, which the metadata handler sees and CheckZipStorageFile reads
// back.
TStorageMetaData Described(const QString& description) {
  TStorageMetaData meta;
  meta.SetMetaData("Description", description);
  return meta;
}

// Locks path through the lock list in another process until destroyed.
struct OtherProcessLock : test::OtherProcessHolding {
  explicit OtherProcessLock(const QString& path)
      : OtherProcessHolding([&] {
          try {
            LockStorageFile(path);
            return true;
          } catch (...) {
            return false;
          }
        }) {}
};

class ContainerReadTest : public ::testing::Test {
 protected:
  // Only Top and Leaf are registered, so every other type in an index, such as Gone, is unknown.
  void SetUp() override { test::RegisterTestEntries({"Top", "Leaf"}); }
  QString folder_ = test::MakeTempFolder("container");
};

TEST_F(ContainerReadTest, EntriesGetTheirItemsInOrderAndUnknownTypesAreSkippedWithTheirSubtrees) {
  // The index ends with one NUL byte, which the loader tolerates; n1 holds an embedded NUL and n2
  // is empty, to check that streams keep their exact bytes.
  const QByteArray index =
      Index(
          Entry("Leaf", "three", Names({"n0", "n1", "n2"})) + Entry("Leaf", "none") +
          Entry("Leaf", "single", "<name>s0</name>") + Entry("Gone", "skipped", {}, Entry("Leaf", "inner")) +
          Entry("Top", "parent", {},
                Entry("Leaf", "kid", Names({"k0"})) + Entry("Gone", "ghost", {}, Entry("Leaf", "ghostkid"))) +
          Entry("Leaf", "nil", Names({"n0"})) +
          Entry("Top", "own", {},
                Entry("Leaf", "first", Names({"k0"})) + Entry("Leaf", "second", Names({"s0"})))) +
      QByteArray(1, '\0');
  const QString path = MakeContainer(folder_ + "/c.wfd", {{"n0", "zero"},
                                                          {"n1", QByteArray("o\0ne", 4)},
                                                          {"n2", ""},
                                                          {"s0", "single"},
                                                          {"k0", "kid"},
                                                          {"index.xml", index}});
  ReadLog log;
  // For nil the log shows a create followed by a read without a stream, although nil names item
  // n0.
  log.nilStream = {"nil"};
  log.ownChildren = {"own"};
  TStorageManager::Load(path, nullptr, &log);
  // Entries without items get one call without a stream; "own" reads only its first child itself.
  const QStringList expected = {
      "begin three",    "begin none",      "begin single",    "begin parent",    "begin kid",
      "begin nil",      "begin own",       "begin first",     "begin second",    "create three 0",
      "read three 0 0", "create three 1",  "read three 1 0",  "create three 2",  "read three 2 0",
      "read none 0 -",  "create single 0", "read single 0 0", "read parent 0 -", "create kid 0",
      "read kid 0 0",   "create nil 0",    "read nil 0 -",    "read own 0 -",    "create first 0",
      "read first 0 0", "end three",       "end none",        "end single",      "end parent",
      "end kid",        "end nil",         "end own",         "end first",       "end second"};
  // All begins come first in index order, walking into children and skipping Gone entries with
  // everything below them; then come the creates and reads in the same order, then all ends. The
  // lists are joined so a mismatch prints whole.
  EXPECT_EQ(log.calls.join(" | ").toStdString(), expected.join(" | ").toStdString());
  EXPECT_EQ(log.streams["three"], (std::vector<QByteArray>{"zero", QByteArray("o\0ne", 4), ""}));
  EXPECT_EQ(log.streams["single"], std::vector<QByteArray>{"single"});
}

TEST_F(ContainerReadTest, DamagedContainersFailWithTheirMessages) {
  // Messages in the cases use %1 for the container path.
  const QString corrupt = "The file \"%1\" is corrupt and cannot be read.";
  const QByteArray good = Index(Entry("Leaf", "e", Names({"a"})));
  struct Case {
    const char* name;
    std::vector<std::pair<QString, QByteArray>> items;
    QString message;  // %1: the file
  };
  // An empty message means the load must succeed; an index with only unknown entries loads without
  // reading anything.
  const Case cases[] = {
      {"one trailing NUL", {{"a", "x"}, {"index.xml", good + QByteArray(1, '\0')}}, ""},
      {"not XML", {{"a", "x"}, {"index.xml", "<file><entry"}}, "Error parsing Index.xml. ("},
      {"no index", {{"a", "x"}}, "Entry index.xml does not exist."},
      {"named item missing", {{"index.xml", good}}, corrupt},
      {"all entries unknown", {{"index.xml", Index(Entry("Gone", "g", Names({"a"})))}}, ""},
  };
  for (const Case& c : cases) {
    const QString path = MakeContainer(folder_ + "/" + c.name + ".wfd", c.items);
    ReadLog log;
    try {
      TStorageManager::Load(path, nullptr, &log);
      EXPECT_EQ(c.message, "") << c.name;
    } catch (const Exception& e) {
      // The isEmpty check makes a throw fail the cases meant to succeed, since every message
      // starts with an empty string.
      EXPECT_TRUE(e.Message().startsWith(QString(c.message).replace("%1", path)) && !c.message.isEmpty())
          << c.name << ": " << e.Message().toStdString();
    }
  }

  // An item that cannot be decrypted.
  const QString path =
      MakeContainer(folder_ + "/bad.wfd", {{"a", "secret"}, {"index.xml", good}}, TStorageMetaData(), {"a"});
  ReadLog log;
  try {
    TStorageManager::Load(path, nullptr, &log);
    ADD_FAILURE();
  } catch (const ECorruptFileException& e) {
    // A decryption failure reports the same corrupt-file message as a missing item.
    EXPECT_EQ(e.Message(), corrupt.arg(path));
  }
  EXPECT_TRUE(log.calls.contains("end e")) << "the entries are ended after a failed read";
}

TEST_F(ContainerReadTest, AnEmbeddedDocumentThatCannotBeReadLeavesNoTempCopy) {
  // Registers the external-document entry types: a manager entry with one data entry whose item
  // doc is missing or undecryptable. After the failed load the manager holds no documents, and the
  // temp folder holds no ~TempDir* entry, hidden ones included.
  RegisterExternalDocumentEntries();
  const QByteArray index = Index(
      "<entry type=\"EXTERNAL_DOCUMENT_manager\"><descr>m</descr><info/><children>"
      "<entry type=\"EXTERNAL_DOCUMENT_Data\"><descr>d</descr><names><name>doc</name></names>"
      "<info><originalfilename>report.txt</originalfilename></info></entry></children></entry>");
  // The item is missing, or it cannot be decrypted.
  const QString missing = MakeContainer(folder_ + "/missing.wfd", {{"index.xml", index}});
  const QString undecryptable = MakeContainer(
      folder_ + "/undecryptable.wfd", {{"doc", "secret"}, {"index.xml", index}}, TStorageMetaData(), {"doc"});
  for (const QString& path : {missing, undecryptable}) {
    TExternalDocumentManager manager(false);
    EXPECT_THROW(TStorageManager::Load(path, nullptr, &manager), ECorruptFileException) << path.toStdString();
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(QDir(GetTempFilePath()).entryList({"~TempDir*"}, QDir::AllEntries | QDir::Hidden),
              QStringList())
        << path.toStdString();
  }
}

TEST_F(ContainerReadTest, BeginAndEndReadFailures) {
  // e2 names an item that does not exist, so its read fails unless an earlier failure stops the
  // load.
  const QByteArray index =
      Index(Entry("Leaf", "e1") + Entry("Leaf", "e2", Names({"missing"})) + Entry("Leaf", "e3"));
  const QString path = MakeContainer(folder_ + "/c.wfd", {{"index.xml", index}});
  struct Case {
    QStringList failBegin;
    QStringList failEnd;
    QString message;
    QStringList ends;
  };
  // A failed begin stops the load and ends only the entries begun before it: failing e3 ends e1
  // and e2, failing e1 ends none. With no injected failure, the missing item gives the
  // corrupt-file message after every entry is ended.
  const Case cases[] = {
      {{"e3"}, {}, "begin failed in e3", {"end e1", "end e2"}},
      {{"e1"}, {}, "begin failed in e1", {}},
      // EndRead runs after the failed read of e2 and its errors replace that one.
      {{}, {"e1", "e3"}, "\"end failed in e1\",\"end failed in e3\"", {"end e1", "end e2", "end e3"}},
      {{},
       {},
       QStringLiteral("The file \"%1\" is corrupt and cannot be read.").arg(path),
       {"end e1", "end e2", "end e3"}},
  };
  for (const Case& c : cases) {
    ReadLog log;
    log.failBegin = c.failBegin;
    log.failEnd = c.failEnd;
    try {
      TStorageManager::Load(path, nullptr, &log);
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // filter keeps only the end calls, in their order.
    EXPECT_EQ(log.calls.filter("end "), c.ends) << c.message.toStdString();
  }
}

// Each prepared file is loaded and then saved over, and a refused save must leave the bytes as
// they were. A read-only file loads but refuses saving. A lock held by this process or by another
// refuses both, with the same message.
TEST_F(ContainerReadTest, StatusDecidesLoadAndSave) {
  const QByteArray index = Index(Entry("Leaf", "e", Names({"a"})));
  const auto container = [&](const QString& name) {
    return MakeContainer(folder_ + "/" + name, {{"a", "old"}, {"index.xml", index}}, Described("old"));
  };
  enum Prepare { None, ReadOnly, OwnLock, OtherLock };
  struct Case {
    QString path;
    Prepare prepare;
    QString loadError;  // %1: the file; empty: accepted
    QStringList loadCalls;
    QString saveError;
    QStringList saveCalls;
  };
  const QString locked = "The file %1 is locked by another application";
  const QString text = test::WriteFile(folder_ + "/text.wfd", "plain text");
  // A zip written directly with only an index item holding x is not a container, and loading it
  // reports an unknown format.
  auto zip = CreateZipFile();
  zip->Open(folder_ + "/nocomment.wfd", false);
  QBuffer item;
  item.setData("x");
  item.open(QIODevice::ReadOnly);
  zip->AddStream(item, "index.xml");
  zip->Close();
  const Case cases[] = {
      {container("ok.wfd"), None, "", {"handle old 1"}, "", {"handle old 0", "before old new"}},
      {folder_ + "/missing.wfd", None, "The file %1 don't exists.", {}, "", {}},
      {text, None, "Unknown file format in file %1.", {}, "", {}},
      {folder_ + "/nocomment.wfd", None, "Unknown file format in file %1.", {}, "", {}},
      {container("readonly.wfd"), ReadOnly, "", {"handle old 1"}, "The file is read-only", {}},
      {container("own.wfd"), OwnLock, locked, {}, locked, {}},
      {container("other.wfd"), OtherLock, locked, {}, locked, {}},
  };
  for (const Case& c : cases) {
    const QString name = QFileInfo(c.path).fileName();
    // Owner read only, so saving sees a read-only file while loading still works.
    if (c.prepare == ReadOnly) QFile::setPermissions(c.path, QFile::ReadOwner);
    if (c.prepare == OwnLock) LockStorageFile(c.path);
    std::unique_ptr<OtherProcessLock> other;
    // The other process keeps its lock until other is destroyed at the end of the iteration.
    if (c.prepare == OtherLock) other = std::make_unique<OtherProcessLock>(c.path);
    const QByteArray before = ReadFile(c.path);

    // The recorded calls name the descriptions the handler saw: old on load, old and then new on
    // save.
    test::RecordingMetaDataHandler loadChecker;
    ReadLog log;
    try {
      TStorageManager::Load(c.path, &loadChecker, &log);
      EXPECT_EQ(c.loadError, "") << name.toStdString();
      EXPECT_EQ(log.streams["e"], std::vector<QByteArray>{"old"});
    } catch (const EStorageException& e) {
      EXPECT_EQ(e.Message(), c.loadError.arg(c.path)) << name.toStdString();
    }
    EXPECT_EQ(loadChecker.calls, c.loadCalls) << name.toStdString();

    test::RecordingMetaDataHandler saveChecker;
    TestWriteEntry entry("Leaf", "e", {"new"});
    TStorageMetaData meta = Described("new");
    try {
      TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&entry}), meta, c.path, &saveChecker,
                            nullptr);
      EXPECT_EQ(c.saveError, "") << name.toStdString();
      TStorageMetaData written;
      // The saved file must pass the storage check and carry the new description.
      EXPECT_EQ(CheckZipStorageFile(c.path, &written), Status::Ok) << name.toStdString();
      EXPECT_EQ(written.GetDescription(), "new");
    } catch (const EStorageException& e) {
      EXPECT_EQ(e.Message(), c.saveError.arg(c.path)) << name.toStdString();
      EXPECT_EQ(ReadFile(c.path), before) << "refused before anything was written: " << name.toStdString();
    }
    EXPECT_EQ(saveChecker.calls, c.saveCalls) << name.toStdString();
    // Releases the lock taken above so it does not outlast its case.
    if (c.prepare == OwnLock) UnlockStorageFile(c.path);
  }
}

// The desktop shows the server's message when it cannot open a project: a Norwegian server told
// a locked or missing file in English.
TEST_F(ContainerReadTest, TheServersLanguageTellsWhyAFileCannotBeRead) {
  // Satellite texts stay active for this scope, so the storage messages come in that language.
  test::ScopedSatelliteTexts norwegian(QStringLiteral("Quillon.NOR.txt"));
  const QByteArray index = Index(Entry("Leaf", "e", Names({"a"})));
  const QString locked = folder_ + "/locked.wfd";
  MakeContainer(locked, {{"a", "old"}, {"index.xml", index}}, Described("old"));
  // Held for the whole test, so the locked case meets another process's lock.
  OtherProcessLock other(locked);
  const struct {
    QString path;
    QString message;
  } cases[] = {
      {locked, "Filen " + locked + " er låst av et annet program"},
      {folder_ + "/missing.wfd", "Filen " + folder_ + "/missing.wfd finnes ikke."},
      {test::WriteFile(folder_ + "/text.wfd", "plain text"),
       "Ukjent filformat i filen " + folder_ + "/text.wfd."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    ReadLog log;
    try {
      TStorageManager::Load(c.path, nullptr, &log);
      ADD_FAILURE() << "read";
    } catch (const EStorageException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Save copies the Created value from the container it replaces into the caller's meta and the
// written file; an empty or unreadable old value gives the fixed value the cases list.
TEST_F(ContainerReadTest, SaveKeepsTheCreationDateOfTheReplacedContainer) {
  const QByteArray index = Index("");
  TStorageMetaData dated;
  dated.SetCreated(QDateTime(QDate(2001, 2, 3), QTime(4, 5)));
  TStorageMetaData undated;
  undated.SetMetaData("Created", "");
  TStorageMetaData unreadable;
  unreadable.SetMetaData("Created", "sometime");
  const struct {
    const TStorageMetaData* old;
    const char* created;
  } cases[] = {{&dated, "2001-02-03 04:05"}, {&undated, "1899-12-30"}, {&unreadable, "1899-12-30"}};
  for (const auto& c : cases) {
    const QString path = MakeContainer(folder_ + "/c.wfd", {{"index.xml", index}}, *c.old);
    TestWriteEntry entry("Leaf", "e", {"new"});
    TStorageMetaData meta;
    TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&entry}), meta, path, nullptr, nullptr);
    EXPECT_EQ(meta.GetMetaData("Created"), c.created);
    TStorageMetaData written;
    CheckZipStorageFile(path, &written);
    EXPECT_EQ(written.GetMetaData("Created"), c.created);
  }
}

// While another process holds the lock, shared reading still works but exclusive or writing opens
// fail. Save raises without changing the bytes, and the storage check reports Locked while still
// reading the metadata.
TEST_F(ContainerReadTest, SecondProcessCanReadMetaDataButNeitherLockNorSave) {
  const QString path =
      MakeContainer(folder_ + "/Project.wfd", {{"index.xml", Index("")}}, Described("shared"));
  const QByteArray before = ReadFile(path);
  {
    OtherProcessLock first(path);
    // Reading stays open to others, writing and exclusive use do not.
    EXPECT_TRUE(CanOpenFile(path, FileAccess::Read, FileShare::DenyWrite));
    EXPECT_FALSE(CanOpenFile(path, FileAccess::Read, FileShare::Exclusive));
    EXPECT_FALSE(CanOpenFile(path, FileAccess::ReadWrite, FileShare::DenyNone));
    TestWriteEntry entry("Leaf", "e", {"new"});
    TStorageMetaData meta;
    EXPECT_THROW(TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&entry}), meta, path, nullptr,
                                       nullptr),
                 EStorageException);
    EXPECT_EQ(ReadFile(path), before);
    TStorageMetaData read;
    EXPECT_EQ(CheckZipStorageFile(path, &read), Status::Locked);
    EXPECT_EQ(read.GetDescription(), "shared");
  }
  EXPECT_TRUE(CanOpenFile(path, FileAccess::ReadWrite, FileShare::Exclusive))
      << "the lock ended with its process";
}

// The container password is the common prefix, the file's own Password metadata and the common
// suffix, each common part being 9 characters long.
TEST_F(ContainerReadTest, PasswordPartsComeFromTheCommonSettings) {
  const QString prefix = ContainerPasswordPrefix();
  const QString suffix = ContainerPasswordSuffix();
  EXPECT_EQ(prefix.size(), 9);
  EXPECT_EQ(suffix.size(), 9);
  EXPECT_EQ(ContainerPassword("own"), prefix + "own" + suffix);

  const QString path = folder_ + "/c.wfd";
  TestWriteEntry entry("Leaf", "e", {"data"});
  TStorageMetaData meta;
  meta.SetMetaData("Password", "own");  // the file's own part is part of the password
  TStorageManager::Save(SaveItemsOf(std::vector<TestWriteEntry*>{&entry}), meta, path, nullptr, nullptr);
  auto zip = CreateZipFile();
  zip->Open(path, true);
  EXPECT_TRUE(zip->CheckPassword(prefix + "own" + suffix));
  // Without the file's own part the password does not match.
  EXPECT_FALSE(zip->CheckPassword(prefix + suffix));
  zip->Close();

  TJovCommonSettings::Init("Tessdal Lexfors");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Security", true));
  // A 9-character prefix replaces the default, so the file saved with the default prefix now fails
  // with EZipBadPassword.
  registry.WriteString("ContainerPasswordPrefix", "ABCDEFGHI");
  registry.WriteString("ContainerPasswordSuffix", "short");
  EXPECT_EQ(ContainerPassword("own"), "ABCDEFGHIown" + suffix) << "a part of another length is not used";
  ReadLog log;
  EXPECT_THROW(TStorageManager::Load(path, nullptr, &log), EZipBadPassword);
  // Finalize drops the settings, so the default parts apply again and the load succeeds.
  TJovCommonSettings::Finalize();
  TStorageManager::Load(path, nullptr, &log);
  EXPECT_EQ(log.streams["e"], std::vector<QByteArray>{"data"});
}

TEST_F(ContainerReadTest, ManyEntriesLoadInLinearTimeAndBeyondTheLimitAreRefused) {
  // n entries, each with one child; the items are generated, the file stays small.
  const auto make = [&](int n) {
    QByteArray entries;
    for (int i = 0; i < n; ++i) entries += Entry("Top", "t", {}, Entry("Leaf", "l"));
    return MakeContainer(folder_ + QStringLiteral("/many%1.wfd").arg(n), {{"index.xml", Index(entries)}});
  };
  // Each load uses a fresh ReadLog, so recorded calls do not grow across timed runs.
  const auto load = [](const QString& path) {
    ReadLog log;
    TStorageManager::Load(path, nullptr, &log);
  };
  const QString smallFile = make(1000);
  const QString largeFile = make(32000);
  // Both loads are timed in CPU time by the support helper; only their ratio is compared.
  const auto [small, large] = test::CpuTimesWithin(
      300, [&] { load(smallFile); }, [&] { load(largeFile); });
  // 32 times the entries: about 40 times the time on a quiet machine, where a walk from the first
  // entry for each gives over 1000. The bound leaves room for a busy machine, where the large load
  // no longer fits the caches (seen: more than three times the quiet ratio).
  EXPECT_LT(large, 300 * small) << small << " ns against " << large << " ns";

  // The third argument sets the entry limit to 100, which counts children too: make(51) holds 102
  // entries and is refused.
  const test::ScopedReadLimits limits(0, 0, 100);
  ReadLog log;
  TStorageManager::Load(make(50), nullptr, &log);  // 100 entries with the children
  const QString tooMany = make(51);
  try {
    TStorageManager::Load(tooMany, nullptr, &log);
    ADD_FAILURE() << "loaded past the limit";
  } catch (const EStorageException& e) {
    EXPECT_EQ(e.Message(), "The file \"" + tooMany +
                               "\" holds more than 100 entries, the most that is read from one file.");
  }
}

}  // namespace
}  // namespace jov
