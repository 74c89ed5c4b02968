#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <optional>

namespace jov::test {

// Lets the event loop run until done() holds; false after ms without it. The default is long: it
// only ends a wait that would otherwise hang, and a loaded machine can take seconds for a bus call.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Runs the application's event loop as a program's main does until something ends it: the code it
// ended with, or none after ms. Quitting closes every window, and the last one to close posts a quit
// of its own; left queued, it would end every later event loop of the test at once.
inline std::optional<int> RunApplication(int ms) {
  QTimer hang;
  hang.setSingleShot(true);
  bool hung = false;
  QObject::connect(&hang, &QTimer::timeout, &hang, [&hung] {
    hung = true;
    QCoreApplication::exit(-1);
  });
  hang.start(ms);
  const int code = QCoreApplication::exec();
  QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
  if (hung) return std::nullopt;
  return code;
}

}  // namespace jov::test
