#include "platform/debuglog/DebugLog.h"

#include <gtest/gtest.h>

namespace jov {

TEST(DebugLog, CaptureSeesLinesEvenWhenLogIsOff) {
  debuglog::SetEnabled(false);
  debuglog::ScopedCapture capture;
  OutputDebugString("one");
  OutputDebugString("two");
  EXPECT_EQ(capture.Lines(), QStringList({"one", "two"}));
}

TEST(DebugLog, NestedCapturesBothReceive) {
  debuglog::ScopedCapture outer;
  {
    debuglog::ScopedCapture inner;
    OutputDebugString("x");
    EXPECT_TRUE(inner.Contains("x"));
  }
  OutputDebugString("y");
  EXPECT_EQ(outer.Lines(), QStringList({"x", "y"}));
}

}  // namespace jov
