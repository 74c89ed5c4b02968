#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace jov::automation {

// What becomes of the person's input while the main thread waits in an event loop of its own (a bus
// call, a transfer without a window, the page handing on its edit, the web engine printing). Every
// such wait marks itself with a Wait, and this is the one place that decides:
// - every key and click made during the wait is kept and applied, in the order it was made, once the
//   wait is over (type-ahead): a wait loses nothing, however long it lasts and whether the busy
//   cursor showed or not. Every wait is bounded, so what was typed meanwhile goes where it was
//   aimed soon after;
// - only what is made once the program began to end is dropped, as it would act on windows being
//   closed; and a drop's data, which lives only as long as its drag;
// - a dialog opened inside the wait runs a loop of its own above the wait's and takes its input
//   as ever;
// - what the input is aimed at is about to be replaced (a page loaded anew): a Hold keeps the
//   input made from then on, and what a wait kept, until it is there; a dialog opened meanwhile
//   takes its own.
// Windows still paint meanwhile.
class InputDuringWaits : public QObject {
  Q_OBJECT
 public:
  static InputDuringWaits& Instance();
  // A wait shorter than this shows no busy cursor.
  static constexpr int kBusyAfterMs = 300;
  // True while a wait has lasted kBusyAfterMs and its own loop runs: the busy cursor shows, and the
  // input made now is applied once the wait is over.
  bool Busy() const { return busy_; }
  // True while a wait is under way (its own loop, or a dialog's opened inside it).
  bool Waiting() const { return !levels_.isEmpty(); }
  // The program is ending: input kept so far is dropped, and so is input made in a wait from now on,
  // as it would act on windows being closed. False again lets the waits keep input as before.
  void SetEnding(bool ending);

  // Marks a wait on the main thread while it lasts: the event loop started next is the wait's own.
  class Wait {
   public:
    Wait();
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

   private:
    bool marked_ = false;
  };

  // While one lives, input made at the loop level it was made at or below is kept, and so is input
  // kept from a wait; all of it is applied in order once the last one goes. Input to a modal
  // dialog is its own.
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  };

 signals:
  void BusyChanged(bool busy);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  InputDuringWaits();
  void Enter();
  void Leave();
  // Whether the innermost wait's own loop runs now, and what follows for the busy state.
  void Update();
  void SetBusy(bool busy);
  void Filter(bool on);
  void ApplyKeptLater(int delayMs = 0);
  void ApplyKept();

  struct Kept {
    QPointer<QObject> receiver;
    std::function<std::unique_ptr<QEvent>()> make;
    int level;  // the loop level it is applied at: where the person made it
  };

  QList<int> levels_;  // the event loop levels of the waits, innermost last
  bool inWait_ = false;
  bool busy_ = false;
  bool ending_ = false;
  QTimer busyAfter_;
  std::deque<Kept> kept_;
  bool filtering_ = false;
  bool applyPosted_ = false;
  int applyingLevel_ = -1;  // the loop level a kept event is being applied at, else -1
  QEvent::Type applyingType_ = QEvent::None;
  int holds_ = 0;       // the Holds alive
  int holdLevel_ = -1;  // the loop level the first of them was made at
};

}  // namespace jov::automation
