#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "platform/shell/Shell.h"

namespace jov::test {

// One process start as the shell was asked for it.
struct Start {
  QString program;
  QStringList arguments;
  QString folder;
  bool operator==(const Start&) const = default;
};

// The one shell of the tests: records the starts and opens it is asked for; a start raises EOSError with
// startError when that is set, else gives process id 4711. An open looks its program up in handlers
// (anyHandler for the types not there) as the system's watcher does, but at once: the first of the
// request's types with a program opens the target ("opened"); else the fallback type's program gets it
// ("openedWith"); else onFailure hears kNoProgram, at once or, with holdFailures, on ReportLate.
class FakeShell : public IShell {
 public:
  qint64 StartProcess(const QString& program, const QStringList& arguments, const QString& folder) override {
    if (!startError.isEmpty()) throw EOSError(startError);
    starts.push_back({program, arguments, folder});
    return 4711;
  }
  bool Open(const OpenRequest& request, OpenFailed onFailure) override {
    if (!openWorks) return false;
    bool found = request.types.isEmpty();
    for (const QString& type : request.types) found = found || !Handler(type).isEmpty();
    const QString fallback = request.fallbackType.isEmpty() ? QString() : Handler(request.fallbackType);
    if (found)
      opened << request.target + " in " + request.folder;
    else if (!fallback.isEmpty())
      openedWith << fallback + " " + request.target;
    if (!found && fallback.isEmpty())
      Fail(onFailure, kNoProgram);
    else if (openerStatus != 0)
      Fail(onFailure, openerStatus);
    return true;
  }
  // Reports the failures held back, as the event loop does once the call that opened has answered.
  void ReportLate() {
    for (const auto& report : std::exchange(heldFailures, {})) report();
  }
  QString Handler(const QString& type) const { return handlers.value(type, anyHandler); }

  QString startError;
  bool openWorks = true;
  int openerStatus = 0;       // a started opener's later failure, reported at once
  bool holdFailures = false;  // failures wait for ReportLate instead
  QMap<QString, QString> handlers;
  QString anyHandler;  // for the types not in handlers
  std::vector<Start> starts;
  QStringList opened;
  QStringList openedWith;
  std::vector<std::function<void()>> heldFailures;

 private:
  void Fail(const OpenFailed& onFailure, int status) {
    if (holdFailures)
      heldFailures.push_back([onFailure, status] { onFailure(status); });
    else
      onFailure(status);
  }
};

}  // namespace jov::test
