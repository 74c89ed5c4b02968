#pragma once

#include <QDir>
#include <QWidget>

namespace jov::test {

// Saves what a window shows as <name>.png in the "screens" folder beside the test output
// (JOV_TEST_TMP), for a person to look at; not compared. Returns the path, empty on failure.
inline QString SaveScreenshot(QWidget& window, const QString& name) {
  const QString folder = qEnvironmentVariable("JOV_TEST_TMP", QDir::tempPath()) + "/screens";
  QDir().mkpath(folder);
  const QString path = folder + "/" + name + ".png";
  return window.grab().save(path) ? path : QString();
}

}  // namespace jov::test
