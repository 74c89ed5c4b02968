/*
 * Checks that pushed screen cursors act as a stack on the application's override cursor: the top
 * one is shown, and the last pop leaves no override at all.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include "shared/framework/ScreenCursor.h"

namespace jov {
namespace {

Qt::CursorShape Shown() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  // With no override cursor set, the application shows its default arrow.
  return cursor ? cursor->shape() : Qt::ArrowCursor;
}

TEST(ScreenCursorGui, TheApplicationShowsTheTopCursor) {
  PushScreenCursor(Qt::WaitCursor);
  EXPECT_EQ(Shown(), Qt::WaitCursor);
  PushScreenCursor(Qt::BusyCursor);
  EXPECT_EQ(Shown(), Qt::BusyCursor);
  PushScreenCursor(Qt::IBeamCursor);
  PopScreenCursor();
  EXPECT_EQ(Shown(), Qt::BusyCursor);
  PopScreenCursor();
  EXPECT_EQ(Shown(), Qt::WaitCursor);
  PopScreenCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace jov
