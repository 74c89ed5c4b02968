#pragma once

#include <memory>

#include "desktop/mainwindow/WorkflowDialogs.h"

namespace jov {

// Qt WebEngine refuses to start as root while its sandbox is on, and the sandbox cannot work for
// root: for root alone it is switched off, and one line on standard error says so. Call before
// the first web view.
void AllowWebViewForRoot();

// Keeps the web engine's log lines for its developers off standard error (unless the debug log is
// on or the user set the engine's log level): fatal errors still show. Call before the first web view.
void QuietWebEngineLog();

// The program's start before its window: the storage settings the server uses too, the workflow
// manager for "BVPloverk" with the program's dialogs, and the server check. False, after the
// user was told why, when there is no usable server: the program then ends without a window.
bool StartWorkflow(std::shared_ptr<WorkflowDialogs>& dialogs);

// Frees the manager, and with it the bus connection and its events; before the application object.
void EndWorkflow();

}  // namespace jov
