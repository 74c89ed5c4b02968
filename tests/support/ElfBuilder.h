#pragma once

// Small ELF files made in memory, for tests of the section and version readers.

#include <QByteArray>
#include <vector>

#include "platform/versioninfo/VersionRecord.h"

namespace jov::test {

struct ElfSectionContent {
  QByteArray name;
  QByteArray data;
  quint32 type = 1;  // 1: contents in the file; 8: no contents in the file
};

inline void PutLe(QByteArray& b, qsizetype at, quint64 value, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void AppendLe(QByteArray& b, quint64 value, int size) {
  const qsizetype at = b.size();
  b.resize(at + size);
  PutLe(b, at, value, size);
}

// A little-endian ELF file of 32 or 64 bits with no program headers: the header, the sections'
// data, the section-name table, then the section header table.
inline QByteArray BuildElf(int bits, const std::vector<ElfSectionContent>& sections) {
  const bool is64 = bits == 64;
  const int ehdrSize = is64 ? 64 : 52;
  const int shdrSize = is64 ? 64 : 40;
  const int word = is64 ? 8 : 4;

  QByteArray file(ehdrSize, '\0');
  struct Placed {
    quint32 name, type;
    quint64 offset, size;
  };
  std::vector<Placed> placed;
  QByteArray names("\0", 1);
  for (const ElfSectionContent& s : sections) {
    const quint32 nameAt = static_cast<quint32>(names.size());
    names += s.name + '\0';
    const quint64 offset = static_cast<quint64>(file.size());
    if (s.type != 8) file += s.data;
    placed.push_back({nameAt, s.type, offset, static_cast<quint64>(s.data.size())});
  }
  const quint32 shstrName = static_cast<quint32>(names.size());
  names += QByteArray(".shstrtab") + '\0';
  placed.push_back({shstrName, 3, static_cast<quint64>(file.size()), static_cast<quint64>(names.size())});
  file += names;

  const quint64 shoff = static_cast<quint64>(file.size());
  file += QByteArray(shdrSize, '\0');  // the null section
  for (const Placed& p : placed) {
    QByteArray h(shdrSize, '\0');
    PutLe(h, 0, p.name, 4);
    PutLe(h, 4, p.type, 4);
    PutLe(h, is64 ? 24 : 16, p.offset, word);
    PutLe(h, is64 ? 32 : 20, p.size, word);
    file += h;
  }

  file[0] = 0x7f;
  file[1] = 'E';
  file[2] = 'L';
  file[3] = 'F';
  file[4] = is64 ? 2 : 1;
  file[5] = 1;            // little-endian
  file[6] = 1;            // version
  PutLe(file, 16, 2, 2);  // executable
  PutLe(file, 18, is64 ? 62 : 3, 2);
  PutLe(file, 20, 1, 4);
  PutLe(file, is64 ? 0x28 : 0x20, shoff, word);
  PutLe(file, is64 ? 0x34 : 0x28, static_cast<quint64>(ehdrSize), 2);
  PutLe(file, is64 ? 0x3A : 0x2E, static_cast<quint64>(shdrSize), 2);
  PutLe(file, is64 ? 0x3C : 0x30, placed.size() + 1, 2);
  PutLe(file, is64 ? 0x3E : 0x32, placed.size(), 2);  // the name table comes last
  return file;
}

// The bytes of a version record as the build lays it out.
inline QByteArray VersionRecordBytes(const versioninfo::VersionRecord& r) {
  QByteArray b(versioninfo::kMagic, sizeof versioninfo::kMagic);
  AppendLe(b, 0, 4);  // size, filled in below
  for (quint32 v : {r.fileVersionMS, r.fileVersionLS, r.productVersionMS, r.productVersionLS, r.fileFlagsMask,
                    r.fileFlags, r.fileOS, r.fileType, r.fileSubtype, r.fileDateMS, r.fileDateLS})
    AppendLe(b, v, 4);
  AppendLe(b, r.translations.size(), 4);
  AppendLe(b, r.strings.size(), 4);
  for (const versioninfo::Translation& t : r.translations) {
    AppendLe(b, t.language, 2);
    AppendLe(b, t.codePage, 2);
  }
  for (const versioninfo::StringEntry& e : r.strings)
    b += e.translation.toUtf8() + '\0' + e.key.toUtf8() + '\0' + e.value.toUtf8() + '\0';
  PutLe(b, 8, static_cast<quint64>(b.size()), 4);
  return b;
}

// A version record for a.b.c.d with one translation (0409, 04B0) and the given strings.
inline versioninfo::VersionRecord MakeVersionRecord(quint16 a, quint16 b, quint16 c, quint16 d,
                                                    std::vector<versioninfo::StringEntry> strings = {}) {
  versioninfo::VersionRecord r;
  r.fileVersionMS = r.productVersionMS = static_cast<quint32>(a) << 16 | b;
  r.fileVersionLS = r.productVersionLS = static_cast<quint32>(c) << 16 | d;
  r.fileFlagsMask = 0x3F;
  r.fileType = 1;
  r.translations.push_back({0x0409, 0x04B0});
  r.strings = std::move(strings);
  return r;
}

}  // namespace jov::test
