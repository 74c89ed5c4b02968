/*
 * Keeps its own stack of saved cursor shapes and shows the current one as Qt's single application
 * override cursor; Shown keeps the shape even without a GUI application.
 */
#include "shared/framework/ScreenCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QList>

namespace jov {

namespace {

QList<Qt::CursorShape>& Stack() {
  static QList<Qt::CursorShape> stack;
  return stack;
}

Qt::CursorShape& Shown() {
  static Qt::CursorShape shown = Qt::ArrowCursor;
  return shown;
}

// Without a window system there is nothing to show; the stack still works.
void Show(Qt::CursorShape cursor) {
  Shown() = cursor;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  if (cursor != Qt::ArrowCursor) QGuiApplication::setOverrideCursor(QCursor(cursor));
}

}  // namespace

void PushScreenCursor(Qt::CursorShape cursor) {
  Stack().append(Shown());
  Show(cursor);
}

void PopScreenCursor() {
  if (Stack().size() < 2) {
    Stack().clear();
    Show(Qt::ArrowCursor);
    return;
  }
  Show(Stack().takeLast());
}

Qt::CursorShape CurrentScreenCursor() { return Shown(); }

int ScreenCursorDepth() { return static_cast<int>(Stack().size()); }

}  // namespace jov
