#pragma once

namespace jov {

// The program's end as its user would bring it about: open dialogs are closed as cancelled (the
// code that waits on each goes on as after Cancel), then every window closes the normal way, so
// the main window saves and closes its project.
class ProgramEnd {
 public:
  // Closes the dialogs and windows, stopping at the first that refuses (its user kept it); true
  // when every window accepted its close. Ends nothing.
  static bool CloseAllWindows();
  // The program is asked to end from outside (a termination signal, the session ending): closes
  // every window, and one that refuses (a transfer's window only asks its transfer to stop) is
  // closed as cancelled all the same; then every event loop ends, and a dialog opened after that
  // returns at once, as cancelled. A second call changes nothing.
  static void EndNow();
  // True once EndNow started, until the application's event loop is over: a window that would ask
  // its user takes the safe answer instead, as nobody may be there to answer, and the update windows
  // neither fetch their offer again nor hand over to the updater.
  static bool Ending();

  // How long the calls to other programs may take once EndNow started.
  static constexpr int kCallsMs = 5000;
};

}  // namespace jov
