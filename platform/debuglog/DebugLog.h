#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace jov::debuglog {

// Debugger-output lines. Off by default; switched on by the program's debug switch or by
// the environment variable JOV_DEBUG_LOG (lines then go to standard error). Tests capture
// lines with ScopedCapture. Callers never pass secrets (passwords, keys) to it.
void Write(const QString& line);

bool Enabled();
void SetEnabled(bool enabled);

using Sink = std::function<void(const QString&)>;

// Collects every line written while it lives (also when the log is otherwise off).
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  const QStringList& Lines() const { return lines_; }
  bool Contains(const QString& part) const;

 private:
  QStringList lines_;
  Sink previous_;
};

}  // namespace jov::debuglog

namespace jov {
// The name the code of both programs uses for a debugger-output line.
inline void OutputDebugString(const QString& line) { debuglog::Write(line); }
}  // namespace jov
