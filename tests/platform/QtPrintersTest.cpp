/*
 * Checks that googletest's PrintToString renders Qt strings, lists, byte arrays and variants as
 * readable text, so failures show values rather than raw bytes.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace jov {
namespace {

// What a failed comparison shows for each Qt type.
TEST(QtPrintersTest, QtValuesPrintAsText) {
  using ::testing::PrintToString;
  EXPECT_EQ(PrintToString(QString::fromUtf8("År \"1\"\r\n")), "\"År \\\"1\\\"\\r\\n\"");
  // A null QString prints apart from an empty one.
  EXPECT_EQ(PrintToString(QString()), "null QString");
  EXPECT_EQ(PrintToString(QStringList{"a", ""}), "{\"a\", \"\"}");
  EXPECT_EQ(PrintToString(QByteArray("index.xml")), "\"index.xml\"");
  // Bytes that are not printable text print as a count and hex pairs.
  EXPECT_EQ(PrintToString(QByteArray("PK\x03\x04", 4)), "4 bytes: 50 4b 03 04");
  EXPECT_EQ(PrintToString(QVariant(42)), "QVariant(int, \"42\")");
  EXPECT_EQ(PrintToString(QVariant(QStringList{"x"})), "QVariant(QStringList, {\"x\"})");
  EXPECT_EQ(PrintToString(QVariant()), "QVariant()");
}

}  // namespace
}  // namespace jov
