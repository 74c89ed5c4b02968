/*
 * Parses a version record held in a section of an ELF file. The record starts with a magic and its
 * total size, followed by eleven 32-bit fields and the counts of translations and strings, all
 * little-endian. After the header come the translation pairs of 16-bit values, then the string
 * entries, each holding three NUL-terminated texts. Any bound that is broken yields nullopt, never
 * a partial record. ReadVersionRecord fetches the section by kSectionName and hands it to
 * ParseVersionRecord.
 */
#include "platform/versioninfo/VersionRecord.h"

#include "platform/elf/ElfSection.h"

namespace jov::versioninfo {

namespace {

quint32 U32(const QByteArray& b, qsizetype at) {
  return static_cast<quint32>(static_cast<quint8>(b[at])) |
         static_cast<quint32>(static_cast<quint8>(b[at + 1])) << 8 |
         static_cast<quint32>(static_cast<quint8>(b[at + 2])) << 16 |
         static_cast<quint32>(static_cast<quint8>(b[at + 3])) << 24;
}

quint16 U16(const QByteArray& b, qsizetype at) {
  return static_cast<quint16>(static_cast<quint8>(b[at]) | static_cast<quint8>(b[at + 1]) << 8);
}

// The NUL-terminated text at pos (advanced past it); false when it runs past end.
bool TakeString(const QByteArray& b, qsizetype& pos, qsizetype end, QString& out) {
  const qsizetype nul = b.indexOf('\0', pos);
  // A terminator at or past end counts as missing, so no text reaches past the record's declared
  // size.
  if (nul < 0 || nul >= end) return false;
  out = QString::fromUtf8(b.constData() + pos, nul - pos);
  pos = nul + 1;
  return true;
}

}  // namespace

std::optional<VersionRecord> ParseVersionRecord(const QByteArray& data) {
  if (data.size() < kHeaderSize || !data.startsWith(QByteArray(kMagic, sizeof kMagic))) return std::nullopt;
  const quint32 size = U32(data, 8);
  // The declared size bounds all later reads; bytes after it are ignored, and a size larger than
  // the data is rejected.
  if (size < static_cast<quint32>(kHeaderSize) || size > static_cast<quint64>(data.size()))
    return std::nullopt;
  const qsizetype end = size;

  VersionRecord r;
  quint32* const fields[] = {&r.fileVersionMS, &r.fileVersionLS, &r.productVersionMS, &r.productVersionLS,
                             &r.fileFlagsMask, &r.fileFlags,     &r.fileOS,           &r.fileType,
                             &r.fileSubtype,   &r.fileDateMS,    &r.fileDateLS};
  qsizetype pos = 12;
  for (quint32* field : fields) {
    *field = U32(data, pos);
    pos += 4;
  }
  const quint32 translationCount = U32(data, pos);
  const quint32 stringCount = U32(data, pos + 4);
  pos = kHeaderSize;

  // Dividing the room instead of multiplying the count avoids overflow: a count of 0x40000000
  // times 4 would wrap a 32-bit product.
  if (translationCount > static_cast<quint64>(end - pos) / 4) return std::nullopt;
  for (quint32 i = 0; i < translationCount; ++i, pos += 4)
    r.translations.push_back({U16(data, pos), U16(data, pos + 2)});

  // Each entry takes at least its three terminators, which bounds a forged count.
  if (stringCount > static_cast<quint64>(end - pos) / 3) return std::nullopt;
  for (quint32 i = 0; i < stringCount; ++i) {
    StringEntry e;
    // The texts of each entry come in this order: translation, key, then value.
    if (!TakeString(data, pos, end, e.translation) || !TakeString(data, pos, end, e.key) ||
        !TakeString(data, pos, end, e.value))
      return std::nullopt;
    r.strings.push_back(std::move(e));
  }
  return r;
}

std::optional<VersionRecord> ReadVersionRecord(const QString& path) {
  const std::optional<QByteArray> section = elf::ReadSection(path, kSectionName);
  // A file without the section has no record.
  if (!section) return std::nullopt;
  return ParseVersionRecord(*section);
}

}  // namespace jov::versioninfo
