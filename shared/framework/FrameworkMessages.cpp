/*
 * Routes numbered messages to one process-wide hook and writes them to the debug output when no
 * hook is set; ScopedFrameworkMessageHook swaps a hook in and restores the previous one when it is
 * destroyed.
 */
#include "shared/framework/FrameworkMessages.h"

#include "platform/debuglog/DebugLog.h"

namespace jov {

namespace {
FrameworkMessageHook& Hook() {
  static FrameworkMessageHook hook;
  return hook;
}
}  // namespace

void ShowFrameworkMessage(FrameworkMessageKind kind, int number, const QString& text) {
  if (Hook()) {
    Hook()(kind, number, text);
    return;
  }
  // Without a hook an error appears as, for example, "Message 1709 (kind 0): text".
  OutputDebugString(
      QStringLiteral("Message %1 (kind %2): %3").arg(number).arg(static_cast<int>(kind)).arg(text));
}

ScopedFrameworkMessageHook::ScopedFrameworkMessageHook(FrameworkMessageHook hook)
    : previous_(std::move(Hook())) {
  Hook() = std::move(hook);
}

ScopedFrameworkMessageHook::~ScopedFrameworkMessageHook() { Hook() = std::move(previous_); }

}  // namespace jov
