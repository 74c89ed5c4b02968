/*
 * Checks how version numbers are turned into text and back, and how version records are read from
 * ELF files. V packs four 16-bit parts into one TVersion, which the text tests compare against.
 * The file tests build ELF images with the test helpers, then read them through TFileVersionInfo
 * and TVersionInfo::GetFileVersionText. The last two tests read the programs found in JOV_BIN_DIR,
 * so they need a build that has produced at least Quillon.
 */
#include "shared/framework/VersionInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "platform/Exception.h"
#include "tests/support/ElfBuilder.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// The first part goes in the highest 16 bits. V(1, 4, 2, 17) is 0x0001000400020011.
constexpr TVersion V(quint16 a, quint16 b, quint16 c, quint16 d) {
  return TVersion(a) << 48 | TVersion(b) << 32 | TVersion(c) << 16 | d;
}

TEST(VersionText, LongAndShortForms) {
  struct Case {
    TVersion version;
    const char* longText;
    const char* shortText;
  };
  const Case cases[] = {
      {V(1, 4, 0, 0), "1.4.0.0", "1.4"},
      {V(1, 4, 2, 17), "1.4.2.17", "1.4.2"},
      {V(1, 4, 0, 9), "1.4.0.9", "1.4"},
      {V(0, 0, 0, 0), "0.0.0.0", "0.0"},
      {V(65535, 0, 65535, 1), "65535.0.65535.1", "65535.0.65535"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TVersionInfoBase::VersionToString(false, c.version), c.longText);
    EXPECT_EQ(TVersionInfoBase::VersionToString(true, c.version), c.shortText);
  }
}

TEST(VersionText, StringToVersionReadsUpToFourParts) {
  struct Case {
    const char* text;
    TVersion version;
  };
  // Missing parts read as zero and leading zeros are accepted. Anything after the fourth part is
  // ignored, even text that is not a number, as "1.2.3.4.x" shows.
  const Case cases[] = {
      {"2.3", V(2, 3, 0, 0)},       {"1.4.2.17", V(1, 4, 2, 17)}, {"7", V(7, 0, 0, 0)},
      {"1.2.3.4.5", V(1, 2, 3, 4)}, {"1.2.3.4.x", V(1, 2, 3, 4)}, {"65535.1.0.0", V(65535, 1, 0, 0)},
      {"01.004", V(1, 4, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(TVersionInfoBase::StringToVersion(c.text), c.version) << c.text;
  // The text form is not kept: "2.3" prints back in the long form as 2.3.0.0.
  EXPECT_EQ(TVersionInfoBase::VersionToString(false, TVersionInfoBase::StringToVersion("2.3")), "2.3.0.0");
}

TEST(VersionText, PartsThatAreNoVersionNumberRaise) {
  // Each of the first four parts must be plain decimal digits in 0..65535. Empty parts, signs,
  // spaces, hex, commas, 65536 and numbers too long to fit all raise EConvertError.
  for (const char* text : {"", "a", "1.x", "1..2", "1.2.", " 1.2", "1.2 ", "-1.0", "+1.0", "1,2", "0x10",
                           "65536.0", "1.99999999999999999999999"}) {
    EXPECT_THROW(TVersionInfoBase::StringToVersion(text), EConvertError) << text;
  }
  try {
    TVersionInfoBase::StringToVersion("1.b");
    FAIL();
  } catch (const EConvertError& e) {
    // The message quotes only the part that failed, not the whole text.
    EXPECT_EQ(e.Message(), "'b' is not a valid integer value");
  }
}

// bits is handed to the ELF builder; the tests use 32 and 64.
QString WriteElf(const QString& name, const std::vector<test::ElfSectionContent>& sections, int bits = 64) {
  return test::WriteFile(test::MakeTempFolder("ver") + "/" + name, test::BuildElf(bits, sections));
}

// The image holds a code section and the version section filled with the serialized record.
QString WriteVersioned(const versioninfo::VersionRecord& r, int bits = 64) {
  return WriteElf("prog", {{".text", "code"}, {versioninfo::kSectionName, test::VersionRecordBytes(r)}},
                  bits);
}

// A missing exception is recorded with ADD_FAILURE so the calling test goes on. The message must
// name the very index that was passed, including a negative one.
void ExpectListError(const std::function<void()>& call, int index) {
  try {
    call();
    ADD_FAILURE() << "no exception for index " << index;
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (%1)").arg(index));
  }
}

TEST(FileVersionInfo, FilesWithoutVersionDataAreNotLoaded) {
  const QString folder = test::MakeTempFolder("none");
  // The cases are a missing path, a folder, a text file, an ELF image without the version section,
  // and one whose section holds only a few bytes instead of a record.
  const QString cases[] = {
      folder + "/missing",
      folder,
      test::WriteFile(folder + "/text", "plain text\n"),
      WriteElf("nosection", {{".text", "code"}}),
      WriteElf("badrecord", {{versioninfo::kSectionName, "JOVVER1"}}),
  };
  for (const QString& path : cases) {
    SCOPED_TRACE(path.toStdString());
    const TFileVersionInfo info(path);
    EXPECT_FALSE(info.Loaded());
    EXPECT_EQ(info.TranslationCount(), 0);
    EXPECT_EQ(info.FileVersion(), 0u);
    EXPECT_EQ(info.ProductVersion(), 0u);
    EXPECT_EQ(info.FileFlags(), 0u);
    EXPECT_EQ(info.FileType(), 0u);
    // A lookup by explicit key quietly gives an empty string.
    EXPECT_EQ(info.GetValueByKey("CompanyName", "040904b0"), "");
    // GetValue goes through translation 0, so with an empty table it raises for index 0 instead of
    // returning "".
    ExpectListError([&] { info.GetValue("CompanyName"); }, 0);
    // A file without version data reads as version 0 in both text forms.
    EXPECT_EQ(TVersionInfo::GetFileVersionText(path, false), "0.0.0.0");
    EXPECT_EQ(TVersionInfo::GetFileVersionText(path, true), "0.0");
  }
}

TEST(FileVersionInfo, ReadsNumbersAndStrings) {
  versioninfo::VersionRecord r = test::MakeVersionRecord(
      1, 4, 2, 17, {{"040904B0", "CompanyName", "Tessdal Lexfors"}, {"041D04E4", "CompanyName", "Svensk"}});
  r.productVersionMS = 0x00020000;
  r.productVersionLS = 0;
  r.fileFlagsMask = 0x01;
  // FileFlags is expected to return fileFlags & fileFlagsMask, which is 0x03 & 0x01 = 0x01.
  r.fileFlags = 0x03;  // the second flag is not declared valid by the mask
  r.fileDateMS = 1;
  r.fileDateLS = 2;
  r.fileOS = 4;
  r.fileSubtype = 5;
  // This becomes the second translation, so index 1 points at the Swedish string table.
  r.translations.push_back({0x041D, 0x04E4});
  // Both ELF classes must give the same result.
  for (int bits : {32, 64}) {
    const QString path = WriteVersioned(r, bits);
    const TFileVersionInfo info(path);
    ASSERT_TRUE(info.Loaded());
    EXPECT_EQ(info.FileVersion(), V(1, 4, 2, 17));
    // productVersionMS 0x00020000 has 2 in its upper half, which is the first part, so V(2, 0, 0,
    // 0).
    EXPECT_EQ(info.ProductVersion(), V(2, 0, 0, 0));
    EXPECT_EQ(info.FileFlags(), 0x01u);
    // FileDate puts the MS word in the high 32 bits and the LS word in the low 32 bits.
    EXPECT_EQ(info.FileDate(), (quint64(1) << 32) | 2);
    EXPECT_EQ(info.FileOS(), 4u);
    // fileType is left as MakeVersionRecord sets it.
    EXPECT_EQ(info.FileType(), 1u);
    EXPECT_EQ(info.FileSubtype(), 5u);
    EXPECT_EQ(info.TranslationCount(), 2);
    EXPECT_EQ(info.Language(1), 0x041D);
    EXPECT_EQ(info.Charset(1), 0x04E4);
    EXPECT_EQ(info.LanguageName(0), "English (United States)");
    EXPECT_EQ(info.LanguageName(1), "Swedish (Sweden)");
    EXPECT_EQ(info.GetValue("CompanyName"), "Tessdal Lexfors");
    // Value names are matched without regard to case.
    EXPECT_EQ(info.GetValue("companyname"), "Tessdal Lexfors");
    EXPECT_EQ(info.GetValueByTranslation("CompanyName", 1), "Svensk");
    EXPECT_EQ(info.GetValueByLangCP("CompanyName", 0x041D, 0x04E4), "Svensk");
    // The hex translation key is matched without regard to case; the table holds "041D04E4".
    EXPECT_EQ(info.GetValueByKey("CompanyName", "041d04e4"), "Svensk");
    EXPECT_EQ(info.GetValueByKey("CompanyName", "040704B0"), "");
    // A name missing from an existing translation gives "" rather than an exception.
    EXPECT_EQ(info.GetValue("ProductName"), "");
    EXPECT_EQ(TVersionInfo::GetFileVersionText(path, false), "1.4.2.17");
    EXPECT_EQ(TVersionInfo::GetFileVersionText(path, true), "1.4.2");
  }
}

TEST(FileVersionInfo, TranslationIndexOutsideTheTableRaises) {
  // A record made without strings still has one translation, so indexes -1, 1 and 5 all fall
  // outside it.
  const TFileVersionInfo info(WriteVersioned(test::MakeVersionRecord(1, 0, 0, 0)));
  ASSERT_EQ(info.TranslationCount(), 1);
  ExpectListError([&] { info.Charset(1); }, 1);
  ExpectListError([&] { info.Language(-1); }, -1);
  ExpectListError([&] { info.LanguageName(5); }, 5);
  ExpectListError([&] { info.GetValueByTranslation("CompanyName", 1); }, 1);
}

TEST(FileVersionInfo, WithoutTranslationTableOnlyExplicitTranslationsWork) {
  versioninfo::VersionRecord r = test::MakeVersionRecord(1, 0, 0, 0, {{"040904B0", "FileVersion", "1.0"}});
  r.translations.clear();
  const TFileVersionInfo info(WriteVersioned(r));
  ASSERT_TRUE(info.Loaded());
  // Without a translation table, GetValue fails on index 0. An explicit key still reaches the
  // string table.
  ExpectListError([&] { info.GetValue("FileVersion"); }, 0);
  EXPECT_EQ(info.GetValueByKey("FileVersion", "040904b0"), "1.0");
  EXPECT_EQ(info.GetValueByKey("Missing", "040904b0"), "");
}

// Keeps only those of the two program names that exist in JOV_BIN_DIR.
QStringList BuiltPrograms() {
  const QString bin = qEnvironmentVariable("JOV_BIN_DIR");
  QStringList programs;
  for (const char* name : {"Quillon", "Ploverk"})
    if (QFileInfo::exists(bin + "/" + name)) programs << bin + "/" + name;
  return programs;
}

TEST(FileVersionInfo, BuiltProgramsCarryTheProjectVersion) {
  const QStringList programs = BuiltPrograms();
  // Quillon must be built; Ploverk is checked only when it is present.
  ASSERT_TRUE(programs.contains(qEnvironmentVariable("JOV_BIN_DIR") + "/Quillon"));
  for (const QString& program : programs) {
    SCOPED_TRACE(program.toStdString());
    EXPECT_EQ(TVersionInfo::GetFileVersionText(program, false), "1.4.0.0");
    EXPECT_EQ(TVersionInfo::GetFileVersionText(program, true), "1.4");
    const TVersionInfo version(program);
    EXPECT_EQ(version.Info().ProductVersion(), V(1, 4, 0, 0));
    EXPECT_EQ(version.Info().GetValue("FileVersion"), "1.4.0.0");
    EXPECT_EQ(version.Info().GetValue("ProductVersion"), "1.4.0.0");
    EXPECT_EQ(version.Info().GetValue("CompanyName"), "Tessdal Lexfors");
    // Each program names its own file as OriginalFilename.
    EXPECT_EQ(version.Info().GetValue("OriginalFilename"), QFileInfo(program).fileName());
    EXPECT_EQ(version.Info().FileType(), 1u);
  }
}

// Damaged copies of a real program: wherever the cut falls, reading gives a version or none, never a crash.
TEST(FileVersionInfo, TruncatedOrDamagedProgramsNeverCrash) {
  const QByteArray program = test::ReadFile(qEnvironmentVariable("JOV_BIN_DIR") + "/Quillon");
  ASSERT_FALSE(program.isEmpty());
  const QString path = test::MakeTempFolder("cut") + "/Quillon";
  for (int i = 0; i <= 64; ++i) {
    // Cuts the file at 65 points from 0 to the full size, with odd steps one byte short. For a
    // 6400-byte file, i = 3 gives 300 - 1 = 299. n is negative only when the file is under 64
    // bytes.
    const qsizetype n = program.size() * i / 64 - (i % 2);
    if (n < 0) continue;
    test::WriteFile(path, program.left(n));
    const QString text = TVersionInfo::GetFileVersionText(path, false);
    EXPECT_TRUE(text == "0.0.0.0" || text == "1.4.0.0") << text.toStdString();
  }
  // Half of the file keeps the start but loses the section header table.
  test::WriteFile(path, program.left(program.size() / 2));
  EXPECT_EQ(TVersionInfo::GetFileVersionText(path, false), "0.0.0.0") << "section headers are cut off";
  // 4096 patterned bytes with a valid ELF identity at the start, so the reader gets past the magic
  // check and meets nonsense behind it.
  QByteArray garbage(4096, '\0');
  for (qsizetype i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919) ^ (i >> 3));
  garbage.replace(0, 6,
                  QByteArray("\x7f"
                             "ELF\x02\x01"));
  EXPECT_EQ(TVersionInfo::GetFileVersionText(test::WriteFile(path, garbage), true), "0.0");
}

}  // namespace
}  // namespace jov
