#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace jov {

// A command the server may address to this program, run later from idle time.
class TWfCommandBase {
 public:
  TWfCommandBase(QString application, QString command, bool checkBusy)
      : Application(std::move(application)), Command(std::move(command)), CheckBusy(checkBusy) {}
  virtual ~TWfCommandBase() = default;

  // Both names exactly as registered (case-sensitive).
  virtual bool Matches(const QString& application, const QString& command) const;
  virtual void Execute(const QString& ProjectFileId, const QString& NodeId, const QString& Parameter) = 0;

  const QString Application;
  const QString Command;
  const bool CheckBusy;
};

// Accepts commands while the program is busy in a server call or a dialog and runs them one per
// idle pass, in the order posted, after bringing the program to the front. Idle means the event
// loop is about to wait, in the main loop or a modal dialog's, but never while a bus call waits:
// a command run there would start in the middle of the operation that made the call.
class TPloverkCommands : public QObject {
  Q_OBJECT
 public:
  static inline const QString kShowMessageThatDialogIsOpen = QStringLiteral("ShowMessageThatDialogIsOpen");

  // Tells the user that a command waits because a dialog is open (message 4311).
  class TErrorDialogOpenCommand : public TWfCommandBase {
   public:
    TErrorDialogOpenCommand() : TWfCommandBase(QString(), kShowMessageThatDialogIsOpen, false) {}
    void Execute(const QString& ProjectFileId, const QString& NodeId, const QString& Parameter) override;
  };

  // One waiting request.
  struct TQueuedCommand {
    TWfCommandBase* Command = nullptr;  // registered, not owned
    QString Parameter;
    bool Checked = false;  // busy check done or not needed
    QString ProjectFileId;
    QString NodeId;
  };

  using BusyQuery = std::function<bool(const QString& projectFileId)>;

  // isProjectBusy answers the busy check of commands that ask for it (none: never busy).
  explicit TPloverkCommands(BusyQuery isProjectBusy = {}, QObject* parent = nullptr);
  ~TPloverkCommands() override;

  // The queue owns the command from now on.
  void RegisterCommand(std::unique_ptr<TWfCommandBase> command);
  TWfCommandBase* FindCommand(const QString& Application, const QString& Command) const;
  // Queues the request when a registered command takes it; false otherwise.
  bool PostCommand(const QString& ProjectFileId, const QString& NodeId, const QString& Application,
                   const QString& Command, const QString& Parameter);
  void PostDialogIsOpenMessage();

  // One idle pass: runs at most one request. Done becomes false while requests remain.
  void ApplicationEventsIdle(bool& Done);
  int QueuedCount() const { return static_cast<int>(queue_.size()); }

  // True when a popup or modal dialog of the program is the active window.
  static bool ApplicationPopupIsActive();

 protected:
  // Restores a minimised main window, else raises it unless a dialog or popup is active.
  virtual void BringToFront();

 private:
  void AboutToBlock();
  void IdlePass();

  BusyQuery isProjectBusy_;
  std::vector<std::unique_ptr<TWfCommandBase>> commands_;
  std::deque<std::unique_ptr<TQueuedCommand>> queue_;
  std::unique_ptr<QTimer> idleTimer_;
};

}  // namespace jov
