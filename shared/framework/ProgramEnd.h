#pragma once

namespace jov {

// The program's end as its user would bring it about: open dialogs are closed as cancelled (the
// code that waits on each goes on as after Cancel), then every window closes the normal way, so
// the main window saves and closes its project.
class ProgramEnd {
 public:
  // Closes the dialogs and windows; true when every window accepted its close. Ends nothing.
  static bool CloseAllWindows();
  // The program is asked to end from outside (a termination signal, the session ending): closes as
  // above, then ends every event loop whatever a window answered; a dialog opened after that
  // returns at once, as cancelled.
  static void EndNow();
  // True while EndNow closes the windows: a window that would ask its user before closing takes
  // the safe answer instead, as nobody may be there to answer.
  static bool Ending();

  // How long the calls to other programs may take once EndNow started.
  static constexpr int kCallsMs = 5000;
};

}  // namespace jov
