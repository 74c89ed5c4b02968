/*
 * Follows the busy state of InputDuringWaits: the constructor subscribes to BusyChanged and
 * applies the current state at once, Show pushes or pops one override cursor only when the state
 * changes, and the destructor pops any cursor still shown, so pushes and pops stay paired.
 */
#include "shared/framework/BusyCursorDuringCalls.h"

#include <QCursor>
#include <QGuiApplication>

namespace jov {

BusyCursorDuringCalls::BusyCursorDuringCalls() {
  automation::InputDuringWaits& input = automation::InputDuringWaits::Instance();
  connect(&input, &automation::InputDuringWaits::BusyChanged, this, &BusyCursorDuringCalls::Show);
  Show(input.Busy());
}

BusyCursorDuringCalls::~BusyCursorDuringCalls() { Show(false); }

void BusyCursorDuringCalls::Show(bool busy) {
  if (busy == shown_) return;
  shown_ = busy;
  if (busy)
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  else
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace jov
