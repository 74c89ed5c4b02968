#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "shared/framework/JOVMessages.h"

namespace jov {

class TJovHttp;

// The windows of the online updates outside the numbered messages, and the program's end for the
// updater. The program installs its widgets (WidgetUpdateUi in update/forms) at start; tests install
// theirs. Both through ScopedUpdateUi.
class IUpdateUi {
 public:
  virtual ~IUpdateUi() = default;
  // A plain message box with an OK button (raw error texts in debug mode).
  virtual void ShowPlainMessage(const QString& text) = 0;
  // The question before an automatic check: Yes, No, or Cancel when closed otherwise.
  // dontAskAgain is the state of its check box.
  virtual TJOVAskResult AskCheckQuestion(const QString& title, bool& dontAskAgain) = 0;
  // Shows the update form; true when it ended with the updater started.
  virtual bool RunUpdateForm() = 0;
  // A modal window saying that the update information is being fetched, whose Cancel stops the
  // transfer; nullptr for none.
  virtual std::unique_ptr<QObject> ShowCheckProgress(TJovHttp& http) = 0;
  // The updater runs: the program ends as when its user closes it (the main window saves and
  // closes its project), then the event loop ends with 0. A window that refused to close keeps the
  // program running, and the user is told that the update waits for its end.
  virtual void EndProgramForUpdater() = 0;
};

// The windows installed last; a process that installed none ends here with a fatal error, as
// nothing could be shown.
IUpdateUi& UpdateUi();

// Installs the windows for its lifetime; the previous ones come back afterwards.
class ScopedUpdateUi {
 public:
  explicit ScopedUpdateUi(IUpdateUi& ui);
  ~ScopedUpdateUi();
  ScopedUpdateUi(const ScopedUpdateUi&) = delete;
  ScopedUpdateUi& operator=(const ScopedUpdateUi&) = delete;

 private:
  IUpdateUi* previous_;
};

}  // namespace jov
