#pragma once

#include <QString>
#include <QStringList>

namespace jov {

// The process-wide application object: the program's folder and its debug switch.
class TJOVGlobal {
 public:
  static TJOVGlobal& GetInstance();

  // The folder of the running program, with a trailing "/".
  const QString& ApplicationFolder() const { return applicationFolder_; }
  // True when a command-line parameter equals "/debug" without regard to case.
  bool DebugMode() const { return debugMode_; }

  // For tests: the object as it would be built for these parameters (program name first).
  TJOVGlobal(const QString& applicationFolder, const QStringList& arguments);

 private:
  QString applicationFolder_;
  bool debugMode_ = false;
};

}  // namespace jov
