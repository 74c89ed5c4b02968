/*
 * Keeps one process-wide handler for help topics; ShowHelp forwards each topic to it and does
 * nothing while it is empty.
 */
#include "shared/framework/HelpSystem.h"

namespace jov {

namespace {
UnhandledHelpHandler& Handler() {
  static UnhandledHelpHandler handler;
  return handler;
}
}  // namespace

void THelpSystem::ShowHelp(const QString& topic) {
  if (Handler()) Handler()(topic);
}

void SetUnhandledHelpHandler(UnhandledHelpHandler handler) { Handler() = std::move(handler); }

}  // namespace jov
