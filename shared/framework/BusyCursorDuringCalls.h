#pragma once

#include <QObject>

#include "platform/automation/InputDuringWaits.h"

namespace jov {

// Shows the busy cursor over the program's windows while a wait of the window's thread has lasted
// a moment (automation::InputDuringWaits), so that the person sees why a click does not show yet:
// what they type and click meanwhile is applied once the wait is over. The many short calls show
// nothing.
class BusyCursorDuringCalls : public QObject {
 public:
  BusyCursorDuringCalls();
  ~BusyCursorDuringCalls() override;
  BusyCursorDuringCalls(const BusyCursorDuringCalls&) = delete;
  BusyCursorDuringCalls& operator=(const BusyCursorDuringCalls&) = delete;

  // A wait shorter than this shows no busy cursor.
  static constexpr int kDelayMs = automation::InputDuringWaits::kBusyAfterMs;

 private:
  void Show(bool busy);

  bool shown_ = false;
};

}  // namespace jov
