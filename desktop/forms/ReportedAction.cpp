/*
 * Shows the what() text of a std::exception that ends an action as an error numbered 0; exceptions
 * of other types are not caught here.
 */
#include "desktop/forms/ReportedAction.h"

#include "shared/framework/JOVMessages.h"

namespace jov {

void ReportException(const std::exception& error) {
  TJOVMessages::ShowMsg(TJOVMessageKind::Error, 0, QString::fromUtf8(error.what()));
}

bool RunReported(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    ReportException(error);
    return false;
  }
}

}  // namespace jov
