/*
 * Drives the archive object from CreateZipFile through IZipFile: opening it read-only or writable,
 * adding by stream, file, batch or cache, extracting, deleting, comments, passwords, and recovery
 * from failed writes. ReadItem and AddBytes move bytes through in-memory QBuffers. libzip is
 * called directly to build archives the class did not write, or to check what it stored. python3,
 * zip and unzip check that other tools can read the archives, and some tests skip when those tools
 * are missing. Each test gets a fresh temp folder from the fixture, and the archive path in it
 * does not exist at first.
 */
#include "shared/storage/JOVZipFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <csignal>
#include <map>

#include "shared/framework/TempFiles.h"
#include "shared/storage/FileShare.h"
#include "shared/storage/StorageMetaData.h"
#include "tests/support/StoredZipItems.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ThrownMessage.h"

namespace jov {
namespace {

using test::MakeTempFolder;
using test::ReadFile;
using test::WriteFile;

// Extracts into a memory buffer; any exception from the extraction reaches the caller.
QByteArray ReadItem(IZipFile& zip, const QString& name) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  zip.ExtractToStream(buffer, name);
  return buffer.data();
}

// The buffer must be open for reading before AddStream pulls from it.
void AddBytes(IZipFile& zip, const QString& name, const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  zip.AddStream(buffer, name);
}

// st is zero-initialised, so a failed stat gives inode 0.
ino_t Inode(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_ino;
}

bool HaveTool(const char* name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Waits at most 30 s. A crash gives -1, so it never looks like a successful exit code.
int RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
  QProcess process;
  process.start(program, args);
  process.waitForFinished(30000);
  if (out != nullptr) *out = process.readAllStandardOutput();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class ZipFileTest : public ::testing::Test {
 protected:
  QString folder_ = MakeTempFolder("zip");
  QString archive_ = folder_ + "/a.zip";
};

TEST_F(ZipFileTest, NamesTakeEitherSeparatorAndAnyCase) {
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  EXPECT_EQ(zip->get_Count(), 0);
  EXPECT_FALSE(QFile::exists(archive_)) << "a missing archive is created by the first addition";
  AddBytes(*zip, "Docs\\Sub\\Report.TXT", "hello");
  ASSERT_TRUE(QFile::exists(archive_));
  EXPECT_EQ(zip->get_Count(), 1);
  // The stored name uses forward slashes and keeps the case it was given.
  EXPECT_EQ(zip->get_Entry(0)->GetName(), "Docs/Sub/Report.TXT");
  for (const char* name : {"docs/sub/report.txt", "DOCS\\SUB\\REPORT.TXT", "Docs/Sub\\Report.TXT"}) {
    EXPECT_TRUE(zip->Exists(name)) << name;
    EXPECT_EQ(ReadItem(*zip, name), "hello") << name;
  }
  // The whole path must match, not just the file name.
  EXPECT_FALSE(zip->Exists("Docs/Report.TXT"));
  EXPECT_THROW(zip->get_Entry(1), EListError);

  // Adding under a name that exists replaces the item.
  AddBytes(*zip, "docs/sub/report.txt", "again");
  // The count stays at 1 because the lookup ignores case and treats both separators alike.
  EXPECT_EQ(zip->get_Count(), 1);
  EXPECT_EQ(ReadItem(*zip, "Docs/Sub/Report.TXT"), "again");
}

// The lookup table behind the names: kept current while a batch is staged, first match wins
// when an archive from elsewhere holds names that differ only in case, letters beyond ASCII fold.
TEST_F(ZipFileTest, NameLookupFindsStagedItemsAndTheFirstMatch) {
  const QString base = folder_ + "/base";
  WriteFile(base + "/Ärende.TXT", "upper");
  WriteFile(base + "/ärende.txt", "lower");
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  // The two names fold to the same key, so they go into one item.
  zip->AddFiles({base + "/Ärende.TXT", base + "/ärende.txt"}, base);
  EXPECT_EQ(zip->get_Count(), 1) << "the second name of the batch replaces the first";
  EXPECT_EQ(ReadItem(*zip, "ÄRENDE.txt"), "lower");
  EXPECT_EQ(zip->get_Entry(0)->GetName(), "ärende.txt");
  zip->Close();

  if (!HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  const QString theirs = folder_ + "/theirs.zip";
  // Writes an archive holding two names that differ only in case, which this class would never
  // make itself.
  ASSERT_EQ(RunTool("python3", {"-c",
                                "import sys,zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                " z.writestr('Dir/Read.me','first'); z.writestr('dir/READ.ME','second')\n"
                                " z.writestr('x.bin','x')\n",
                                theirs}),
            0);
  zip->Open(theirs, false);
  ASSERT_EQ(zip->get_Count(), 3);
  // With duplicate keys, the lookup returns the earlier item.
  EXPECT_EQ(ReadItem(*zip, "dir\\read.me"), "first");
  // Deleting by another spelling removes the first match, and after that the lookup finds the
  // second.
  zip->Delete("DIR/READ.ME");
  EXPECT_EQ(zip->get_Count(), 2);
  EXPECT_EQ(ReadItem(*zip, "dir/read.me"), "second") << "the table follows a deletion";
  EXPECT_EQ(ReadItem(*zip, "X.BIN"), "x");
}

TEST_F(ZipFileTest, MissingItemRaisesWithTheNameAsPassed) {
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  AddBytes(*zip, "a.txt", "x");
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  // The message keeps the name exactly as passed, backslash included.
  EXPECT_EQ(test::ThrownMessage([&] { zip->ExtractToStream(sink, "No\\Such.txt"); }),
            "Entry No\\Such.txt does not exist.");

  // An existing target is left alone when the item is missing.
  const QString target = WriteFile(folder_ + "/keep.txt", "precious");
  // The lookup fails before the target is opened, so its content survives.
  EXPECT_THROW(zip->ExtractToFile(target, "missing.txt"), EZipFileException);
  EXPECT_EQ(ReadFile(target), "precious");
}

TEST_F(ZipFileTest, ZeroLengthItemExtractsAsEmpty) {
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  zip->set_Password("pw");
  AddBytes(*zip, "empty.bin", QByteArray());
  AddBytes(*zip, "full.bin", QByteArray(100000, 'z'));
  auto again = CreateZipFile();
  zip->Close();
  // A second object reopens the archive read-only after the first has closed it.
  again->Open(archive_, true);
  again->set_Password("pw");
  EXPECT_EQ(ReadItem(*again, "empty.bin"), QByteArray());
  EXPECT_EQ(ReadItem(*again, "full.bin"), QByteArray(100000, 'z'));
  const QString target = folder_ + "/out.bin";
  // The name differs in case, and the zero-length item still creates an empty file.
  again->ExtractToFile(target, "EMPTY.bin");
  EXPECT_TRUE(QFile::exists(target));
  EXPECT_EQ(QFileInfo(target).size(), 0);
}

TEST_F(ZipFileTest, PasswordsAndCheckPassword) {
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  EXPECT_TRUE(zip->CheckPassword("anything")) << "an archive without items";
  zip->set_Password("Right");
  AddBytes(*zip, "data.xml", "<x/>");
  // An item added while a password is set makes the archive count as encrypted.
  EXPECT_TRUE(zip->get_Encrypted());
  zip->Close();

  zip->Open(archive_, true);
  zip->set_Password("previous");
  // CheckPassword tests a candidate without replacing the stored password, as the check of
  // get_Password below shows.
  EXPECT_TRUE(zip->CheckPassword("Right"));
  EXPECT_FALSE(zip->CheckPassword("wrong"));
  EXPECT_FALSE(zip->CheckPassword(""));
  EXPECT_EQ(zip->get_Password(), "previous");
  // Reading uses the stored password, which is wrong here. It raises EZipBadPassword with this
  // message.
  EXPECT_EQ(test::ThrownMessage([&] { ReadItem(*zip, "data.xml"); }), "Bad password.");
  EXPECT_THROW(ReadItem(*zip, "data.xml"), EZipBadPassword);
  zip->set_Password("Right");
  EXPECT_EQ(ReadItem(*zip, "data.xml"), "<x/>");
}

// One time in 256 a wrong password passes the check byte of the item header; the
// data then fails its checksum, and that is still a bad password.
TEST_F(ZipFileTest, WrongPasswordThatPassesTheHeaderCheckIsBad) {
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  zip->set_Password("secret");
  AddBytes(*zip, "data.txt", QByteArray("some content that is checked by its crc"));
  zip->Close();

  QByteArray slipping;
  int error = 0;
  // Tries "guess0", "guess1" and so on until libzip opens the item, which it does once the header
  // byte matches. At about one in 256, the 100000 tries are far more than needed.
  zip_t* raw = zip_open(QFile::encodeName(archive_).constData(), ZIP_RDONLY, &error);
  ASSERT_NE(raw, nullptr);
  for (int i = 0; i < 100000 && slipping.isEmpty(); ++i) {
    const QByteArray candidate = "guess" + QByteArray::number(i);
    zip_file_t* f = zip_fopen_index_encrypted(raw, 0, 0, candidate.constData());
    if (f != nullptr) {
      slipping = candidate;
      zip_fclose(f);
    }
  }
  // zip_discard closes the archive without writing anything back.
  zip_discard(raw);
  ASSERT_FALSE(slipping.isEmpty());

  zip->Open(archive_, true);
  // The check has to read through to the CRC, so this password fails even though it gets past the
  // header.
  EXPECT_FALSE(zip->CheckPassword(QString::fromLatin1(slipping)));
  zip->set_Password(QString::fromLatin1(slipping));
  EXPECT_THROW(ReadItem(*zip, "data.txt"), EZipBadPassword);
}

TEST_F(ZipFileTest, CommentIsWrittenAtOnceAsWindows1252Bytes) {
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  AddBytes(*zip, "a.txt", "a");
  const QString text = QString::fromUtf8("Name=Åsa €5\r\n");
  zip->set_Comment(text);
  // The archive is read straight after set_Comment, with no Close, to show the comment is already
  // on disk.
  const QByteArray bytes = ReadFile(archive_);
  EXPECT_TRUE(
      bytes.endsWith("Name=\xC5sa \x80"
                     "5\r\n"))
      << bytes.right(20).toHex().constData();

  auto other = CreateZipFile();
  zip->Close();
  other->Open(archive_, true);
  // Reading decodes the bytes back into the same text.
  EXPECT_EQ(other->get_Comment(), text);
  EXPECT_EQ(ReadItem(*other, "a.txt"), "a");

  // A later change of the items keeps the comment.
  other->Close();
  other->Open(archive_, false);
  AddBytes(*other, "b.txt", "b");
  other->Close();
  other->Open(archive_, true);
  EXPECT_EQ(other->get_Comment(), text);
  EXPECT_EQ(other->get_Count(), 2);
}

TEST_F(ZipFileTest, ArchiveWithOnlyACommentExists) {
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  // Setting only a comment is enough to create the archive file.
  zip->set_Comment("only a comment");
  ASSERT_TRUE(QFile::exists(archive_));
  AddBytes(*zip, "a.txt", "a");
  // Delete finds the item without regard to case.
  zip->Delete("A.TXT");
  EXPECT_EQ(zip->get_Count(), 0);
  ASSERT_TRUE(QFile::exists(archive_)) << "deleting the last item keeps the archive";
  zip->Close();
  zip->Open(archive_, true);
  EXPECT_EQ(zip->get_Comment(), "only a comment");
  EXPECT_EQ(zip->get_Count(), 0);
  // Deleting a missing name raises EListError, not a zip exception.
  EXPECT_THROW(zip->Delete("missing"), EListError);
}

// Every change is written over the same file, so a lock held on it stays in force.
TEST_F(ZipFileTest, ChangesKeepTheFileAndItsLock) {
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  AddBytes(*zip, "a.txt", "a");
  // The inode is taken after the first addition, which created the file.
  const ino_t inode = Inode(archive_);
  AddBytes(*zip, "b.txt", "b");
  zip->set_Comment("c");
  zip->Delete(0);
  EXPECT_EQ(Inode(archive_), inode);
  // A writable open holds the file with no sharing, so any other open, even one for reading, is
  // refused.
  EXPECT_FALSE(CanOpenFile(archive_, FileAccess::Read, FileShare::DenyNone)) << "held with no sharing";
  EXPECT_THROW(CreateZipFile()->Open(archive_, true), EFileOpenError);
  zip->Close();
  // Closing releases the lock fully.
  EXPECT_TRUE(CanOpenFile(archive_, FileAccess::ReadWrite, FileShare::Exclusive));

  // Read-only opening lets others read but not write.
  zip->Open(archive_, true);
  auto reader = CreateZipFile();
  reader->Open(archive_, true);
  EXPECT_EQ(reader->get_Count(), 1);
  // A writable open is refused while read-only opens hold the file.
  EXPECT_THROW(CreateZipFile()->Open(archive_, false), EFileOpenError);
}

// Writing stops with the file-size limit hit part-way. An archive that held items is written
// elsewhere and copied over; one that held none is written in place and gets its bytes back, or
// goes when the write made it. Large items pass the write buffer by; libzip then seeks back to
// finish their headers.
TEST_F(ZipFileTest, AFailedWriteLeavesWhatTheArchiveHeld) {
  // 3 << 19 is 1.5 MiB, six times the 256 KiB limit set below.
  QByteArray big(3 << 19, '\0');  // random bytes: deflate cannot make them smaller
  // fillRange writes size / 4 words, which covers every byte.
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, going past the file-size limit makes the write fail instead of killing
  // the test process.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  enum class Held { Nothing, Comment, Item };
  for (const Held held : {Held::Nothing, Held::Comment, Held::Item}) {
    SCOPED_TRACE(static_cast<int>(held));
    QFile::remove(archive_);
    auto zip = CreateZipFile();
    zip->Open(archive_, false);
    if (held != Held::Nothing) zip->set_Comment("kommentar");
    if (held == Held::Item) AddBytes(*zip, "kept.txt", "kept");
    // The bytes on disk before the failing write, to compare against afterwards. With nothing
    // held, no file exists yet.
    const QByteArray before = held == Held::Nothing ? QByteArray() : ReadFile(archive_);

    struct rlimit low = saved;
    low.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    EXPECT_THROW(AddBytes(*zip, "big.bin", big), EZipFileException);
    // The limit is restored before the checks, so ReadFile and the later additions are not cut
    // short.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(QFile::exists(archive_), held != Held::Nothing) << "an archive the write made goes again";
    if (held != Held::Nothing) {
      EXPECT_EQ(ReadFile(archive_), before);
    }
    // The failed addition leaves no item behind.
    EXPECT_EQ(zip->get_Count(), held == Held::Item ? 1 : 0);

    // The same addition succeeds once the limit is lifted, so the object is still usable.
    AddBytes(*zip, "big.bin", big);
    AddBytes(*zip, "after.txt", "after");
    zip->Close();
    zip->Open(archive_, true);
    EXPECT_EQ(zip->get_Count(), held == Held::Item ? 3 : 2);
    EXPECT_EQ(ReadItem(*zip, "big.bin"), big);
    EXPECT_EQ(ReadItem(*zip, "after.txt"), "after");
    EXPECT_EQ(zip->get_Comment(), held == Held::Nothing ? "" : "kommentar");
  }
  ::signal(SIGXFSZ, previous);
}

TEST_F(ZipFileTest, CloseForgetsNameCommentAndPassword) {
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  zip->set_Password("p");
  zip->set_Comment("c");
  zip->Close();
  EXPECT_EQ(zip->get_FileName(), "");
  EXPECT_EQ(zip->get_Password(), "");
  EXPECT_EQ(zip->get_Comment(), "");
  // Close also empties the item list.
  EXPECT_EQ(zip->get_Count(), 0);
}

TEST_F(ZipFileTest, SetFileNameRedirectsLaterChanges) {
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  AddBytes(*zip, "old.txt", "o");
  const QString other = folder_ + "/b.zip";
  // The new file is empty, not a zip archive.
  WriteFile(other, QByteArray());  // an empty temp file, as a save prepares one
  zip->set_FileName(other);
  EXPECT_EQ(zip->get_FileName(), other);
  EXPECT_TRUE(CanOpenFile(archive_, FileAccess::ReadWrite, FileShare::Exclusive))
      << "the old file is released";
  zip->set_Comment("meta");
  AddBytes(*zip, "new.txt", "n");
  // Only the new item is counted, so the items of the old file are not carried over.
  EXPECT_EQ(zip->get_Count(), 1);
  EXPECT_EQ(zip->get_Comment(), "meta");
}

TEST_F(ZipFileTest, ExtractAllRefusesNamesLeavingTheFolder) {
  const QString target = folder_ + "/out";
  for (const char* evil : {"../evil.txt", "a/../../evil.txt", "..\\evil.txt", "/tmp/evil.txt", "\\evil.txt",
                           "C:/evil.txt", ".."}) {
    QFile::remove(archive_);
    auto zip = CreateZipFile();
    zip->Open(archive_, false);
    AddBytes(*zip, "good.txt", "g");
    // The bad name is stored next to a good one, to show ExtractAll checks every name before it
    // writes anything.
    AddBytes(*zip, evil, "e");
    EXPECT_THROW(zip->ExtractAll(target), Exception) << evil;
    EXPECT_FALSE(QFile::exists(target + "/good.txt")) << "nothing is extracted: " << evil;
    EXPECT_FALSE(QFile::exists(folder_ + "/evil.txt")) << evil;
    zip->Close();
  }

  auto zip = CreateZipFile();
  QFile::remove(archive_);
  zip->Open(archive_, false);
  AddBytes(*zip, "top.txt", "t");
  // A ".." inside a name part is allowed, and backslashes become folders.
  AddBytes(*zip, "Sub\\deeper/file..name.txt", "d");
  zip->ExtractAll(target);
  EXPECT_EQ(ReadFile(target + "/top.txt"), "t");
  EXPECT_EQ(ReadFile(target + "/Sub/deeper/file..name.txt"), "d");
}

TEST_F(ZipFileTest, AddFilesUnderABaseFolder) {
  const QString base = folder_ + "/base";
  WriteFile(base + "/top.txt", "t");
  WriteFile(base + "/sub/inner.txt", "i");
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  zip->AddFiles({base + "/top.txt", base + "/sub/inner.txt"}, base);
  // Items are named relative to the base folder.
  EXPECT_EQ(zip->get_Entry(0)->GetName(), "top.txt");
  EXPECT_EQ(zip->get_Entry(1)->GetName(), "sub/inner.txt");
  EXPECT_EQ(ReadItem(*zip, "sub\\inner.txt"), "i");

  EXPECT_EQ(test::ThrownMessage([&] {
              // One missing file makes the whole batch raise with this message.
              zip->AddFiles({base + "/top.txt", base + "/gone.txt"}, base);
            }),
            "Not all files where added to archive.");

  // A file outside the base folder would be stored under an absolute name.
  const QString outside = WriteFile(folder_ + "/outside.txt", "o");
  // The cases are an absolute path outside base, a path that climbs out of base, and a relative
  // name that climbs out. Each is refused both in a batch and alone, and the count stays the same.
  for (const QString& line : {outside, base + "/../outside.txt", QString("../outside.txt")}) {
    const int before = zip->get_Count();
    EXPECT_THROW(zip->AddFiles({base + "/top.txt", line}, base), Exception) << line.toStdString();
    EXPECT_THROW(zip->AddFile(line, base), Exception) << line.toStdString();
    EXPECT_EQ(zip->get_Count(), before);
  }
  // No item ever gets a name beginning with '/'.
  for (int i = 0; i < zip->get_Count(); ++i) EXPECT_FALSE(zip->get_Entry(i)->GetName().startsWith('/'));
}

// Small files are deflated and encrypted ahead on other threads, large ones stream through
// libzip: each item must come back whole under its own name, also one that replaces an item.
TEST_F(ZipFileTest, AddedFilesOfEverySizeComeBackWhole) {
  const QString base = folder_ + "/files";
  QRandomGenerator random(7);
  // The generator is seeded, so every run makes the same bytes.
  const auto randomBytes = [&](int size) {
    QByteArray bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random.bounded(256));
    return bytes;
  };
  std::map<QString, QByteArray> expected;
  expected["empty"] = QByteArray();
  expected["one"] = "x";
  expected["text"] = QByteArray("debet kredit ").repeated(200);
  expected["random"] = randomBytes(3000);
  expected["large"] = randomBytes((1 << 20) + 1);
  // Forty sizes from 0 to 39 * 97 = 3783 bytes, each followed by its index so no two are alike.
  for (int i = 0; i < 40; ++i)
    expected[QString("many%1").arg(i)] = randomBytes(i * 97) + QByteArray::number(i);
  QStringList lines;
  for (const auto& [name, bytes] : expected) lines.append(WriteFile(base + "/" + name, bytes));

  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  zip->set_Password("Pa55");
  zip->AddFiles(lines, base);
  // Replaced by name, from a new file of other content.
  expected["text"] = "replaced";
  // "TEXT" folds to the existing "text", so it replaces that item and the expected count does not
  // change.
  zip->AddFile(WriteFile(base + "/TEXT", "replaced"), base);
  zip->Close();

  auto again = CreateZipFile();
  again->Open(archive_, true);
  EXPECT_EQ(again->get_Count(), static_cast<int>(expected.size()));
  EXPECT_TRUE(again->get_Encrypted());
  EXPECT_FALSE(again->CheckPassword("wrong"));
  again->set_Password("Pa55");
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(ReadItem(*again, name), bytes);
  }
  if (HaveTool("unzip")) {
    QByteArray out;
    // unzip -t tests every item's CRC with the password.
    EXPECT_EQ(RunTool("unzip", {"-t", "-P", "Pa55", archive_}, &out), 0) << out.constData();
  }
}

TEST_F(ZipFileTest, AStoredItemIsCopiedAsItIsOnlyWhereItReadsBackTheSame) {
  QRandomGenerator random(3);
  QByteArray large((1 << 20) + 4096, '\0');  // made by libzip itself, not by the workers
  for (char& c : large) c = static_cast<char>(random.bounded(256));
  const std::map<QString, QByteArray> contents = {{"text", QByteArray("debet kredit ").repeated(300)},
                                                  {"large", large}};
  const QString encrypted = folder_ + "/encrypted.zip";
  const QString plain = folder_ + "/plain.zip";
  for (const QString& path : {encrypted, plain}) {
    auto zip = CreateZipFile();
    zip->Open(path, false);
    zip->set_Password(path == encrypted ? "Pa55" : "");
    // Without a base folder, the item is named after the file name alone.
    for (const auto& [name, bytes] : contents) zip->AddFile(WriteFile(folder_ + "/in/" + name, bytes));
    zip->Close();
  }
  // Made by libzip's own encryption, whose header checks against the item's time.
  const QString byLibzip = folder_ + "/libzip.zip";
  {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(byLibzip).constData(), ZIP_CREATE, &error);
    const QByteArray& bytes = contents.at("large");
    const zip_int64_t index =
        zip_file_add(zip, "large", zip_source_buffer(zip, bytes.constData(), bytes.size(), 0), 0);
    // Traditional PKWARE encryption, as libzip itself writes it.
    zip_file_set_encryption(zip, index, ZIP_EM_TRAD_PKWARE, "Pa55");
    ASSERT_EQ(zip_close(zip), 0);
  }
  // The size and CRC-32 of each item, as the archive states them.
  const auto stated = [](const QString& path, const char* name) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    zip_stat_t st;
    zip_stat(zip, name, 0, &st);
    zip_discard(zip);
    return std::pair<qint64, quint32>(static_cast<qint64>(st.size), st.crc);
  };
  // sizeOff and crcOff shift the stated size and CRC, so the values given no longer match the
  // stored item.
  struct Case {
    const char* name;
    QString source;
    QString sourcePassword;
    const char* item;
    QString password;  // of the archive the item goes into
    qint64 sizeOff = 0;
    quint32 crcOff = 0;
    bool copied;
  };
  // A raw copy happens only when both archives use the same password, or both have none, the
  // header check does not depend on the item's time, and the stated size and CRC match.
  const Case cases[] = {
      {"deflated by the workers, same password", encrypted, "Pa55", "text", "Pa55", 0, 0, true},
      {"deflated by libzip, same password", encrypted, "Pa55", "large", "Pa55", 0, 0, true},
      {"another password", encrypted, "Pa55", "large", "0ther", 0, 0, false},
      {"into an archive without a password", encrypted, "Pa55", "text", "", 0, 0, false},
      {"unencrypted into one with a password", plain, "", "text", "Pa55", 0, 0, false},
      {"its header checked against its time", byLibzip, "Pa55", "large", "Pa55", 0, 0, false},
      {"unencrypted, both", plain, "", "large", "", 0, 0, true},
      {"other bytes of the same size", encrypted, "Pa55", "text", "Pa55", 0, 1, false},
      {"another size", encrypted, "Pa55", "text", "Pa55", 1, 0, false},
      {"no such item", encrypted, "Pa55", "none", "Pa55", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = CreateZipFile();
    source->Open(c.source, true);
    source->set_Password(c.sourcePassword);
    const QString target = folder_ + "/target.zip";
    QFile::remove(target);
    auto zip = CreateZipFile();
    zip->Open(target, false);
    zip->set_Password(c.password);
    // The target already holds an item made afresh, so the copy joins a non-empty archive.
    AddBytes(*zip, "other", "made afresh");
    const auto [size, crc] = stated(c.source, c.item);
    // AddStoredItem reports whether the stored bytes were copied as they are.
    EXPECT_EQ(zip->AddStoredItem(*source, c.item, "copy", size + c.sizeOff, crc + c.crcOff), c.copied);
    zip->Save();
    zip->Close();
    source->Close();

    auto again = CreateZipFile();
    again->Open(target, true);
    again->set_Password(c.password);
    // A refused copy adds nothing, so only the fresh item is there.
    EXPECT_EQ(again->get_Count(), c.copied ? 2 : 1);
    EXPECT_EQ(ReadItem(*again, "other"), "made afresh");
    if (!c.copied) continue;
    EXPECT_EQ(ReadItem(*again, "copy"), contents.at(c.item));
    again->Close();
    // The stored bytes of the item of that size must be the same in both archives, so the data
    // went over unchanged.
    EXPECT_TRUE(test::StoredBytesBySize(target)[size] == test::StoredBytesBySize(c.source)[size]);
    if (HaveTool("unzip")) {
      QByteArray out;
      EXPECT_EQ(RunTool("unzip", {"-t", "-P", c.password, target}, &out), 0) << out.constData();
    }
  }
}

TEST_F(ZipFileTest, CacheStagesAdditionsUntilFlush) {
  const QString base = folder_ + "/base";
  const QString file = WriteFile(base + "/sub/inner.txt", "i");
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  zip->set_UseCache(true);
  EXPECT_TRUE(zip->get_UseCache());
  // With the cache on, additions are only staged, including one named relative to base.
  zip->AddFile("sub/inner.txt", base);
  AddBytes(*zip, "Folder\\stream.bin", "s");
  zip->AddFile(file);
  EXPECT_EQ(zip->get_Count(), 0) << "nothing is zipped before the flush";

  // Bad names are refused at once while staging, not at the flush.
  for (const char* bad : {"../x", "a/../x", "C:\\x", "/abs/x", "\\abs"}) {
    EXPECT_EQ(test::ThrownMessage([&] { AddBytes(*zip, bad, "x"); }),
              QString("TVclZipImpl.MakeValidEntryName: Invalid entryname: ") + bad)
        << bad;
  }
  // A file that cannot be copied into the stage is reported at once, with its path.
  EXPECT_EQ(test::ThrownMessage([&] { zip->AddFile(folder_ + "/none.txt"); }),
            "TVclZipImpl.AddToCache: Could not copy file: " + folder_ + "/none.txt");

  // The flush zips every staged item and leaves the cache on for later additions.
  zip->FlushCache();
  EXPECT_TRUE(zip->get_UseCache());
  EXPECT_EQ(zip->get_Count(), 3);
  EXPECT_EQ(ReadItem(*zip, "sub/inner.txt"), "i");
  EXPECT_EQ(ReadItem(*zip, "folder/stream.bin"), "s");
  // The file added without a base folder is stored under its file name alone.
  EXPECT_EQ(ReadItem(*zip, "inner.txt"), "i");
  // Nothing of the staging folder is left in the temp folder.
  EXPECT_TRUE(QDir(GetTempFilePath()).entryList({"zipcache-*"}, QDir::Dirs).isEmpty());
}

TEST_F(ZipFileTest, OpenOfSomethingElse) {
  WriteFile(archive_, "this is no zip archive at all, just some text");
  auto zip = CreateZipFile();
  EXPECT_THROW(zip->Open(archive_, false), EZipFileException);
  // A failed open must not keep the file held.
  EXPECT_TRUE(CanOpenFile(archive_, FileAccess::ReadWrite, FileShare::Exclusive)) << "released after failure";
  // A folder fails when the file is opened, before any zip parsing.
  EXPECT_THROW(zip->Open(folder_, false), EFileOpenError);
}

// Archives made here must open with other zip tools, and theirs here.
TEST_F(ZipFileTest, OtherToolsReadOurArchivesAndWeReadTheirs) {
  if (!HaveTool("zip") || !HaveTool("unzip") || !HaveTool("python3")) GTEST_SKIP() << "zip tools missing";
  // Shaped as a storage container: encrypted items and the scrambled metadata as comment.
  TStorageMetaData meta;
  meta.SetMetaData("Description", "Bokslut 2008");
  auto zip = CreateZipFile();
  zip->Open(archive_, false);
  zip->set_Password("Pa55");
  // The scrambled metadata text becomes the archive comment, so other tools must carry it
  // unchanged.
  zip->set_Comment(meta.GetText());
  AddBytes(*zip, "index.xml", "<file/>");
  AddBytes(*zip, "0001", QByteArray(5000, 'q'));
  zip->Close();

  QByteArray out;
  EXPECT_EQ(RunTool("unzip", {"-t", "-P", "Pa55", archive_}, &out), 0) << out.constData();
  EXPECT_EQ(RunTool("unzip", {"-p", "-P", "Pa55", archive_, "index.xml"}, &out), 0);
  EXPECT_EQ(out, "<file/>");
  // unzip must fail with a wrong password, which shows the items really are encrypted.
  EXPECT_NE(RunTool("unzip", {"-p", "-P", "wrong", archive_, "index.xml"}, &out), 0);
  // Checks that every item has bit 0 (encrypted) set in its general-purpose flags, then prints the
  // content and the comment separated by '|'.
  EXPECT_EQ(RunTool("python3",
                    {"-c",
                     "import sys,zipfile\n"
                     "z=zipfile.ZipFile(sys.argv[1])\n"
                     "assert all(i.flag_bits & 1 for i in z.infolist())\n"
                     "sys.stdout.write(z.read('index.xml',pwd=b'Pa55').decode()+'|'+z.comment.decode())",
                     archive_},
                    &out),
            0);
  const QList<QByteArray> parts = out.split('|');
  ASSERT_EQ(parts.size(), 2) << out.constData();
  EXPECT_EQ(parts[0], "<file/>");
  TStorageMetaData read;
  // Python decodes the comment as Latin-1 bytes, and the metadata must read back the same from it.
  read.SetText(QString::fromLatin1(parts[1]));
  EXPECT_EQ(read.Lines(), meta.Lines());
  EXPECT_EQ(read.GetDescription(), "Bokslut 2008");

  const QString theirs = folder_ + "/theirs.zip";
  const QString source = folder_ + "/src";
  WriteFile(source + "/dir/note.txt", "from zip");
  QProcess process;
  process.setWorkingDirectory(source);
  // zip encrypts the item with its own password scheme.
  process.start("zip", {"-q", "-e", "-P", "pw", theirs, "dir/note.txt"});
  ASSERT_TRUE(process.waitForFinished(30000));
  ASSERT_EQ(process.exitCode(), 0);
  auto other = CreateZipFile();
  other->Open(theirs, true);
  EXPECT_TRUE(other->CheckPassword("pw"));
  EXPECT_FALSE(other->CheckPassword("px"));
  other->set_Password("pw");
  // An item written by another tool is found by a backslashed, case-folded name.
  EXPECT_EQ(ReadItem(*other, "DIR\\note.txt"), "from zip");

  // With folder items, as "zip -r" writes them.
  const QString recursive = folder_ + "/recursive.zip";
  process.start("zip", {"-q", "-r", "-e", "-P", "pw", recursive, "dir"});
  ASSERT_TRUE(process.waitForFinished(30000));
  other->Close();
  other->Open(recursive, true);
  other->set_Password("pw");
  // ExtractAll must cope with the folder items that "zip -r" writes and still put the file where
  // it belongs.
  other->ExtractAll(folder_ + "/unpacked");
  EXPECT_EQ(ReadFile(folder_ + "/unpacked/dir/note.txt"), "from zip");
}

}  // namespace
}  // namespace jov
