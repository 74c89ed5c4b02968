#pragma once

#include <Qt>

namespace jov {

// A stack of screen cursors for busy phases: Push shows a cursor for the whole application and
// keeps the one shown before; Pop restores it.
void PushScreenCursor(Qt::CursorShape cursor);
// With fewer than two saved cursors the stack is emptied and the default cursor shown.
void PopScreenCursor();
// The cursor shown for the whole application now (Qt::ArrowCursor when none is set).
Qt::CursorShape CurrentScreenCursor();
// How many cursors are saved.
int ScreenCursorDepth();

}  // namespace jov
