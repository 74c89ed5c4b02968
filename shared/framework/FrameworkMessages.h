#pragma once

#include <QString>
#include <functional>

namespace jov {

// Kinds of a shown numbered message, as the message service numbers them.
enum class FrameworkMessageKind { Error = 0, Warning = 1, Information = 2 };

// The numbered messages of the file and shell helpers (1709, 1715) go out through this hook,
// which the message service connects at start; until then they go to the debugger output.
using FrameworkMessageHook = std::function<void(FrameworkMessageKind kind, int number, const QString& text)>;

void ShowFrameworkMessage(FrameworkMessageKind kind, int number, const QString& text);

// Installs a hook for its lifetime; the previous one comes back afterwards.
class ScopedFrameworkMessageHook {
 public:
  explicit ScopedFrameworkMessageHook(FrameworkMessageHook hook);
  ~ScopedFrameworkMessageHook();
  ScopedFrameworkMessageHook(const ScopedFrameworkMessageHook&) = delete;
  ScopedFrameworkMessageHook& operator=(const ScopedFrameworkMessageHook&) = delete;

 private:
  FrameworkMessageHook previous_;
};

}  // namespace jov
