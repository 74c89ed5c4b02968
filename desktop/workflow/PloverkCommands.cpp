/*
 * Holds the registered commands and a queue of posted requests; PostCommand only queues. Draining
 * starts from the dispatcher's aboutToBlock signal. AboutToBlock arms a zero-interval single-shot
 * timer while requests wait and no bus call is outgoing. IdlePass then runs ApplicationEventsIdle,
 * which executes at most the front request, and re-arms the timer while requests remain. A
 * request's busy check is asked once, when it first reaches the front.
 */
#include "desktop/workflow/PloverkCommands.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "platform/automation/Bus.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"

namespace jov {

// Plain QString equality. The built-in command's empty application name matches only an empty
// application.
bool TWfCommandBase::Matches(const QString& application, const QString& command) const {
  return application == Application && command == Command;
}

void TPloverkCommands::TErrorDialogOpenCommand::Execute(const QString&, const QString&, const QString&) {
  TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kDialogOpen, msg::DialogOpen());
}

TPloverkCommands::TPloverkCommands(BusyQuery isProjectBusy, QObject* parent)
    : QObject(parent), isProjectBusy_(std::move(isProjectBusy)), idleTimer_(std::make_unique<QTimer>()) {
  idleTimer_->setSingleShot(true);
  // Single shot with interval 0: each arming gives one pass, as soon as the loop next handles
  // timers.
  idleTimer_->setInterval(0);
  connect(idleTimer_.get(), &QTimer::timeout, this, &TPloverkCommands::IdlePass);
  // When no dispatcher exists yet at construction, idle time never drains the queue; only direct
  // calls to ApplicationEventsIdle run requests.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TPloverkCommands::AboutToBlock);
  // FindCommand returns the first match, so this command, registered first, wins over any later
  // one with the same two names.
  RegisterCommand(std::make_unique<TErrorDialogOpenCommand>());
}

TPloverkCommands::~TPloverkCommands() = default;

void TPloverkCommands::RegisterCommand(std::unique_ptr<TWfCommandBase> command) {
  commands_.push_back(std::move(command));
}

TWfCommandBase* TPloverkCommands::FindCommand(const QString& Application, const QString& Command) const {
  for (const auto& c : commands_)
    if (c->Matches(Application, Command)) return c.get();
  return nullptr;
}

bool TPloverkCommands::PostCommand(const QString& ProjectFileId, const QString& NodeId,
                                   const QString& Application, const QString& Command,
                                   const QString& Parameter) {
  OutputDebugString(QStringLiteral("PostCommand"));
  // Unknown pairs are refused before anything is queued, so the caller gets false at once.
  TWfCommandBase* command = FindCommand(Application, Command);
  if (command == nullptr) return false;
  auto request = std::make_unique<TQueuedCommand>();
  request->Command = command;
  request->Parameter = Parameter;
  // Commands that do not ask for the busy check count as checked from the start, so the busy query
  // is never asked for them.
  request->Checked = !command->CheckBusy;
  request->ProjectFileId = ProjectFileId;
  request->NodeId = NodeId;
  queue_.push_back(std::move(request));
  return true;
}

void TPloverkCommands::PostDialogIsOpenMessage() {
  // The empty application and project match the command registered in the constructor, so this
  // request is queued like any other.
  PostCommand(QString(), QString(), QString(), kShowMessageThatDialogIsOpen, QString());
}

void TPloverkCommands::AboutToBlock() {
  // isActive keeps an armed timer from being restarted. The depth test skips the inner loops of
  // blocking bus calls, which also emit aboutToBlock.
  if (!queue_.empty() && automation::OutgoingCallDepth() == 0 && !idleTimer_->isActive()) idleTimer_->start();
}

void TPloverkCommands::IdlePass() {
  // The timer may fire inside a bus wait that began after it was armed; the next idle pass runs it.
  if (automation::OutgoingCallDepth() > 0) return;
  bool done = true;
  try {
    ApplicationEventsIdle(done);
  } catch (const std::exception& e) {
    // The failed request has left the queue; the user sees why, as from any failed action.
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, 0, QString::fromUtf8(e.what()));
    // Requests still queued after a failure keep the timer going.
    done = queue_.empty();
  }
  // Re-armed directly, so remaining requests run one per pass without waiting for another
  // aboutToBlock.
  if (!done) idleTimer_->start();
}

void TPloverkCommands::ApplicationEventsIdle(bool& Done) {
  if (queue_.empty()) return;
  TQueuedCommand& first = *queue_.front();
  bool busy = false;
  if (!first.Checked) {
    // The busy answer is asked once. A busy request stays at the front for this pass. The next
    // pass finds Checked true, takes busy as false and runs it.
    busy = isProjectBusy_ ? isProjectBusy_(first.ProjectFileId) : false;
    first.Checked = true;
  }
  if (!busy) {
    BringToFront();
    // The request leaves the queue before Execute. A throwing command is not retried, and requests
    // posted during Execute queue behind it.
    std::unique_ptr<TQueuedCommand> request = std::move(queue_.front());
    queue_.pop_front();
    request->Command->Execute(request->ProjectFileId, request->NodeId, request->Parameter);
  }
  // Done is only ever set to false here; the caller starts it at true.
  if (!queue_.empty()) Done = false;
}

bool TPloverkCommands::ApplicationPopupIsActive() {
  QWidget* active = QApplication::activeWindow();
  if (active == nullptr) return false;
  // Besides a modal widget or popup, any active window whose flags hold the dialog bits counts,
  // modal or not.
  return QApplication::activeModalWidget() == active || QApplication::activePopupWidget() == active ||
         (active->windowFlags() & Qt::Dialog) == Qt::Dialog;
}

void TPloverkCommands::BringToFront() {
  QWidget* main = nullptr;
  // The first visible, parentless top-level widget of plain window type is taken as the main
  // window; topLevelWidgets' order decides among several.
  for (QWidget* w : QApplication::topLevelWidgets())
    // By type: every window's flags hold the window bit that Qt::Dialog also holds.
    if (w->isVisible() && w->windowType() == Qt::Window && w->parentWidget() == nullptr) {
      main = w;
      break;
    }
  if (main == nullptr) return;
  // A minimised window is only restored. The raise below applies when it is already shown.
  if (main->isMinimized()) {
    main->showNormal();
  } else if (!ApplicationPopupIsActive()) {
    main->raise();
    main->activateWindow();
  }
}

}  // namespace jov
