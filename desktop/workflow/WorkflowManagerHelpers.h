#pragma once

// Private to desktop/workflow: the error and helpers that the sources of TWorkflowManager share.

#include <QString>

#include "desktop/workflow/WorkflowManager.h"
#include "platform/Exception.h"

namespace jov {

JOV_DECLARE_EXCEPTION(EWorkflowError, Exception);

namespace detail {

// One server call and the error check right after it; the call's result.
template <class Call>
auto Checked(Call&& call) {
  auto result = call();
  CheckServerError();
  return result;
}

// Without the characters no file name may hold, and without control characters, which no file
// name should hold either.
QString CleanNamePart(const QString& text);
// Every %NAME% replaced, repeated until nothing changes.
QString ExpandAll(QString text);
// The folder of the user's project files, expanded as the start-up wizard expands it, so that a
// project is written where the wizard will list it; empty when none is set.
QString UserFilesFolder();

}  // namespace detail
}  // namespace jov
