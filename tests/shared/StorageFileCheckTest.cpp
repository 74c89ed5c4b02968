/*
 * Exercises CheckZipStorageFile and CheckStorageFile, which sort a path into a TStorageFileStatus
 * and fill a TStorageMetaData from the archive comment, together with the locked-file list kept by
 * LockStorageFile and UnlockStorageFile. Fixtures are written under folder_, which MakeTempFolder
 * supplies for each test's fixture. MakeArchive writes real archives through CreateZipFile,
 * WriteFile writes raw bytes for malformed cases, and MakeSparseArchive with EndRecord builds
 * multi-gigabyte sparse files cheaply. CheckWithLittleMemory runs the check in a forked child
 * under an address-space limit, so a check that reads a whole huge file fails there instead of
 * exhausting memory. The expectations cover file content, the declared comment length,
 * permissions, sharing locks held by this or another process, and the stat entry handed back.
 */
#include "shared/storage/StorageFileCheck.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <optional>
#include <utility>

#include "shared/storage/FileStorage.h"
#include "shared/storage/JOVZipFile.h"
#include "shared/storage/LockedFiles.h"
#include "shared/storage/SaveParticipants.h"
#include "shared/storage/StorageMetaData.h"
#include "tests/support/RecordingMetaDataHandler.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::MakeTempFolder;
using test::ReadFile;
using test::WriteFile;
using Status = TStorageFileStatus;

// A zip archive with one item and the given comment (none when empty).
QString MakeArchive(const QString& path, const QString& comment, const QByteArray& item = "data") {
  // The stream is stored under the fixed item name index.xml. The comment is set only when it is
  // non-empty, so the empty case yields an archive with no comment at all, which the check reports
  // as NotStorageFile.
  auto zip = CreateZipFile();
  zip->Open(path, false);
  QBuffer buffer;
  buffer.setData(item);
  buffer.open(QIODevice::ReadOnly);
  zip->AddStream(buffer, "index.xml");
  if (!comment.isEmpty()) zip->set_Comment(comment);
  zip->Close();
  return path;
}

// Builds metadata with one Description entry and serializes it through GetText. The tests expect
// that Description back, and also the JovEnvironment entry that a new TStorageMetaData starts
// with.
QString StorageComment() {
  TStorageMetaData meta;
  meta.SetMetaData("Description", "Bokslut");
  return meta.GetText();
}

class StorageFileCheckTest : public ::testing::Test {
 protected:
  // gtest constructs one fixture per test, so this is evaluated again for every test, and every
  // path the tests write lives under it.
  QString folder_ = MakeTempFolder("check");
};

TEST_F(StorageFileCheckTest, StatusOfFilesByTheirBytes) {
  // These four bytes open a zip local header. Combined with filler, they make files that look like
  // the start of a zip but need not contain a valid end record.
  const QByteArray header("PK\x03\x04", 4);
  const QByteArray storageFile = ReadFile(MakeArchive(folder_ + "/proto.zip", StorageComment()));
  struct Case {
    const char* name;
    QByteArray bytes;
    Status status;
  };
  // The table shows the split the check makes. A file lacking the header, or lacking a comment, is
  // NotStorageFile. A header with no end record that can be found is UnknownError, whether the
  // file is 3004 bytes or 7.
  const Case cases[] = {
      {"storage file", storageFile, Status::Ok},
      {"zip without comment", ReadFile(MakeArchive(folder_ + "/plain.zip", "")), Status::NotStorageFile},
      {"text file", "just some text\r\n", Status::NotStorageFile},
      {"shorter than a header", "PK", Status::NotStorageFile},
      {"empty file", "", Status::NotStorageFile},
      {"zip start without an end record", header + QByteArray(3000, 'x'), Status::UnknownError},
      {"small zip start without an end record", header + "abc", Status::UnknownError},
      {"end record without a comment",
       header + QByteArray(40, 'x') + QByteArray("PK\x05\x06", 4) + QByteArray(18, 0),
       Status::NotStorageFile},
  };
  for (const Case& c : cases) {
    // Each case name doubles as the file name, so names must stay distinct and valid as file
    // names.
    const QString path = WriteFile(folder_ + "/" + c.name, c.bytes);
    TStorageMetaData meta;
    EXPECT_EQ(CheckZipStorageFile(path, &meta), c.status) << c.name;
  }
}

TEST_F(StorageFileCheckTest, CommentIsTheLengthItsEndRecordDeclares) {
  // Below 512 bytes the window is the whole file.
  const QString small = MakeArchive(folder_ + "/small.zip", StorageComment(), "x");
  ASSERT_LT(QFile(small).size(), 512);
  TStorageMetaData meta;
  // Clearing the text first proves that the description read afterwards came from the file and not
  // from what meta already held.
  meta.SetText("");
  EXPECT_EQ(CheckZipStorageFile(small, &meta), Status::Ok);
  EXPECT_EQ(meta.GetDescription(), "Bokslut");
  EXPECT_EQ(meta.GetMetaData("JovEnvironment"), "win32");

  // A comment longer than the first window makes it grow.
  const QString big =
      MakeArchive(folder_ + "/big.zip", "Description=" + QString(1500, 'd'), QByteArray(4000, 'y'));
  // The 1500 'd' characters plus the 12-character key, placed behind 4000 bytes of item data,
  // exceed the first 512-byte window. The check must therefore widen its window to reach the whole
  // declared comment.
  EXPECT_EQ(CheckZipStorageFile(big, &meta), Status::Ok);
  EXPECT_EQ(meta.GetDescription(), QString(1500, 'd'));

  // Bytes after the declared comment are not part of it.
  const QString trailing = MakeArchive(folder_ + "/trailing.zip", "Description=abc");
  QFile file(trailing);
  ASSERT_TRUE(file.open(QIODevice::Append));
  // The appended bytes continue the comment without a leading line break. Reading past the
  // declared length would turn Description into abcdef and add an Extra entry; the expectations
  // below rule out both.
  file.write("def\r\nExtra=1");
  file.close();
  EXPECT_EQ(CheckZipStorageFile(trailing, &meta), Status::Ok);
  EXPECT_EQ(meta.GetDescription(), "abc");
  EXPECT_EQ(meta.GetMetaData("Extra"), "");

  // A record whose comment would run past the end of the file is not the end record.
  const QByteArray record = QByteArray("PK\x05\x06", 4) + QByteArray(16, 0) + QByteArray("\x10\x00", 2);
  const QString cut = WriteFile(folder_ + "/cut.zip", QByteArray("PK\x03\x04", 4) + record + "Description=");
  EXPECT_EQ(CheckZipStorageFile(cut, &meta), Status::UnknownError);
}

// A sparse file of size bytes that starts as a zip archive and ends with tail.
QString MakeSparseArchive(const QString& path, qint64 size, const QByteArray& tail) {
  // Seeking past the four written bytes leaves a hole, so the file takes little disk space where
  // sparse files are supported. size must be at least tail.size() + 4, or the tail overwrites the
  // header. EXPECT is used rather than ASSERT because gtest's ASSERT macros need a void function.
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("PK\x03\x04", 4);
  EXPECT_TRUE(file.seek(size - tail.size()));
  file.write(tail);
  return path;
}

// The end record of an archive with the given comment.
QByteArray EndRecord(const QByteArray& comment) {
  // The record has 22 fixed bytes: the signature, 16 zeroed bytes, then the comment length in two
  // bytes with the low byte first. A 16-byte comment gives 0x10, 0x00. The comment must be shorter
  // than 65536 bytes to fit that field.
  QByteArray record("PK\x05\x06", 4);
  record += QByteArray(16, 0);
  record += char(comment.size() & 0xFF);
  record += char(comment.size() >> 8);
  return record + comment;
}

// The check's status and description, run in a child process whose address space may grow by
// little more than the check's own budget, so that a check that reads the whole file fails there
// instead of filling the machine's memory.
std::pair<int, QString> CheckWithLittleMemory(const QString& path) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, QString()};
  // The child runs the check and writes one status byte followed by the UTF-8 description into the
  // pipe. The parent reads until end of file, which comes once the child has exited and both write
  // ends are closed.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
#if !defined(__SANITIZE_ADDRESS__)
    // Skipped under AddressSanitizer, whose shadow memory needs a large address space. The first
    // field of /proc/self/statm is the current virtual size in pages. If it cannot be read, the
    // base is zero and the limit is just 64 MiB.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    // The limit is the current size plus 64 MiB. For example, 100000 pages of 4096 bytes give
    // about 391 MiB, so the limit is about 455 MiB. Reading a 3 GiB file into memory would exceed
    // it.
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
    const struct rlimit low { limit, limit };
    ::setrlimit(RLIMIT_AS, &low);
#endif
    TStorageMetaData meta;
    // The parent takes the status back from the first byte of the answer and compares it with
    // int(c.status).
    const char status = static_cast<char>(CheckZipStorageFile(path, &meta));
    const QByteArray out = status + meta.GetDescription().toUtf8();
    // _exit skips the exit handlers and static destructors that the child inherited from the test
    // process.
    const bool written = ::write(fds[1], out.constData(), size_t(out.size())) == out.size();
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  QByteArray answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(fds[0]);
  int exit = 0;
  ::waitpid(child, &exit, 0);
  // An empty answer means the child ended before writing anything, for example because it aborted
  // under the memory limit. The result is then -1, which matches no status.
  if (answer.isEmpty()) return {-1, QString()};
  return {answer[0], QString::fromUtf8(answer.mid(1))};
}

TEST_F(StorageFileCheckTest, HugeFilesAreJudgedByTheirTailAlone) {
  // 3 GiB is above what a 32-bit signed size can hold, so offsets past 2^31 are exercised too.
  const qint64 huge = qint64(3) << 30;
  const QByteArray comment = "Description=Stor";
  // The last case leaves 128 KiB (1 << 17 bytes) of zeros after an otherwise valid end record. It
  // must give UnknownError, showing that only a bounded tail of the file is searched.
  const struct {
    const char* name;
    QByteArray tail;
    Status status;
    const char* description;
  } cases[] = {
      {"no end record", "x", Status::UnknownError, ""},
      {"comment at the end", EndRecord(comment), Status::Ok, "Stor"},
      {"end record far before the end", EndRecord(comment) + QByteArray(1 << 17, 0), Status::UnknownError,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = MakeSparseArchive(folder_ + "/" + c.name + ".wfd", huge, c.tail);
    const auto [status, description] = CheckWithLittleMemory(path);
    EXPECT_EQ(status, int(c.status));
    EXPECT_EQ(description, c.description);
    // Each 3 GiB file is removed right after its case, so the sparse files do not pile up in
    // folder_.
    QFile::remove(path);
  }
}

TEST_F(StorageFileCheckTest, StatusOfFilesByTheirState) {
  const QString path = MakeArchive(folder_ + "/s.zip", StorageComment());
  TStorageMetaData meta;
  EXPECT_EQ(CheckZipStorageFile(folder_ + "/missing.zip", &meta), Status::Missing);
  EXPECT_EQ(CheckZipStorageFile(folder_, &meta), Status::CannotOpen) << "a folder";
  // With a nullptr meta the status is still computed.
  EXPECT_EQ(CheckZipStorageFile(path, nullptr), Status::Ok);

  // Locked by this same process: reading stays possible, writing does not.
  LockStorageFile(path);
  meta.SetText("");
  // A lock held by this process still allows reading the comment, so the description is filled in
  // even though the status is Locked.
  EXPECT_EQ(CheckZipStorageFile(path, &meta), Status::Locked);
  EXPECT_EQ(meta.GetDescription(), "Bokslut");
  UnlockStorageFile(path);
  EXPECT_EQ(CheckZipStorageFile(path, &meta), Status::Ok);

  {  // Held with no sharing: not even readable.
    // The archive opened through CreateZipFile holds the file without sharing until zip goes out
    // of scope at the closing brace. The check cannot read it and reports CannotOpen, not Locked.
    auto zip = CreateZipFile();
    zip->Open(path, false);
    EXPECT_EQ(CheckZipStorageFile(path, &meta), Status::CannotOpen);
  }

  // A storage file that nobody may write reports ReadOnly, yet its metadata is still read.
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  EXPECT_EQ(CheckZipStorageFile(path, &meta), Status::ReadOnly);
  EXPECT_EQ(meta.GetDescription(), "Bokslut");
  // A file that is not a storage file stays 2 whatever its permissions.
  const QString text = WriteFile(folder_ + "/t.txt", "text");
  QFile::setPermissions(text, QFile::ReadOwner);
  EXPECT_EQ(CheckZipStorageFile(text, &meta), Status::NotStorageFile);
}

TEST_F(StorageFileCheckTest, CheckGivesTheEntryOfWhatItChecked) {
  const QString storage = MakeArchive(folder_ + "/s.zip", StorageComment());
  const QString readOnly = MakeArchive(folder_ + "/r.zip", StorageComment());
  ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner));
  const QString text = WriteFile(folder_ + "/t.txt", "text");
  const struct {
    QString path;
    Status status;
  } cases[] = {{storage, Status::Ok},
               {readOnly, Status::ReadOnly},
               {text, Status::NotStorageFile},
               {folder_, Status::CannotOpen}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // For every outcome, including CannotOpen on a folder, the third argument receives the same
    // stat that stat() gives for the path. The inode, the mode and the modification seconds are
    // compared.
    struct stat expected {};
    ASSERT_EQ(::stat(QFile::encodeName(c.path).constData(), &expected), 0);
    struct stat entry {};
    TStorageMetaData meta;
    EXPECT_EQ(CheckZipStorageFile(c.path, &meta, &entry), c.status);
    EXPECT_EQ(entry.st_ino, expected.st_ino);
    EXPECT_EQ(entry.st_mode, expected.st_mode);
    EXPECT_EQ(entry.st_mtim.tv_sec, expected.st_mtim.tv_sec);
  }
  struct stat untouched {};
  untouched.st_mode = 0777;
  // On Missing the entry is left untouched, which the 0777 sentinel surviving the call shows.
  EXPECT_EQ(CheckZipStorageFile(folder_ + "/missing.zip", nullptr, &untouched), Status::Missing);
  EXPECT_EQ(untouched.st_mode, 0777u);
}

TEST_F(StorageFileCheckTest, LockOfAnotherProcess) {
  if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "no python3";
  const QString path = MakeArchive(folder_ + "/s.zip", StorageComment());
  QProcess holder;
  // The helper prints held only after flock succeeds, so waiting for its output orders the check
  // after the lock. The sleep keeps the lock held until kill.
  holder.start("python3", {"-c",
                           "import fcntl,sys,time\n"
                           "f=open(sys.argv[1],'rb')\n"
                           "fcntl.flock(f,fcntl.LOCK_SH)\n"
                           "print('held',flush=True)\n"
                           "time.sleep(60)",
                           path});
  ASSERT_TRUE(holder.waitForReadyRead(30000));
  TStorageMetaData meta;
  // A shared lock held by another process gives Locked. By contrast, the sharing-free hold in
  // StatusOfFilesByTheirState gives CannotOpen.
  EXPECT_EQ(CheckZipStorageFile(path, &meta), Status::Locked);
  holder.kill();
  holder.waitForFinished();
  // After kill and waitForFinished the holder is gone and its lock is released, so the same file
  // is Ok again.
  EXPECT_EQ(CheckZipStorageFile(path, &meta), Status::Ok);
}

TEST_F(StorageFileCheckTest, HandlerSeesReadableFilesOnly) {
  const QString storage = MakeArchive(folder_ + "/s.zip", StorageComment());
  const QString readOnly = MakeArchive(folder_ + "/r.zip", StorageComment());
  QFile::setPermissions(readOnly, QFile::ReadOwner);
  const QString text = WriteFile(folder_ + "/t.txt", "text");
  struct Case {
    QString path;
    bool withMeta;
    bool withHandler;
    QStringList calls;
  };
  // This is the single call string RecordingMetaDataHandler should record, carrying the
  // description from the file.
  const QStringList read{"handle Bokslut 1"};
  // The handler is reached only for a readable storage file when both meta and the handler are
  // given. A read-only storage file still reaches it.
  const Case cases[] = {{storage, true, true, read}, {readOnly, true, true, read},
                        {text, true, true, {}},      {storage, false, true, {}},
                        {storage, true, false, {}},  {folder_ + "/none", true, true, {}}};
  for (const Case& c : cases) {
    TStorageMetaData meta;
    test::RecordingMetaDataHandler handler;
    CheckStorageFile(c.path, c.withMeta ? &meta : nullptr, c.withHandler ? &handler : nullptr);
    EXPECT_EQ(handler.calls, c.calls) << c.path.toStdString();
  }

  // A handler rejects the file by raising.
  TStorageMetaData meta;
  TFileStorage storageHandler(nullptr);
  // An exception thrown from the OnMetaData option propagates out of CheckStorageFile to its
  // caller.
  storageHandler.Options().OnMetaData = [](const TStorageMetaData&, bool) { throw Exception("rejected"); };
  EXPECT_THROW(CheckStorageFile(storage, &meta, &storageHandler), Exception);
}

TEST_F(StorageFileCheckTest, LockedFileNamesAreExactAbsolutePaths) {
  const QString path = MakeArchive(folder_ + "/Project.wfd", StorageComment());
  // TLockedFileList is a process-wide singleton, so every lock must be undone before the test
  // ends, or later tests see it.
  auto& list = TLockedFileList::GetInstance();
  LockStorageFile(path);
  try {
    // Names are compared after being made absolute and resolving . and .., but case-sensitively.
    // The /./ spelling therefore counts as the same file and raises, while a different case is a
    // different entry.
    LockStorageFile(folder_ + "/./Project.wfd");
    ADD_FAILURE() << "locked twice";
  } catch (const EStorageException& e) {
    EXPECT_EQ(e.Message(),
              "TLockedFileList.LockFile called twice with filename " + folder_ + "/./Project.wfd");
  }
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.IndexOf(folder_ + "/project.wfd"), -1) << "another case is another file";
  EXPECT_EQ(list.IndexOf(folder_ + "/sub/../Project.wfd"), 0);
  // A path relative to the current directory resolves to the same entry.
  EXPECT_EQ(list.IndexOf(QDir::current().relativeFilePath(path)), 0);

  try {
    // Unlocking a name that is not locked raises and leaves the list as it was.
    UnlockStorageFile(folder_ + "/PROJECT.WFD");
    ADD_FAILURE() << "unlocked another file";
  } catch (const EStorageException& e) {
    EXPECT_EQ(e.Message(),
              "TLockedFileList.UnlockFile called with not locked filename " + folder_ + "/PROJECT.WFD");
  }
  EXPECT_EQ(list.Count(), 1);
  UnlockStorageFile(folder_ + "/sub/../Project.wfd");
  EXPECT_EQ(list.Count(), 0);
  // Unlocking releases the file, so an exclusive read-write open succeeds again.
  EXPECT_TRUE(CanOpenFile(path, FileAccess::ReadWrite, FileShare::Exclusive)) << "the file is closed";
  // Locking a path that does not exist raises EFileOpenError without adding an entry.
  EXPECT_THROW(LockStorageFile(folder_ + "/missing.wfd"), EFileOpenError);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(StorageFileCheckTest, FileStorageCopiesMetaDataAndUnlocksWhenFreed) {
  const QString path = MakeArchive(folder_ + "/s.zip", StorageComment());
  TStorageMetaData own;
  TStorageMetaData read;
  read.SetMetaData("Description", "from file");
  // std::optional lets the test destroy the storage at a chosen point with reset, and then check
  // what its destructor did.
  std::optional<TFileStorage> storage(std::in_place, nullptr);
  int events = 0;
  storage->Options().OnBeforeOverwrite = [&](const TStorageMetaData& o, const TStorageMetaData& n) {
    EXPECT_EQ(&o, &read);
    EXPECT_EQ(&n, &own);
    ++events;
  };
  storage->HandleMetaData(read, true);  // no own metadata, no handler: nothing happens
  storage->SetMetaData(&own);
  // With own metadata set, HandleMetaData copies the lines read into it, so its Description
  // becomes from file.
  storage->HandleMetaData(read, false);
  EXPECT_EQ(own.GetDescription(), "from file");
  // BeforeOverwrite hands both objects by reference to OnBeforeOverwrite, as the address checks in
  // the callback show.
  storage->BeforeOverwrite(read, own);
  EXPECT_EQ(events, 1);

  LockStorageFile(path);
  storage->SetFileName(path);
  storage->SetLocked(true);
  // Destroying a storage marked as locked removes its file name from the singleton list.
  storage.reset();
  EXPECT_EQ(TLockedFileList::GetInstance().IndexOf(path), -1);
  EXPECT_TRUE(EncryptStorage());
}

}  // namespace
}  // namespace jov
