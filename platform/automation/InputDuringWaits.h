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
// - input made before the wait has lasted kBusyAfterMs is kept and applied, in the order it was
//   made, once the wait is over: a short wait loses nothing;
// - input that would start an action made after that, while the program shows it is busy (Busy(),
//   the busy cursor), is dropped: the person saw that the program did not take it;
// - a dialog opened inside the wait runs a loop of its own above the wait's and takes its input
//   as ever;
// - what the input is aimed at may be about to change (a page being refreshed): a Hold keeps the
//   input made from then on, and what a wait kept, until it is there; a dialog opened meanwhile
//   takes its own.
// Windows still paint meanwhile.
class InputDuringWaits : public QObject {
  Q_OBJECT
 public:
  static InputDuringWaits& Instance();
  // A wait shorter than this shows no busy cursor and drops nothing.
  static constexpr int kBusyAfterMs = 300;
  // True while a wait has lasted kBusyAfterMs and its own loop runs: input is dropped now.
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
