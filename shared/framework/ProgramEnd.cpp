#include "shared/framework/ProgramEnd.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "platform/automation/Bus.h"
#include "platform/debuglog/DebugLog.h"

namespace jov {
namespace {

bool g_ending = false;

bool IsOpenWindow(const QWidget* window) {
  return window->isVisible() && window->windowType() != Qt::Desktop &&
         !window->testAttribute(Qt::WA_DontShowOnScreen);
}

// A window that refuses only asks its work to stop (a transfer's Cancel); the code that waits on it
// goes on as after Cancel once control is back there.
void CloseAsCancelled(QWidget* window) {
  const QPointer<QWidget> alive(window);
  if (window->close() || !alive || !window->isVisible()) return;
  OutputDebugString(QStringLiteral("A window did not close: it is closed as cancelled"));
  if (auto* dialog = qobject_cast<QDialog*>(window))
    dialog->done(QDialog::Rejected);
  else
    window->hide();
}

}  // namespace

bool ProgramEnd::CloseAllWindows() {
  // Modal dialogs first, the innermost first; each one's event loop ends once control is back in it.
  QApplication::closeAllWindows();
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (IsOpenWindow(window)) return false;
  }
  return true;
}

void ProgramEnd::EndNow() {
  if (g_ending) return;
  OutputDebugString(QStringLiteral("The program is asked to end: closing its dialogs and windows"));
  g_ending = true;
  // A process that runs its event loop again starts afresh.
  QObject::connect(
      qApp, &QCoreApplication::aboutToQuit, qApp, [] { g_ending = false; }, Qt::SingleShotConnection);
  // A server that does not answer holds the program no longer than this; the save is lost then.
  automation::EndCallsBy(QDeadlineTimer(kCallsMs));
  // Modal dialogs first, the innermost first, so that the main window saves with none open above it.
  QPointer<QWidget> previous;
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (modal == previous) break;
    previous = modal;
    CloseAsCancelled(modal);
  }
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) windows << window;
  for (const QPointer<QWidget>& window : windows)
    if (window && IsOpenWindow(window)) CloseAsCancelled(window);
  QCoreApplication::exit(0);
}

bool ProgramEnd::Ending() { return g_ending; }

}  // namespace jov
