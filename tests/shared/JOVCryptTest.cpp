/*
 * Checks the two byte scramblers. The first is the key XOR, which reads its key backwards and
 * keeps any byte equal to its key byte. The second is the hex scramble format: a marker, then a
 * scrambled length, then the text XORed with a four-byte table. The tests also cover the
 * unscrambler, the parser for an eight-hex-digit table setting, and the settable source that picks
 * the current table. A fixed table lets the expected hex be worked out by hand.
 */
#include "shared/storage/JOVCrypt.h"

#include <gtest/gtest.h>

#include "platform/debuglog/DebugLog.h"

namespace jov {
namespace {

const TScrambleTable kTable = {0x12, 0x34, 0x56, 0x78};

// Empty text gives an empty result, and an empty key returns the text unchanged.
TEST(XorWithKey, EmptyTextOrKeyIsReturnedAsIs) {
  EXPECT_EQ(TCrypt::XorWithKey("", "key"), QByteArray());
  EXPECT_EQ(TCrypt::XorWithKey("text", ""), QByteArray("text"));
}

TEST(XorWithKey, ReadsKeyBackwardsCyclically) {
  // Text positions take key bytes c, b, a, c, b ...
  const QByteArray key("abc");
  const QByteArray text("\x01\x02\x03\x04\x05", 5);
  const QByteArray expected = QByteArray() + char(0x01 ^ 'c') + char(0x02 ^ 'b') + char(0x03 ^ 'a') +
                              char(0x04 ^ 'c') + char(0x05 ^ 'b');
  EXPECT_EQ(TCrypt::XorWithKey(text, key), expected);
}

// "c" at position 0 meets key byte "c". A plain XOR would give 0, but the byte is kept, so the
// output holds no NUL.
TEST(XorWithKey, ByteEqualToKeyByteIsKeptAndTwiceRestores) {
  EXPECT_EQ(TCrypt::XorWithKey("c", "abc"), QByteArray("c"));
  const QByteArray key("Key!");
  // "!yeK!yeK" is the key read backwards, so every byte meets its own key byte and must come out
  // unchanged.
  for (const QByteArray& text : {QByteArray("proxy password longer than the key"), QByteArray("!yeK!yeK"),
                                 QByteArray("\xff\x80\x7f line\r\n")}) {
    const QByteArray once = TCrypt::XorWithKey(text, key);
    EXPECT_EQ(once.size(), text.size());
    // The keep-equal rule applies in both directions, which is why XORing twice still restores the
    // text.
    EXPECT_FALSE(once.contains('\0')) << text.toStdString();
    EXPECT_EQ(TCrypt::XorWithKey(once, key), text);
  }
}

TEST(ScrambleText, EmptyTextGivesMarkerAndScrambledZeroLength) {
  const QByteArray hex = ScrambleText("", kTable);
  // Marker 01000000, then the four zero length bytes XORed with table bytes 12 34 56 78, give
  // 12345678.
  EXPECT_EQ(hex, QByteArray("0100000012345678"));
}

TEST(ScrambleText, LayoutIsMarkerLengthThenTextXoredWithTable) {
  // N = 5: length bytes 05 00 00 00 take table bytes 0..3; text byte k takes table byte k mod 4.
  const QByteArray hex = ScrambleText("AB\r\nZ", kTable);
  // 05^12 34 56 78 | 'A'^12 'B'^34 CR^56 LF^78 'Z'^12
  EXPECT_EQ(hex, QByteArray("01000000"
                            "17345678"
                            "53765B7248"));
}

TEST(ScrambleText, EveryByteValueRoundTrips) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
  for (const TScrambleTable& table : {kTable, DefaultScrambleTable(), TScrambleTable{0, 0, 0, 0}}) {
    const QByteArray hex = ScrambleText(all, table);
    // 256 data bytes plus 4 marker bytes and 4 length bytes, at two hex digits each: 2 × 264 =
    // 528.
    EXPECT_EQ(hex.size(), 2 * (256 + 8));
    // The output is always upper case.
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_EQ(UnscrambleHexText(hex, table), all);
    // The unscrambler accepts lower-case hex as well.
    EXPECT_EQ(UnscrambleHexText(hex.toLower(), table), all);
  }
  for (int b = 0; b < 256; ++b) {
    const QByteArray one(1, static_cast<char>(b));
    // The one-argument overloads both use the same current table, so each single byte survives the
    // round trip.
    EXPECT_EQ(UnscrambleHexText(ScrambleText(one)), one) << b;
  }
}

TEST(UnscrambleHexText, ShortOddAndInconsistentBlocks) {
  const QByteArray hex = ScrambleText("abcdef", kTable);
  // A trailing odd hex digit is ignored.
  EXPECT_EQ(UnscrambleHexText(hex + "F", kTable), QByteArray("abcdef"));
  // 16 digits are only the marker and the length, so there is no data; 15 digits fall short of the
  // header. Both give empty.
  EXPECT_EQ(UnscrambleHexText(hex.left(16), kTable), QByteArray());
  EXPECT_EQ(UnscrambleHexText(hex.left(15), kTable), QByteArray());
  EXPECT_EQ(UnscrambleHexText("", kTable), QByteArray());
  // Marker and length field are not used: data runs to the end of the block.
  QByteArray changed = hex;
  // The first 10 hex digits cover the marker and the first length byte.
  changed.replace(0, 10, "FFFFFFFF00");
  {
    debuglog::ScopedCapture log;
    EXPECT_EQ(UnscrambleHexText(changed, kTable), QByteArray("abcdef"));
    // A length that disagrees with the data is logged with "length field", but the data is still
    // returned.
    EXPECT_TRUE(log.Contains("length field")) << log.Lines().join('|').toStdString();
  }
  {
    debuglog::ScopedCapture log;
    // Dropping the last byte leaves 5 data bytes against a stored length of 6.
    EXPECT_EQ(UnscrambleHexText(hex.left(hex.size() - 2), kTable), QByteArray("abcde"));
    EXPECT_TRUE(log.Contains("length field"));
  }
  {
    debuglog::ScopedCapture log;
    UnscrambleHexText(hex, kTable);
    // A consistent block logs nothing.
    EXPECT_TRUE(log.Lines().isEmpty());
  }
}

TEST(ScrambleTableSetting, ParsesEightHexDigitsOnly) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Only exactly eight hex digits, in either case, are accepted. A sign, a space, the wrong count
  // or a non-hex digit fails and leaves the table untouched.
  for (const Case& c :
       {Case{"12345678", true}, Case{"a1B2c3D4", true}, Case{"1234567", false}, Case{"123456789", false},
        Case{"+1234567", false}, Case{" 1234567", false}, Case{"1234567G", false}, Case{"", false}}) {
    TScrambleTable table = DefaultScrambleTable();
    EXPECT_EQ(ParseScrambleTable(c.text, table), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(table, DefaultScrambleTable()) << c.text;
    }
  }
  TScrambleTable table{};
  ASSERT_TRUE(ParseScrambleTable("a1B2c3D4", table));
  // Digit pairs fill the table bytes in order.
  EXPECT_EQ(table, (TScrambleTable{0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(ScrambleTableSetting, SourceSelectsTableAndBadValueFallsBackWithoutShowingIt) {
  // With no source set, the default table is current.
  EXPECT_EQ(CurrentScrambleTable(), DefaultScrambleTable());
  SetScrambleTableSource([] { return QStringLiteral("12345678"); });
  EXPECT_EQ(CurrentScrambleTable(), kTable);
  EXPECT_EQ(ScrambleText("x"), ScrambleText("x", kTable));
  // An empty setting falls back to the default.
  SetScrambleTableSource([] { return QString(); });
  EXPECT_EQ(CurrentScrambleTable(), DefaultScrambleTable());
  // An invalid value is logged, but the log must not contain the value itself.
  SetScrambleTableSource([] { return QStringLiteral("SECRETXY"); });
  {
    debuglog::ScopedCapture log;
    EXPECT_EQ(CurrentScrambleTable(), DefaultScrambleTable());
    EXPECT_FALSE(log.Lines().isEmpty());
    EXPECT_FALSE(log.Lines().join(' ').contains("SECRETXY"));
  }
  // Clearing the source keeps later tests on the default table.
  SetScrambleTableSource({});
}

}  // namespace
}  // namespace jov
