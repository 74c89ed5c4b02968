#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace jov {

// Byte-wise XOR scramblers for texts kept outside the programs' own objects (the proxy password,
// storage-file metadata). They only keep a text from being read at a glance; the byte layout is
// shared by every program that reads the same files and settings.

class TCrypt {
 public:
  TCrypt() = delete;
  // Each byte of Text is XORed with the key read backwards from its last byte, cyclically; a byte
  // equal to its key byte is kept, so the result never holds a NUL and the routine is its own inverse.
  static QByteArray XorWithKey(const QByteArray& text, const QByteArray& key);
};

using TScrambleTable = std::array<std::uint8_t, 4>;

// The table every program uses unless the common setting says otherwise.
TScrambleTable DefaultScrambleTable();

// The table in use: the common setting "Security"/"ScrambleTable" (8 hex digits) once
// UseCommonSettingsScrambleTable() was called and the common settings are initialised; else the default.
// Never logged or shown.
TScrambleTable CurrentScrambleTable();

// Reads a table from its settings text (exactly 8 hex digits); false leaves table untouched.
bool ParseScrambleTable(const QString& text, TScrambleTable& table);

// Where CurrentScrambleTable() gets the settings text from; an empty text means "not set".
// The programs call UseCommonSettingsScrambleTable() at start; tests may install their own source.
using ScrambleTableSource = std::function<QString()>;
void SetScrambleTableSource(ScrambleTableSource source);
void UseCommonSettingsScrambleTable();

// Hex form of the block: marker 1 and the length (both 32-bit little-endian), then the text's
// bytes; everything after the marker XORed with the table. Upper-case digits, 2 * (N + 8) of them.
QByteArray ScrambleText(const QByteArray& text, const TScrambleTable& table);
QByteArray ScrambleText(const QByteArray& text);

// The inverse: the bytes after the header, up to the end of the block. Lower-case digits are accepted,
// a final unpaired digit is ignored, under 16 digits give an empty text. The length field is not used;
// a length that disagrees with the data is noted in the debug log. Only hex digits may be passed.
QByteArray UnscrambleHexText(const QByteArray& hexText, const TScrambleTable& table);
QByteArray UnscrambleHexText(const QByteArray& hexText);

}  // namespace jov
