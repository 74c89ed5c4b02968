/*
 * Checks that all 256 byte values survive a Windows-1252 round trip and that a character outside
 * the code page encodes as '?'.
 */
#include "platform/text/Windows1252.h"

#include <gtest/gtest.h>

namespace jov {

TEST(Windows1252, EveryByteRoundTripsAndKnownCharactersMap) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
  EXPECT_EQ(ToWindows1252(FromWindows1252(all)), all);
  EXPECT_EQ(FromWindows1252("\x80\xe5\x9f"), QString::fromUtf8("€åŸ"));
  EXPECT_EQ(ToWindows1252(QString::fromUtf8("Åsa € Ω")), QByteArray("\xc5sa \x80 ?"));
}

}  // namespace jov
