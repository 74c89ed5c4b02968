#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace jov::elf {

// The contents of the named section of an ELF file (32- or 64-bit, little-endian). None when
// the file cannot be read, is no such ELF file, is malformed or truncated, or has no section of
// that name with contents in the file. Sections larger than kMaxSectionSize count as missing.
std::optional<QByteArray> ReadSection(const QString& path, const QByteArray& name);

inline constexpr quint64 kMaxSectionSize = 16 * 1024 * 1024;

}  // namespace jov::elf
