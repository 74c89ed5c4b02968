/*
 * Scrambles text into an uppercase hex block and back using a four-byte table, and offers a
 * reversed-key XOR. The table comes from the source set by SetScrambleTableSource, which is read
 * again on each call, or else from the default. ScrambleText and UnscrambleHexText need the same
 * table for a round trip.
 */
#include "shared/storage/JOVCrypt.h"

#include <array>
#include <cstdint>

#include "platform/debuglog/DebugLog.h"

namespace jov {
namespace {

constexpr TScrambleTable kDefaultTable = {0x5A, 0xC3, 0x17, 0x8E};
constexpr int kHeaderSize = 8;
constexpr int kMarkerSize = 4;

ScrambleTableSource& Source() {
  static ScrambleTableSource source;
  return source;
}

// The value of each hex digit by its byte; 0 for any other byte (callers pass hex digits only).
constexpr std::array<std::uint8_t, 256> kHexValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return values;
}();

int HexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

void PutInt32(QByteArray& block, int offset, std::uint32_t value) {
  // The value is stored little-endian, so 1 becomes the bytes 01 00 00 00.
  for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetInt32(const QByteArray& block, int offset) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= std::uint32_t(static_cast<unsigned char>(block[offset + i])) << (8 * i);
  return value;
}

void XorFromOffset(QByteArray& block, const TScrambleTable& table) {
  char* bytes = block.data();  // detached once, not per byte
  // The first four bytes stay plain, and byte i uses table[i % 4], so byte 4 takes table[0].
  // Running this twice restores the block, which is how unscrambling works.
  for (qsizetype i = kMarkerSize; i < block.size(); ++i)
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ table[i % 4]);
}

}  // namespace

QByteArray TCrypt::XorWithKey(const QByteArray& text, const QByteArray& key) {
  QByteArray result = text;
  if (text.isEmpty() || key.isEmpty()) return result;
  const qsizetype keyLength = key.size();
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The key is read from its end: with key "abc", bytes 0, 1, 2 and 3 use 'c', 'b', 'a' and 'c'.
    // A byte equal to its key byte is kept instead of becoming zero.
    const char k = key[keyLength - 1 - (i % keyLength)];
    if (text[i] != k) result[i] = static_cast<char>(text[i] ^ k);
  }
  return result;
}

TScrambleTable DefaultScrambleTable() { return kDefaultTable; }

bool ParseScrambleTable(const QString& text, TScrambleTable& table) {
  if (text.size() != 8) return false;
  for (QChar c : text)
    if (!QStringLiteral("0123456789ABCDEFabcdef").contains(c)) return false;
  // Each pair of hex digits fills one entry in order, so "0A0B0C0D" gives 0x0A, 0x0B, 0x0C, 0x0D.
  // table is left untouched when the text is refused.
  for (int i = 0; i < 4; ++i) table[i] = static_cast<std::uint8_t>(text.mid(2 * i, 2).toUInt(nullptr, 16));
  return true;
}

void SetScrambleTableSource(ScrambleTableSource source) { Source() = std::move(source); }

TScrambleTable CurrentScrambleTable() {
  TScrambleTable table = kDefaultTable;
  if (!Source()) return table;
  const QString text = Source()();
  // An empty setting silently means the default table; only malformed text is reported.
  if (!text.isEmpty() && !ParseScrambleTable(text, table))
    OutputDebugString(
        QStringLiteral("The ScrambleTable setting is not 8 hex digits; the default table is used."));
  return table;
}

QByteArray ScrambleText(const QByteArray& text, const TScrambleTable& table) {
  QByteArray block(kHeaderSize, '\0');
  PutInt32(block, 0, 1);
  // The header holds the value 1 in bytes 0-3 and then the text length. Three bytes of text
  // therefore make an 11-byte block and 22 hex characters.
  PutInt32(block, kMarkerSize, static_cast<std::uint32_t>(text.size()));
  block.append(text);
  XorFromOffset(block, table);
  return block.toHex().toUpper();
}

QByteArray ScrambleText(const QByteArray& text) { return ScrambleText(text, CurrentScrambleTable()); }

QByteArray UnscrambleHexText(const QByteArray& hexText, const TScrambleTable& table) {
  const qsizetype byteCount = hexText.size() / 2;
  // An odd trailing hex character is ignored, and fewer than eight bytes give the empty result.
  if (byteCount < kHeaderSize) return {};
  QByteArray block(byteCount, Qt::Uninitialized);
  const char* hex = hexText.constData();
  char* bytes = block.data();
  for (qsizetype m = 0; m < byteCount; ++m)
    bytes[m] = static_cast<char>(HexValue(hex[2 * m]) * 16 + HexValue(hex[2 * m + 1]));
  XorFromOffset(block, table);
  const std::uint32_t length = GetInt32(block, kMarkerSize);
  const qsizetype dataSize = byteCount - kHeaderSize;
  // A length mismatch is only logged; either way the result is every byte after the header.
  if (length != static_cast<std::uint32_t>(dataSize))
    OutputDebugString(QStringLiteral("UnscrambleHexText: the length field says %1 bytes, the block holds %2")
                          .arg(length)
                          .arg(dataSize));
  return block.mid(kHeaderSize);
}

QByteArray UnscrambleHexText(const QByteArray& hexText) {
  return UnscrambleHexText(hexText, CurrentScrambleTable());
}

}  // namespace jov
