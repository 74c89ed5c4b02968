#pragma once

#include <exception>
#include <functional>

namespace jov {

// Shows the text of an exception that ended a user's action, as an error without a number.
void ReportException(const std::exception& error);

// Runs a button's or menu item's work; an exception ends it and its text is shown, and the window
// stays usable. True when the work ran to its end.
bool RunReported(const std::function<void()>& work);

}  // namespace jov
