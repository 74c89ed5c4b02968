#include "platform/automation/InputDuringWaits.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QThread>
#include <QWheelEvent>

#include "platform/debuglog/DebugLog.h"

namespace jov::automation {

namespace {

bool OnMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

int LoopLevel() { return static_cast<int>(QThread::currentThread()->loopLevel()); }

enum class Input {
  None,
  Starts,   // starts an action: a press, a key, a wheel turn, a shortcut
  Follows,  // belongs to an action started before: a release, a move
  Drop,     // its data lives only as long as the drag: never kept for later
};

Input InputOf(const QEvent& event) {
  switch (event.type()) {
    case QEvent::Shortcut:  // sent by the program on a key press, never spontaneous
      return Input::Starts;
    default:
      break;
  }
  if (!event.spontaneous()) return Input::None;
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
      return Input::Starts;
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::KeyRelease:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return Input::Follows;
    case QEvent::Drop:
      return Input::Drop;
    default:
      return Input::None;
  }
}

// Makes the event again when it is applied. A copy of a mouse or wheel event would share its point
// with the device's record of the pointer, which the events after it change: applied later, a
// release would land where the pointer's last press was delivered, far from its own press. Made
// afresh from its values as it is applied, it is where the person made it.
std::function<std::unique_ptr<QEvent>()> MakerOf(const QEvent& event) {
  if (const auto* mouse = dynamic_cast<const QMouseEvent*>(&event)) {
    return [type = mouse->type(), position = mouse->position(), scene = mouse->scenePosition(),
            global = mouse->globalPosition(), button = mouse->button(), buttons = mouse->buttons(),
            modifiers = mouse->modifiers(), device = mouse->pointingDevice(), time = mouse->timestamp()] {
      auto made =
          std::make_unique<QMouseEvent>(type, position, scene, global, button, buttons, modifiers, device);
      made->setTimestamp(time);
      return std::unique_ptr<QEvent>(std::move(made));
    };
  }
  if (const auto* wheel = dynamic_cast<const QWheelEvent*>(&event)) {
    return [position = wheel->position(), global = wheel->globalPosition(), pixels = wheel->pixelDelta(),
            angle = wheel->angleDelta(), buttons = wheel->buttons(), modifiers = wheel->modifiers(),
            phase = wheel->phase(), inverted = wheel->inverted(), source = wheel->source(),
            device = wheel->pointingDevice(), time = wheel->timestamp()] {
      auto made = std::make_unique<QWheelEvent>(position, global, pixels, angle, buttons, modifiers, phase,
                                                inverted, source, device);
      made->setTimestamp(time);
      return std::unique_ptr<QEvent>(std::move(made));
    };
  }
  return [copy = std::shared_ptr<QEvent>(event.clone())] { return std::unique_ptr<QEvent>(copy->clone()); };
}

}  // namespace

InputDuringWaits& InputDuringWaits::Instance() {
  static InputDuringWaits instance;
  return instance;
}

InputDuringWaits::InputDuringWaits() {
  busyAfter_.setSingleShot(true);
  busyAfter_.setInterval(kBusyAfterMs);
  connect(&busyAfter_, &QTimer::timeout, this, [this] {
    Update();
    if (inWait_) SetBusy(true);
  });
}

InputDuringWaits::Wait::Wait() {
  if (!OnMainThread()) return;
  Instance().Enter();
  marked_ = true;
}

InputDuringWaits::Wait::~Wait() {
  if (marked_) Instance().Leave();
}

InputDuringWaits::Hold::Hold() {
  InputDuringWaits& input = Instance();
  if (input.holds_++ == 0) input.holdLevel_ = LoopLevel();
  input.Filter(true);
}

InputDuringWaits::Hold::~Hold() {
  InputDuringWaits& input = Instance();
  if (--input.holds_ > 0) return;
  input.holdLevel_ = -1;
  if (!input.kept_.empty())
    input.ApplyKeptLater();
  else if (input.levels_.isEmpty())
    input.Filter(false);
}

void InputDuringWaits::Enter() {
  levels_.append(LoopLevel() + 1);
  Filter(true);
  // The loop is not running yet; a wait inside a wait goes on with the outer one's time.
  if (!inWait_) {
    inWait_ = true;
    busyAfter_.start();
  }
}

void InputDuringWaits::Leave() {
  levels_.removeLast();
  Update();
  if (!kept_.empty())
    ApplyKeptLater();
  else if (levels_.isEmpty() && holds_ == 0)
    Filter(false);
}

void InputDuringWaits::Update() {
  // A dialog opened inside the wait runs a loop of its own, a level above: its input is its own.
  const bool inWait = !levels_.isEmpty() && LoopLevel() == levels_.last();
  if (inWait == inWait_) return;
  inWait_ = inWait;
  if (inWait) {
    busyAfter_.start();
  } else {
    busyAfter_.stop();
    SetBusy(false);
  }
}

void InputDuringWaits::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit BusyChanged(busy);
}

void InputDuringWaits::SetEnding(bool ending) {
  ending_ = ending;
  if (!ending) return;
  kept_.clear();
  if (levels_.isEmpty() && holds_ == 0) Filter(false);
}

void InputDuringWaits::Filter(bool on) {
  QCoreApplication* app = QCoreApplication::instance();
  if (on == filtering_ || app == nullptr) return;
  filtering_ = on;
  if (on)
    app->installEventFilter(this);
  else
    app->removeEventFilter(this);
}

void InputDuringWaits::ApplyKeptLater(int delayMs) {
  if (applyPosted_) return;
  applyPosted_ = true;
  QTimer::singleShot(delayMs, this, [this] {
    applyPosted_ = false;
    ApplyKept();
  });
}

void InputDuringWaits::ApplyKept() {
  if (applyingLevel_ != -1) return;  // the one under way goes on once its event is done
  if (holds_ > 0) return;            // applied as the hold ends
  while (!kept_.empty()) {
    Update();
    if (inWait_) return;  // applied at this wait's end
    const int level = LoopLevel();
    // A dialog the program opened since then: the input goes where it was made once it is closed.
    if (level > kept_.front().level) return ApplyKeptLater(50);
    Kept next = std::move(kept_.front());
    kept_.pop_front();
    if (next.receiver.isNull()) continue;
    const std::unique_ptr<QEvent> event = next.make();
    applyingLevel_ = level;
    applyingType_ = event->type();
    QCoreApplication::sendEvent(next.receiver, event.get());
    applyingLevel_ = -1;
  }
  if (levels_.isEmpty() && holds_ == 0) Filter(false);
}

bool InputDuringWaits::eventFilter(QObject* watched, QEvent* event) {
  Update();
  const Input input = InputOf(*event);
  if (input == Input::None) return false;
  const int level = LoopLevel();
  // What a kept event sets off as it is applied (the widget's own event, a shortcut) is its own: a
  // window hands a mouse event on to its widget as spontaneous, which kept again would land after
  // the keys that followed the click.
  if (applyingLevel_ == level && (!event->spontaneous() || event->type() == applyingType_)) return false;
  const auto keep = [&](int at) {
    kept_.push_back({watched, MakerOf(*event), at});
    return true;
  };
  if (inWait_) {
    if (input == Input::Drop || (input == Input::Starts && ending_)) {
      OutputDebugString(QStringLiteral("Input dropped during a wait: event %1").arg(event->type()));
      return true;
    }
    if (input == Input::Starts || !kept_.empty()) return keep(levels_.last() - 1);
    return false;
  }
  // After a wait, until what was kept is applied, new input queues behind it; a hold keeps what
  // starts from now on (a dialog's, a level above, is its own). A modal dialog's input is never aimed
  // at what a hold waits for, whatever level its loop runs at: it is not held.
  const bool held = holds_ > 0 && !ending_ && level <= holdLevel_ &&
                    QGuiApplication::modalWindow() == nullptr && (input == Input::Starts || !kept_.empty());
  if (input != Input::Drop && (held || (!kept_.empty() && level <= kept_.front().level))) {
    keep(level);
    ApplyKeptLater();
    return true;
  }
  return false;
}

}  // namespace jov::automation
