#pragma once

#include <QObject>
#include <QTimer>

namespace jov {

// Shows the busy cursor over the program's windows while a call to another program waits and the
// windows take no input (automation::CallWaitInput), so that the user sees why a click does
// nothing. Only once the wait has lasted a moment: the many short calls would make it flicker.
class BusyCursorDuringCalls : public QObject {
  Q_OBJECT
 public:
  BusyCursorDuringCalls();
  ~BusyCursorDuringCalls() override;
  BusyCursorDuringCalls(const BusyCursorDuringCalls&) = delete;
  BusyCursorDuringCalls& operator=(const BusyCursorDuringCalls&) = delete;

  // A wait shorter than this shows no busy cursor.
  static constexpr int kDelayMs = 300;

 private:
  void Holding(bool holding);
  void Show(bool busy);

  QTimer delay_;
  bool shown_ = false;
};

}  // namespace jov
