/*
 * Reads one named section of a little-endian ELF file without mapping it. ReadSection checks the
 * identification bytes, picks the 32- or 64-bit Layout of field offsets, and reads where the
 * section header table lies. It takes the real count and string-table index from header 0 when the
 * ELF header defers to it, and bounds the whole table inside the file. It then loads the
 * section-name table and walks the headers, comparing names. Reader decodes one header at a time
 * through ReadOnlyFile::ReadAt, and Contents fetches a section's bytes.
 */
#include "platform/elf/ElfSection.h"

#include "platform/files/ReadOnlyFile.h"

namespace jov::elf {

namespace {

// Builds the value from the highest byte down, so the bytes 0x34 0x12 with size 2 give 0x1234;
// offset + size must lie inside bytes.
quint64 Le(const QByteArray& bytes, qsizetype offset, int size) {
  quint64 value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<quint8>(bytes[offset + i]);
  return value;
}

// The fields of a header that this reader needs, for either class.
struct Layout {
  int ehdrSize, shoffAt, shoffSize, shentsizeAt, shnumAt, shstrndxAt;
  int shdrSize, nameAt, typeAt, offsetAt, sizeAt, linkAt, wordSize;
};

// ELF32: a 52-byte file header with a 4-byte section-table offset at 0x20, and 40-byte section
// headers whose offset, size and link sit at 16, 20 and 24.
constexpr Layout kElf32{52, 0x20, 4, 0x2E, 0x30, 0x32, 40, 0, 4, 16, 20, 24, 4};
// ELF64: a 64-byte file header with an 8-byte offset at 0x28, and 64-byte section headers with
// offset, size and link at 24, 32 and 40.
constexpr Layout kElf64{64, 0x28, 8, 0x3A, 0x3C, 0x3E, 64, 0, 4, 24, 32, 40, 8};

// SHT_NOBITS: such a section takes no bytes in the file, so it has nothing to read.
constexpr quint32 kShtNobits = 8;
// SHN_XINDEX: the string-table index did not fit and is kept in the link field of header 0.
constexpr quint16 kShnXindex = 0xFFFF;

struct SectionHeader {
  quint32 name = 0;
  quint32 type = 0;
  quint64 offset = 0;
  quint64 size = 0;
  quint32 link = 0;
};

class Reader {
 public:
  Reader(const ReadOnlyFile& file, const Layout& layout, quint64 shoff, quint64 shentsize, quint64 shnum)
      : file_(file), l_(layout), shoff_(shoff), shentsize_(shentsize), shnum_(shnum) {}

  // Reads shdrSize bytes at shoff + index * shentsize; a larger shentsize only leaves trailing
  // bytes unread.
  bool Header(quint64 index, SectionHeader& out) const {
    if (index >= shnum_) return false;
    QByteArray b;
    if (!file_.ReadAt(shoff_ + index * shentsize_, static_cast<quint64>(l_.shdrSize), b)) return false;
    out.name = static_cast<quint32>(Le(b, l_.nameAt, 4));
    out.type = static_cast<quint32>(Le(b, l_.typeAt, 4));
    out.offset = Le(b, l_.offsetAt, l_.wordSize);
    out.size = Le(b, l_.sizeAt, l_.wordSize);
    out.link = static_cast<quint32>(Le(b, l_.linkAt, 4));
    return true;
  }

 private:
  const ReadOnlyFile& file_;
  const Layout& l_;
  quint64 shoff_, shentsize_, shnum_;
};

// NOBITS and oversized sections count as missing; ReadAt also refuses a range that leaves the
// file.
bool Contents(const ReadOnlyFile& file, const SectionHeader& h, QByteArray& out) {
  if (h.type == kShtNobits || h.size > kMaxSectionSize) return false;
  return file.ReadAt(h.offset, h.size, out);
}

}  // namespace

std::optional<QByteArray> ReadSection(const QString& path, const QByteArray& name) {
  ReadOnlyFile file;
  if (file.Open(path) != 0) return std::nullopt;
  QByteArray ident;
  if (!file.ReadAt(0, 16, ident) || !ident.startsWith("\x7f"
                                                      "ELF"))
    return std::nullopt;
  // Byte 4 is the class (1 for 32-bit, 2 for 64-bit), and byte 5 is the data encoding.
  const int elfClass = ident[4];
  if (ident[5] != 1) return std::nullopt;  // little-endian only
  const Layout* layout = elfClass == 1 ? &kElf32 : elfClass == 2 ? &kElf64 : nullptr;
  if (!layout) return std::nullopt;
  QByteArray ehdr;
  if (!file.ReadAt(0, static_cast<quint64>(layout->ehdrSize), ehdr)) return std::nullopt;
  const quint64 shoff = Le(ehdr, layout->shoffAt, layout->shoffSize);
  const quint64 shentsize = Le(ehdr, layout->shentsizeAt, 2);
  quint64 shnum = Le(ehdr, layout->shnumAt, 2);
  quint64 shstrndx = Le(ehdr, layout->shstrndxAt, 2);
  // An offset of 0 means there is no section table, and entries shorter than the layout's header
  // would make reads overlap the next entry.
  if (shoff == 0 || shentsize < static_cast<quint64>(layout->shdrSize)) return std::nullopt;

  // Very many sections: the real count and string-table index sit in section header 0.
  Reader first(file, *layout, shoff, shentsize, 1);
  SectionHeader zero;
  if (shnum == 0 || shstrndx == kShnXindex) {
    if (!first.Header(0, zero)) return std::nullopt;
    if (shnum == 0) shnum = zero.size;
    if (shstrndx == kShnXindex) shstrndx = zero.link;
  }
  // Every header must lie inside the file; this also bounds the loop below.
  if (shnum == 0 || shnum > file.Size() / shentsize) return std::nullopt;
  // shoff is tested first so that Size() - shoff cannot wrap. For example, a 1000-byte file with
  // 64-byte entries allows at most 15 headers.
  if (shoff > file.Size() || shnum * shentsize > file.Size() - shoff) return std::nullopt;

  // `first` could only read header 0, and this reader covers every header that was just bounded.
  const Reader reader(file, *layout, shoff, shentsize, shnum);
  SectionHeader strtabHeader;
  QByteArray names;
  // An out-of-range shstrndx fails in Header, so the function gives none.
  if (!reader.Header(shstrndx, strtabHeader) || !Contents(file, strtabHeader, names)) return std::nullopt;

  for (quint64 i = 0; i < shnum; ++i) {
    SectionHeader h;
    if (!reader.Header(i, h)) return std::nullopt;
    if (h.name >= static_cast<quint64>(names.size())) continue;
    // A name runs from its offset to the next NUL. For example, with names "\0.text\0" and h.name
    // 1, end is 6 and the slice is ".text".
    const qsizetype end = names.indexOf('\0', h.name);
    if (end < 0) continue;
    if (names.sliced(h.name, end - h.name) != name) continue;
    QByteArray data;
    // The first section with that name decides the result: if its contents cannot be read, no
    // later section is tried.
    if (!Contents(file, h, data)) return std::nullopt;
    return data;
  }
  return std::nullopt;
}

}  // namespace jov::elf
