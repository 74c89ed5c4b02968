#include <gtest/gtest.h>

#include <QStringList>

#include "shared/framework/HelpSystem.h"
#include "shared/framework/ScreenCursor.h"

namespace jov {
namespace {

TEST(ScreenCursor, PushAndPop) {
  PushScreenCursor(Qt::WaitCursor);
  PushScreenCursor(Qt::WaitCursor);
  EXPECT_EQ(ScreenCursorDepth(), 2);
  // The top entry is restored and removed; the first saved value stays.
  PopScreenCursor();
  EXPECT_EQ(CurrentScreenCursor(), Qt::WaitCursor);
  EXPECT_EQ(ScreenCursorDepth(), 1);
  // With fewer than two saved values the default cursor comes back and the stack is emptied.
  PopScreenCursor();
  EXPECT_EQ(CurrentScreenCursor(), Qt::ArrowCursor);
  EXPECT_EQ(ScreenCursorDepth(), 0);
  PopScreenCursor();
  EXPECT_EQ(ScreenCursorDepth(), 0);
}

TEST(HelpSystem, TopicReachesTheHandlerWhenSet) {
  THelpSystem::ShowHelp("nobody listens");
  QStringList topics;
  SetUnhandledHelpHandler([&](const QString& topic) { topics << topic; });
  THelpSystem::ShowHelp("index");
  SetUnhandledHelpHandler({});
  THelpSystem::ShowHelp("after");
  EXPECT_EQ(topics, QStringList({"index"}));
}

}  // namespace
}  // namespace jov
