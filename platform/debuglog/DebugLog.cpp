#include "platform/debuglog/DebugLog.h"

#include <QStringList>
#include <cstdio>

namespace jov::debuglog {
namespace {

struct State {
  bool enabled = qEnvironmentVariableIsSet("JOV_DEBUG_LOG");
  Sink capture;
};

State& GetState() {
  static State state;
  return state;
}

}  // namespace

void Write(const QString& line) {
  State& s = GetState();
  if (s.capture) s.capture(line);
  if (s.enabled) {
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
  }
}

bool Enabled() { return GetState().enabled || GetState().capture != nullptr; }

void SetEnabled(bool enabled) { GetState().enabled = enabled; }

ScopedCapture::ScopedCapture() : previous_(GetState().capture) {
  GetState().capture = [this](const QString& line) {
    lines_.append(line);
    if (previous_) previous_(line);
  };
}

ScopedCapture::~ScopedCapture() { GetState().capture = previous_; }

bool ScopedCapture::Contains(const QString& part) const {
  for (const QString& l : lines_)
    if (l.contains(part)) return true;
  return false;
}

}  // namespace jov::debuglog
