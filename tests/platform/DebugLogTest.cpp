/*
 * Checks that a debuglog::ScopedCapture collects every line written through OutputDebugString
 * while it lives: with the log switched off, when captures are nested, and when several threads
 * write at once.
 */
#include "platform/debuglog/DebugLog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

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
  // Written after the inner capture has ended, so only the outer one can still receive it.
  OutputDebugString("y");
  EXPECT_EQ(outer.Lines(), QStringList({"x", "y"}));
}

TEST(DebugLog, LinesFromSeveralThreadsAreAllCapturedWhole) {
  debuglog::SetEnabled(false);
  debuglog::ScopedCapture capture;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 500; ++i) OutputDebugString(QStringLiteral("writer %1 line %2").arg(t).arg(i));
    });
  for (std::thread& writer : writers) writer.join();
  // Four writers times 500 lines each gives 2000; a lost or merged line changes the count.
  ASSERT_EQ(capture.Lines().size(), 2000);
  for (const QString& line : capture.Lines()) EXPECT_TRUE(line.startsWith("writer ")) << line.toStdString();
}

}  // namespace jov
