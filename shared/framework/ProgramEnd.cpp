#include "shared/framework/ProgramEnd.h"

#include <QApplication>
#include <QWidget>

#include "platform/automation/Bus.h"
#include "platform/debuglog/DebugLog.h"

namespace jov {
namespace {

bool g_ending = false;

}  // namespace

bool ProgramEnd::CloseAllWindows() {
  // Modal dialogs first, the innermost first; each one's event loop ends once control is back in it.
  QApplication::closeAllWindows();
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowType() != Qt::Desktop &&
        !window->testAttribute(Qt::WA_DontShowOnScreen))
      return false;
  }
  return true;
}

void ProgramEnd::EndNow() {
  OutputDebugString(QStringLiteral("The program is asked to end: closing its dialogs and windows"));
  struct Flag {
    Flag() { g_ending = true; }
    ~Flag() { g_ending = false; }
  } ending;
  // A server that does not answer holds the program no longer than this; the save is lost then.
  automation::EndCallsBy(QDeadlineTimer(kCallsMs));
  if (!CloseAllWindows())
    OutputDebugString(QStringLiteral("A window did not close; the program ends all the same"));
  QCoreApplication::exit(0);
}

bool ProgramEnd::Ending() { return g_ending; }

}  // namespace jov
