/*
 * Delays the busy override cursor behind a single-shot timer. The call-wait signal starts that
 * timer, and its end stops it and restores the cursor. shown_ keeps set and restore paired, as
 * override cursors stack.
 */
#include "desktop/forms/BusyCursorDuringCalls.h"

#include <QCursor>
#include <QGuiApplication>

#include "platform/automation/Bus.h"

namespace jov {

BusyCursorDuringCalls::BusyCursorDuringCalls() {
  delay_.setSingleShot(true);
  delay_.setInterval(kDelayMs);
  connect(&delay_, &QTimer::timeout, this, [this] { Show(true); });
  connect(&automation::CallWaitInput::Instance(), &automation::CallWaitInput::HoldingChanged, this,
          &BusyCursorDuringCalls::Holding);
}

// A cursor still shown at destruction is restored, so no override is left behind.
BusyCursorDuringCalls::~BusyCursorDuringCalls() { Show(false); }

void BusyCursorDuringCalls::Holding(bool holding) {
  if (holding) {
    // A repeated holding signal does not restart the delay, so it counts from the first one.
    if (!shown_ && !delay_.isActive()) delay_.start();
    return;
  }
  // A dialog opened during the wait takes input: it gets the normal cursor.
  delay_.stop();
  Show(false);
}

void BusyCursorDuringCalls::Show(bool busy) {
  if (busy == shown_) return;
  shown_ = busy;
  if (busy)
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  else
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace jov
