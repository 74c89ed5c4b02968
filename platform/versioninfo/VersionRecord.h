#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace jov::versioninfo {

// A program's or library's version data, stamped by the build (cmake/JovVersion.cmake) into the
// ELF section ".jov_version". Layout, all numbers little-endian:
//   0  "JOVVER1\0"
//   8  u32 size of the whole record
//  12  u32 file version MS, file version LS, product version MS, product version LS,
//      file flags mask, file flags, file OS, file type, file subtype, file date MS, file date LS,
//      translation count, string count
//  64  translation count x (u16 language id, u16 code page)
//      string count x (translation "\0" key "\0" value "\0"), UTF-8
inline constexpr char kSectionName[] = ".jov_version";
inline constexpr char kMagic[] = "JOVVER1";  // with its terminating NUL: 8 bytes
inline constexpr int kHeaderSize = 64;

struct Translation {
  quint16 language = 0;
  quint16 codePage = 0;
};

struct StringEntry {
  QString translation;  // e.g. "040904B0": language and code page in hexadecimal
  QString key;
  QString value;
};

struct VersionRecord {
  quint32 fileVersionMS = 0;
  quint32 fileVersionLS = 0;
  quint32 productVersionMS = 0;
  quint32 productVersionLS = 0;
  quint32 fileFlagsMask = 0;
  quint32 fileFlags = 0;
  quint32 fileOS = 0;
  quint32 fileType = 0;
  quint32 fileSubtype = 0;
  quint32 fileDateMS = 0;
  quint32 fileDateLS = 0;
  std::vector<Translation> translations;
  std::vector<StringEntry> strings;
};

// None when data is not one whole, well-formed record.
std::optional<VersionRecord> ParseVersionRecord(const QByteArray& data);

// The record stamped into a file; none when the file has none or it cannot be read.
std::optional<VersionRecord> ReadVersionRecord(const QString& path);

}  // namespace jov::versioninfo
