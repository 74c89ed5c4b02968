/*
 * Tests elf::ReadSection on images made by test::BuildElf, in 32- and 64-bit classes through a
 * parameterised suite, and on damaged, forged, truncated and non-ELF inputs. Each image is written
 * to a temporary file first, since the reader takes a path, and every malformed case must give an
 * empty optional.
 */
#include "platform/elf/ElfSection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <random>

#include "tests/support/ElfBuilder.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::BuildElf;

QString WriteTemp(const QString& name, const QByteArray& bytes) {
  return test::WriteFile(test::MakeTempFolder("elf") + "/" + name, bytes);
}

// Four sections, among them a .bss that has no contents in the file, so a lookup can tell stored
// sections from empty ones.
QByteArray SampleElf(int bits) {
  return BuildElf(bits, {{".text", QByteArray(40, '\x90')},
                         {".jov_version", "version data"},
                         {".bss", QByteArray(16, '\0'), 8},
                         {".jov_langstamp", "\x01\x02\x03\x04"}});
}

class ElfSectionByClass : public ::testing::TestWithParam<int> {};

TEST_P(ElfSectionByClass, FindsSectionsByExactName) {
  const QString path = WriteTemp("prog", SampleElf(GetParam()));
  EXPECT_EQ(elf::ReadSection(path, ".jov_version"), QByteArray("version data"));
  EXPECT_EQ(elf::ReadSection(path, ".jov_langstamp"), QByteArray("\x01\x02\x03\x04"));
  // A prefix of an existing section name must not match it.
  EXPECT_FALSE(elf::ReadSection(path, ".jov_vers"));
  EXPECT_FALSE(elf::ReadSection(path, ".missing"));
  EXPECT_FALSE(elf::ReadSection(path, ".bss")) << "a section without contents in the file";
}

// Section headers sit at the end, so every shortened copy has lost something the reader needs.
TEST_P(ElfSectionByClass, EveryTruncatedCopyHasNoSection) {
  const QByteArray full = SampleElf(GetParam());
  const QString path = test::MakeTempFolder("cut") + "/prog";
  // Covers every proper prefix, from the empty file to one byte short of the whole image.
  for (qsizetype n = 0; n < full.size(); ++n) {
    test::WriteFile(path, full.left(n));
    EXPECT_FALSE(elf::ReadSection(path, ".jov_version")) << "length " << n;
  }
}

// Random damage anywhere in the file must never make the reader crash or read outside the file.
TEST_P(ElfSectionByClass, SurvivesDamagedHeaders) {
  const QByteArray full = SampleElf(GetParam());
  const QString path = test::MakeTempFolder("dmg") + "/prog";
  std::mt19937 random(GetParam());
  for (int round = 0; round < 2000; ++round) {
    QByteArray damaged = full;
    // Damages one to four bytes per round, cycling with the round number.
    const int hits = 1 + round % 4;
    for (int h = 0; h < hits; ++h) {
      // Picks a position anywhere inside the file, so headers, tables and section data can all be
      // hit.
      const auto at = static_cast<qsizetype>(random() % static_cast<quint32>(damaged.size()));
      // Every third round writes 0xFF; the other rounds write a random value cut down to a char.
      damaged[at] = static_cast<char>(round % 3 == 0 ? 0xFF : random());
    }
    test::WriteFile(path, damaged);
    const std::optional<QByteArray> section = elf::ReadSection(path, ".jov_version");
    if (section) {
      // A damaged image may still yield some section, but its bytes cannot outnumber the file they
      // came from.
      EXPECT_LE(section->size(), full.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Elf, ElfSectionByClass, ::testing::Values(32, 64));

TEST(ElfSection, ForgedHeaderFieldsGiveNoSection) {
  const QByteArray good = SampleElf(64);
  struct Case {
    const char* what;
    int at;
    quint64 value;
    int size;
  };
  // Each case overwrites one little-endian field of a good 64-bit image at an offset in the ELF64
  // file header, for example 0x28 for the section-header table offset.
  const Case cases[] = {
      {"big-endian", 5, 2, 1},
      {"unknown class", 4, 3, 1},
      {"section headers beyond the end", 0x28, 0xFFFFFFFFFFFF0000ull, 8},
      {"section header entries too small", 0x3A, 8, 2},
      {"huge section count", 0x3C, 0xFFFF, 2},
      {"name table index out of range", 0x3E, 200, 2},
      {"no section headers", 0x28, 0, 8},
  };
  for (const Case& c : cases) {
    QByteArray bytes = good;
    test::PutLe(bytes, c.at, c.value, c.size);
    EXPECT_FALSE(elf::ReadSection(WriteTemp("prog", bytes), ".jov_version")) << c.what;
  }
}

TEST(ElfSection, SectionOffsetsOutsideTheFileGiveNoSection) {
  QByteArray bytes = SampleElf(64);
  const quint64 shoff = [&] {
    quint64 v = 0;
    // Reads the eight bytes at 0x28 as little-endian: the loop starts with the highest byte, so
    // the byte at 0x28 ends up least significant.
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<quint8>(bytes[0x28 + i]);
    return v;
  }();
  // Section 2 is ".jov_version": point its data far past the end, then make it enormous.
  test::PutLe(bytes, static_cast<qsizetype>(shoff + 2 * 64 + 24), 1u << 30, 8);
  EXPECT_FALSE(elf::ReadSection(WriteTemp("far", bytes), ".jov_version"));
  // Starts again from a clean image, so the second case tests only the oversized size field.
  bytes = SampleElf(64);
  test::PutLe(bytes, static_cast<qsizetype>(shoff + 2 * 64 + 32), 0xFFFFFFFFFFFFFFFFull, 8);
  EXPECT_FALSE(elf::ReadSection(WriteTemp("huge", bytes), ".jov_version"));
}

TEST(ElfSection, PathsThatAreNoElfFileGiveNoSection) {
  const QString folder = test::MakeTempFolder("paths");
  const QString fifo = folder + "/fifo";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString cases[] = {
      folder + "/missing",
      folder,  // a folder
      fifo,    // must not wait for a writer
      test::WriteFile(folder + "/empty", ""),
      test::WriteFile(folder + "/text", "ELF is not at the start\n"),
      test::WriteFile(folder + "/magic-only",
                      "\x7f"
                      "ELF"),
      "",
  };
  // The cases are a missing path, a folder, a pipe, files that are empty, too short or lack the
  // ELF magic, and the empty path.
  for (const QString& path : cases)
    EXPECT_FALSE(elf::ReadSection(path, ".jov_version")) << path.toStdString();
}

}  // namespace
}  // namespace jov
