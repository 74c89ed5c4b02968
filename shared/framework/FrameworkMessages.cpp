#include "shared/framework/FrameworkMessages.h"

#include "shared/framework/JOVMessages.h"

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
  const TJOVMessageKind shown = kind == FrameworkMessageKind::Error     ? TJOVMessageKind::Error
                                : kind == FrameworkMessageKind::Warning ? TJOVMessageKind::Warning
                                                                        : TJOVMessageKind::Information;
  TJOVMessages::ShowMsg(shown, number, text);
}

ScopedFrameworkMessageHook::ScopedFrameworkMessageHook(FrameworkMessageHook hook)
    : previous_(std::move(Hook())) {
  Hook() = std::move(hook);
}

ScopedFrameworkMessageHook::~ScopedFrameworkMessageHook() { Hook() = std::move(previous_); }

}  // namespace jov
