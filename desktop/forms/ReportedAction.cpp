#include "desktop/forms/ReportedAction.h"

#include "platform/Exception.h"
#include "shared/framework/JOVMessages.h"

namespace jov {

void ReportException(const std::exception& error) {
  const auto* own = dynamic_cast<const Exception*>(&error);
  TJOVMessages::ShowMsg(TJOVMessageKind::Error, 0, own ? own->Message() : QString::fromUtf8(error.what()));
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
