/*
 * Tests the install-side service-pack helpers: URL splitting and plain-name checks, backing up
 * installed files, numbered unpack folders, digest and Ed25519 signature checks, unpacking a zip
 * into one flat folder under a byte budget, writing the updater's command file, and choosing the
 * public key. The fixture points the update settings' program folder at a fresh temp folder before
 * each test, so every helper that reads installed files reads from there. Several cases plant a
 * symbolic link to a file elsewhere and then require that file to keep its contents and the link
 * to be gone. Refused input is expected to leave nothing written.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/registry/Registry.h"
#include "shared/framework/TempFiles.h"
#include "tests/update/CryptoFixtures.h"
#include "tests/update/UpdateTestSupport.h"
#include "tests/update/ZipFixtures.h"
#include "update/common/UpdateFolders.h"
#include "update/install/ServicePackFiles.h"

namespace jov {
namespace {

class ServicePackFilesTest : public test::UpdateTest {
 protected:
  // The base SetUp runs first, then ExeFolder gets a trailing slash because the helpers and these
  // tests join file names to it directly.
  void SetUp() override {
    UpdateTest::SetUp();
    program = test::MakeTempFolder("program") + "/";
    TJovUpdateSettings::GetInstance().ExeFolder = program;
  }
  // Hidden and system entries are listed too, so even a stray dot file left behind by a refused
  // unpack would fail the emptiness checks.
  QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  }
  QString program;
};

// The cases pin the split: file is the text after the last slash (empty when the URL ends in one),
// and without any slash the host is empty and path and file are both the whole text.
TEST(SplitUrl, HostPathAndFileName) {
  const struct {
    const char* url;
    const char* host;
    const char* path;
    const char* file;
  } cases[] = {
      {"http://updates.example/Update/Workflow/sp5.zip", "updates.example", "/Update/Workflow/sp5.zip",
       "sp5.zip"},
      {"https://h/a.zip", "https:", "//h/a.zip", "a.zip"},
      {"updates.example/sp5.zip", "updates.example", "/sp5.zip", "sp5.zip"},
      {"sp5.zip", "", "sp5.zip", "sp5.zip"},
      {"http://h/dir/", "h", "/dir/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    QString host, path, file;
    SplitUrl(c.url, host, path, file);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(file, c.file);
  }
  // Empty, dot and dot-dot names and any name holding a slash or backslash are not plain; a bare
  // name with an extension is.
  for (const char* bad : {"", ".", "..", "a\\b.zip", "a/b"}) EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  EXPECT_TRUE(IsPlainFileName("sp5.upd"));
}

TEST_F(ServicePackFilesTest, BackupCopiesInstalledFilesOverOlderCopies) {
  // The program folder holds the newer copy and the backup holds an older one, so the backup must
  // end up with the program folder's bytes.
  test::WriteFile(program + "Ploverk", "program 2");
  test::WriteFile(program + "lang/Ploverk.SVE", "texts");
  const QString backup = UpdateBackupFolder();
  test::WriteFile(backup + "Ploverk", "program 1");
  // The backup's Quillon is a link to a file outside; copying must replace the link itself rather
  // than write through it into the target.
  const QString outside = test::WriteFile(test::MakeTempFolder("outside") + "/victim", "untouched");
  ASSERT_EQ(
      ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(backup + "Quillon").constData()),
      0);
  test::WriteFile(program + "Quillon", "server");

  // NotInstalled.so has no installed file, so it is skipped without a backup copy and without
  // failing the whole call.
  const QStringList names{"Ploverk", "lang/Ploverk.SVE", "NotInstalled.so", "Quillon"};
  EXPECT_TRUE(BackupFiles(&names));
  EXPECT_EQ(test::ReadFile(backup + "Ploverk"), "program 2");
  EXPECT_EQ(test::ReadFile(backup + "lang/Ploverk.SVE"), "texts");
  EXPECT_FALSE(QFile::exists(backup + "NotInstalled.so"));
  EXPECT_EQ(test::ReadFile(backup + "Quillon"), "server");
  EXPECT_FALSE(QFileInfo(backup + "Quillon").isSymLink()) << "a link at the name is replaced, never followed";
  EXPECT_EQ(test::ReadFile(outside), "untouched");

  // Names leading out of the program folder, absolute names and backslash paths each make the call
  // return false.
  for (const char* hostile : {"../Ploverk", "/etc/hostname", "lang\\..\\x"}) {
    const QStringList bad{hostile};
    EXPECT_FALSE(BackupFiles(&bad)) << hostile;
  }
  EXPECT_FALSE(BackupFiles(nullptr));
}

// Each call takes a new numbered folder under UpdBackup; a number already present on disk, like
// upd3 here, is passed over rather than reused.
TEST_F(ServicePackFilesTest, UnpackFoldersAreNewEachRunAndTheBackupFolderIsNoLink) {
  const QString first = CreateUnpackFolder();
  EXPECT_TRUE(first.endsWith("/UpdBackup/upd1/"));
  EXPECT_TRUE(CreateUnpackFolder().endsWith("/UpdBackup/upd2/"));
  QDir().mkdir(UpdateBackupFolder() + "upd3");
  EXPECT_TRUE(CreateUnpackFolder().endsWith("/UpdBackup/upd4/"));
  // With UpdBackup replaced by a link to another folder, both functions throw EOSError and nothing
  // is created in the link's target.
  QDir(UpdateBackupFolder()).removeRecursively();
  const QString elsewhere = test::MakeTempFolder("elsewhere");
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                      QFile::encodeName(GetTempFilePath() + "UpdBackup").constData()),
            0);
  EXPECT_THROW(UpdateBackupFolder(), EOSError);
  EXPECT_THROW(CreateUnpackFolder(), EOSError);
  EXPECT_TRUE(Entries(elsewhere).isEmpty());
}

TEST_F(ServicePackFilesTest, PacksAreCheckedAgainstTheirDigestAndSignature) {
  const test::SigningKey publisher, stranger;
  const QByteArray bytes = "the pack's bytes";
  const QString pack = test::WriteFile(test::MakeTempFolder("dl") + "/sp5.zip", bytes);
  // The digest is lower-case hex; the capitals case shows the comparison ignores letter case.
  const QString digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  const QString signature = publisher.SignBase64(bytes);
  const QString key = publisher.PublicKeyBase64();
  // Every field must be present and match: an empty digest, signature or key, a signature over
  // other bytes or by another key, or a key that is no Ed25519 key all throw EServicePackRejected.
  const struct {
    const char* name;
    QString sha;
    QString signature;
    QString key;
    bool accepted;
  } cases[] = {
      {"right", digest, signature, key, true},
      {"digest in capitals", digest.toUpper(), signature, key, true},
      {"wrong digest", QString(digest).replace(0, 2, "00"), signature, key, false},
      {"no digest", "", signature, key, false},
      {"no signature", digest, "", key, false},
      {"signature of other bytes", digest, publisher.SignBase64("other bytes"), key, false},
      {"signed by a stranger", digest, stranger.SignBase64(bytes), key, false},
      {"no key set", digest, signature, "", false},
      {"key is no Ed25519 key", digest, signature, "c2hvcnQ=", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted)
      EXPECT_NO_THROW(VerifyServicePack(pack, c.sha, c.signature, c.key));
    else
      EXPECT_THROW(VerifyServicePack(pack, c.sha, c.signature, c.key), EServicePackRejected);
  }
}

// Items in archive folders land flat under their base names and folder entries produce no file;
// any bad item refuses the whole pack. Refused are parent or absolute names, drive prefixes, dot
// names, link items, two items flattening to one name, a total above the budget, names with line
// breaks or shaped as a section header, and the names UpdCmds, UpdLog and UpdWait.
TEST_F(ServicePackFilesTest, UnpackFlattensItemsAndRefusesHostilePacksWhole) {
  const QString downloads = test::MakeTempFolder("dl") + "/";
  const struct {
    const char* name;
    std::vector<test::ZipItem> items;
    qint64 budget;
    QStringList placed;  // empty: refused
  } cases[] = {
      {"folders inside the archive",
       {{"a.dll", "A"}, {"bin/B.exe", "B"}, {"sub\\c.so", "C"}, {"bin/", ""}},
       100,
       {"a.dll", "B.exe", "c.so"}},
      {"parent folder", {{"good.so", "G"}, {"../evil.so", "E"}}, 100, {}},
      {"backslash parent folder", {{"good.so", "G"}, {"..\\..\\evil.so", "E"}}, 100, {}},
      {"absolute name", {{"good.so", "G"}, {"/etc/evil.so", "E"}}, 100, {}},
      {"drive name", {{"good.so", "G"}, {"C:evil.so", "E"}}, 100, {}},
      {"dot name", {{"good.so", "G"}, {"dir/.", "E"}}, 100, {}},
      {"link item", {{"good.so", "G"}, {"evil.so", "/etc/passwd", true}}, 100, {}},
      {"duplicate names", {{"a/x.so", "1"}, {"b/x.so", "2"}}, 100, {}},
      {"beyond the size limit", {{"a.so", QByteArray(60, 'a')}, {"b.so", QByteArray(60, 'b')}}, 100, {}},
      {"line breaks in a name", {{"good.so", "G"}, {"x.so\r\n[replace]\r\nevil.so", "E"}}, 100, {}},
      {"a section header for a name", {{"good.so", "G"}, {"[patch]", "E"}}, 100, {}},
      {"the command file's name", {{"good.so", "G"}, {"UpdCmds", "[replace]\r\nevil.so\r\n"}}, 100, {}},
      {"the updater's log name", {{"good.so", "G"}, {"UpdLog", "replaced evil.so\n"}}, 100, {}},
      {"the updater's wait file name", {{"good.so", "G"}, {"UpdWait", "1 1\n"}}, 100, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString zip = downloads + "sp.zip";
    test::MakeZip(zip, c.items);
    const QString folder = test::MakeTempFolder("unpack") + "/";
    // The budget is passed by reference and shrinks by the bytes written; the size case needs 60 +
    // 60 = 120 bytes against 100.
    qint64 budget = c.budget;
    if (c.placed.isEmpty()) {
      EXPECT_THROW(UnpackServicePack(zip, folder, budget), EServicePackRejected);
      // A refused pack leaves the budget untouched and the folder empty, so nothing is written
      // before every item has passed.
      EXPECT_EQ(budget, c.budget);
      EXPECT_TRUE(Entries(folder).isEmpty()) << Entries(folder).join(", ").toStdString();
    } else {
      EXPECT_EQ(UnpackServicePack(zip, folder, budget), c.placed);
      QStringList entries = Entries(folder);
      entries.sort();
      // Only the first case is accepted, so its three flattened names are the only expected
      // listing.
      EXPECT_EQ(entries, QStringList({"B.exe", "a.dll", "c.so"}));
      EXPECT_EQ(test::ReadFile(folder + "B.exe"), "B");
      // The three one-byte items cost 3 bytes: 100 - 3 = 97.
      EXPECT_EQ(budget, 97);
    }
  }
}

TEST_F(ServicePackFilesTest, UnpackNeverWritesThroughALinkAndLaterPacksWin) {
  const QString folder = test::MakeTempFolder("unpack") + "/";
  const QString outside = test::WriteFile(test::MakeTempFolder("outside") + "/victim", "untouched");
  // A link named a.so already sits in the unpack folder, pointing outside it.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder + "a.so").constData()),
            0);
  const QString zip = test::MakeTempFolder("dl") + "/sp.zip";
  qint64 budget = 1000;
  test::MakeZip(zip, {{"a.so", "first"}});
  UnpackServicePack(zip, folder, budget);
  test::MakeZip(zip, {{"a.so", "second"}});
  // The same folder is reused for a second pack, whose a.so must overwrite the first one's.
  UnpackServicePack(zip, folder, budget);
  EXPECT_EQ(test::ReadFile(outside), "untouched");
  EXPECT_FALSE(QFileInfo(folder + "a.so").isSymLink());
  EXPECT_EQ(test::ReadFile(folder + "a.so"), "second");

  // Bytes that are no zip archive are refused with EServicePackRejected, not another exception.
  test::WriteFile(zip, "not a zip");
  EXPECT_THROW(UnpackServicePack(zip, folder, budget), EServicePackRejected);
}

TEST_F(ServicePackFilesTest, CommandFileHasTheReplaceHeaderFirstThenPatches) {
  const QString folder = test::MakeTempFolder("upd") + "/";
  // The replace names come out sorted without regard to letter case (0lib.so, a.dll, B.exe,
  // x[1].so), while patches keep their given order; every line ends in CR LF.
  WriteUpdateCommands(folder + "UpdCmds", {"a.dll", "B.exe", "0lib.so", "x[1].so"},
                      {"/t/sp6.upd", "/t/sp5.upd"});
  EXPECT_EQ(test::ReadFile(folder + "UpdCmds"),
            "[replace]\r\n0lib.so\r\na.dll\r\nB.exe\r\nx[1].so\r\n[patch]\r\n/t/sp6.upd\r\n/t/sp5.upd\r\n");
  // With no names to replace the [replace] header is left out entirely.
  WriteUpdateCommands(folder + "OnlyPatch", {}, {"/t/sp5.upd"});
  EXPECT_EQ(test::ReadFile(folder + "OnlyPatch"), "[patch]\r\n/t/sp5.upd\r\n");
  EXPECT_THROW(WriteUpdateCommands(folder + "UpdCmds", {"a.dll"}, {}), EOSError)
      << "never over an existing file";
}

// Each input would let a line in the command file read as another name or a section header, or
// names a folder; the write throws EOSError and leaves no file behind.
TEST_F(ServicePackFilesTest, CommandFileRefusesLinesThatWouldBecomeOthers) {
  const QString folder = test::MakeTempFolder("upd") + "/";
  const struct {
    const char* name;
    QStringList replace;
    QStringList patches;
  } cases[] = {
      {"line break in a name", {"a.so\r\n[replace]\r\nevil.so"}, {}},
      {"line feed in a name", {"a.so\nevil.so"}, {}},
      {"section header as a name", {"[patch]"}, {}},
      {"tab in a name", {"a\t.so"}, {}},
      {"folder in a name", {"../evil.so"}, {}},
      {"line break in a patch", {}, {"/t/sp5.upd\r\n[replace]"}},
      {"section header as a patch", {}, {"[replace]"}},
      {"section header behind a space", {" [patch]"}, {}},
      {"section header behind a space as a patch", {}, {" [replace]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(WriteUpdateCommands(folder + "UpdCmds", c.replace, c.patches), EOSError);
    EXPECT_FALSE(QFile::exists(folder + "UpdCmds"));
  }
}

// A key in the machine's settings wins over the user's; a machine value that is not a valid key
// yields an empty key rather than falling back to the user's.
TEST_F(ServicePackFilesTest, PublicKeyFromTheMachineFirst) {
  const QString userKey = QString::fromLatin1(test::SigningKey().PublicKeyBase64());
  const QString machineKey = QString::fromLatin1(test::SigningKey().PublicKeyBase64());
  EXPECT_EQ(UpdatePublicKey(), "");
  TJOVSettings::GetInstance().WriteString("Update", "PublicKey", userKey);
  EXPECT_EQ(UpdatePublicKey(), userKey);
  const auto writeMachineKey = [](const QString& value) {
    // The variable is set only around the write so that machine-wide values can be written in the
    // test, then unset again.
    setenv("JOV_REGISTRY_MACHINE_WRITABLE", "1", 1);
    TRegistry machine(HKey::LocalMachine);
    ASSERT_TRUE(machine.OpenKey("Software\\Tessdal Lexfors\\Ostrand\\SingleUser\\Update", true));
    if (value.isNull())
      machine.DeleteValue("PublicKey");
    else
      machine.WriteString("PublicKey", value);
    unsetenv("JOV_REGISTRY_MACHINE_WRITABLE");
  };
  writeMachineKey(machineKey);
  EXPECT_EQ(UpdatePublicKey(), machineKey);
  // The administrator's key is not passed over for the user's when it is broken: no key at all.
  writeMachineKey("machine-key");
  EXPECT_EQ(UpdatePublicKey(), "");
  // A null value deletes the machine key so later tests start without it.
  writeMachineKey(QString());
}

}  // namespace
}  // namespace jov
