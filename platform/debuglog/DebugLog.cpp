/*
 * Write sends each line to the installed capture, if any, and to standard error while logging is
 * on. Logging starts on when the JOV_DEBUG_LOG environment variable is set and can be changed by
 * SetEnabled.
 */
#include "platform/debuglog/DebugLog.h"

#include <QStringList>
#include <cstdio>
#include <mutex>

namespace jov::debuglog {
namespace {

struct State {
  bool enabled = qEnvironmentVariableIsSet("JOV_DEBUG_LOG");
  Sink capture;
  // Lines come from worker threads too: one at a time, and never while a capture comes or goes.
  std::recursive_mutex lock;
};

State& GetState() {
  static State state;
  return state;
}

}  // namespace

void Write(const QString& line) {
  State& s = GetState();
  const std::lock_guard guard(s.lock);
  if (s.capture) s.capture(line);
  if (s.enabled) {
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
  }
}

// This is also true while a capture is installed, even with standard error output off.
bool Enabled() { return GetState().enabled || GetState().capture != nullptr; }

void SetEnabled(bool enabled) { GetState().enabled = enabled; }

ScopedCapture::ScopedCapture() {
  const std::lock_guard guard(GetState().lock);
  previous_ = GetState().capture;
  // Each capture passes lines on to the one it replaced, so nested captures all see them. The
  // recursive lock lets a capture that itself calls Write on the same thread go on without
  // deadlock.
  GetState().capture = [this](const QString& line) {
    lines_.append(line);
    if (previous_) previous_(line);
  };
}

ScopedCapture::~ScopedCapture() {
  const std::lock_guard guard(GetState().lock);
  GetState().capture = previous_;
}

bool ScopedCapture::Contains(const QString& part) const {
  for (const QString& l : lines_)
    if (l.contains(part)) return true;
  return false;
}

}  // namespace jov::debuglog
