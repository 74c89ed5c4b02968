#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "server/com/AutomationServer.h"
#include "server/com/NoDisplay.h"
#include "server/com/TrayForm.h"

namespace jov {

enum class TStartMode { Standalone, Automation, Register, Unregister };

// "/" or "-" and the word, without regard to case; the automation switches win over the others.
TStartMode ParseStartMode(const QStringList& arguments);

// Makes the bus start the program when a client asks for it, and writes the class keys.
// Raises jov::Exception on failure.
void RegisterServer(const QString& programPath);
void UnregisterServer();

// What start-up needs from outside; tests replace each.
struct TServerHooks {
  std::function<QString()> engineVersion;
  std::function<void()> loadLanguage;  // raises on failure
  std::function<void(const QString&)> showMessage;
  std::function<bool(const QString& caption, const QString& text)> askYesNo;
  std::function<void()> quit;
  // False when nobody can see a dialog (no display): messages go to the calling client and the
  // debug log, questions take their safe answer and naming dialogs fail their call.
  bool display = true;
};

// The running server program: its automation classes, its tray form and its end.
class TQuillonServer {
 public:
  TQuillonServer(TStartMode mode, QDBusConnection connection, TServerHooks hooks);
  ~TQuillonServer();

  // Loads the language, checks the engine and sets up the settings; then a server the bus started
  // owns its name and builds its hidden form once the event loop runs, and one the user started
  // shows its form and then owns the name.
  // Raises jov::Exception when the engine is missing or of another version.
  void Start();
  // Ends the program; while clients hold objects the user is asked first.
  void RequestTerminate();

  TAutomationServer& Automation() { return *automation_; }
  // How often a server the bus started looks at its bus, and how long it waits for a first object.
  static constexpr int kAutomationCheckMs = 1000;
  static constexpr int kUnusedAutomationMs = 30000;
  // How long a server the bus started stays after its last object went: a client that asks for a
  // new object in that time is served instead of losing its object to a server that is ending.
  static constexpr int kLastReleaseGraceMs = 500;
  // The tray form, built on first use once start-up has passed the engine check; nullptr before.
  TMainForm* MainForm();
  TStartMode Mode() const { return mode_; }

 private:
  TStartMode mode_;
  TServerHooks hooks_;
  std::unique_ptr<TAutomationServer> automation_;
  std::unique_ptr<TMainForm> form_;
  QObject formContext_;  // drops the form's pending construction with the server
  bool started_ = false;
  std::unique_ptr<ScopedMessageHandler> noDisplayMessages_;
  NoDisplayTemplateSaveUi noDisplayTemplateUi_;
  int lockFd_ = -1;
  std::unique_ptr<QTimer> lifeTimer_;
  std::unique_ptr<QTimer> lastReleaseTimer_;
  bool everServed_ = false;
  int idleChecks_ = 0;

  void WatchAutomationLife();
};

// The program's main block.
int QuillonMain(int argc, char** argv);

}  // namespace jov
