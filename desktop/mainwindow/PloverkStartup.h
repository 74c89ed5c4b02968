#pragma once

#include <memory>

#include "desktop/mainwindow/WorkflowDialogs.h"

namespace jov {

// The program's start before its window: the storage settings the server uses too, the workflow
// manager for "BVPloverk" with the program's dialogs, and the server check. False, after the
// user was told why, when there is no usable server: the program then ends without a window.
bool StartWorkflow(std::shared_ptr<WorkflowDialogs>& dialogs);

// Frees the manager, and with it the bus connection and its events; before the application object.
void EndWorkflow();

}  // namespace jov
