/*
 * Checks that a version record written by the test builder parses back field by field, that each
 * kind of damaged or truncated record is refused as a whole, and that the record is found by its
 * section name inside an ELF file.
 */
#include "platform/versioninfo/VersionRecord.h"

#include <gtest/gtest.h>

#include "tests/support/ElfBuilder.h"
#include "tests/support/TestEnv.h"

namespace jov::versioninfo {
namespace {

// Two string tables and a second translation make the parse walk more than one of each, and the
// Comments entry gives it a zero-length value to read.
VersionRecord Sample() {
  VersionRecord r = test::MakeVersionRecord(1, 4, 2, 17,
                                            {{"040904B0", "CompanyName", "Tessdal Lexfors"},
                                             {"040904B0", "Comments", ""},
                                             {"041D04B0", "FileDescription", "Arbetsflöde"}});
  r.fileFlags = 0x21;
  r.fileDateMS = 7;
  r.fileDateLS = 9;
  r.translations.push_back({0x041D, 0x04B0});
  return r;
}

TEST(VersionRecord, ReadsBackWhatTheBuildWrites) {
  const VersionRecord in = Sample();
  const std::optional<VersionRecord> out = ParseVersionRecord(test::VersionRecordBytes(in));
  ASSERT_TRUE(out);
  // Version parts are packed two per 32-bit word: 1 and 4 give 0x00010004, and 2 and 17 give
  // 0x00020011.
  EXPECT_EQ(out->fileVersionMS, 0x00010004u);
  EXPECT_EQ(out->fileVersionLS, 0x00020011u);
  EXPECT_EQ(out->fileFlags, 0x21u);
  EXPECT_EQ(out->fileFlagsMask, 0x3Fu);
  EXPECT_EQ(out->fileDateMS, 7u);
  EXPECT_EQ(out->fileDateLS, 9u);
  ASSERT_EQ(out->translations.size(), 2u);
  EXPECT_EQ(out->translations[1].language, 0x041D);
  EXPECT_EQ(out->translations[1].codePage, 0x04B0);
  ASSERT_EQ(out->strings.size(), 3u);
  EXPECT_EQ(out->strings[1].key, "Comments");
  EXPECT_EQ(out->strings[1].value, "");
  EXPECT_EQ(out->strings[2].value, QString::fromUtf8("Arbetsflöde"));
}

TEST(VersionRecord, MalformedRecordsAreRejected) {
  const QByteArray good = test::VersionRecordBytes(Sample());
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  // Each patched case overwrites one 4-byte little-endian field of an otherwise valid record, the
  // field its label names.
  auto patched = [&](int at, quint64 value) {
    QByteArray b = good;
    test::PutLe(b, at, value, 4);
    return b;
  };
  QByteArray badMagic = good;
  badMagic[3] = 'X';
  const Case cases[] = {
      {"empty", {}},
      {"header only partly there", good.left(40)},
      {"wrong magic", badMagic},
      {"size larger than the data", patched(8, static_cast<quint64>(good.size()) + 1)},
      {"size smaller than a header", patched(8, 12)},
      {"translation count beyond the record", patched(56, 0x40000000)},
      {"string count beyond the record", patched(60, 0xFFFFFFFF)},
      {"one string more than there are", patched(60, 4)},
      {"last value without its terminator", good.left(good.size() - 1)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseVersionRecord(c.bytes)) << c.what;
}

TEST(VersionRecord, ReadsFromTheSectionOfAnElfFile) {
  const QString path = test::WriteFile(
      test::MakeTempFolder() + "/lib.so",
      test::BuildElf(32, {{".data", "x"}, {kSectionName, test::VersionRecordBytes(Sample())}}));
  // The record sits after an unrelated .data section, so the reader has to find it by name rather
  // than by position.
  const std::optional<VersionRecord> r = ReadVersionRecord(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->strings[0].value, "Tessdal Lexfors");
}

}  // namespace
}  // namespace jov::versioninfo
