#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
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
// startError when that is set, else gives process id 4711.
class FakeShell : public IShell {
 public:
  qint64 StartProcess(const QString& program, const QStringList& arguments, const QString& folder) override {
    if (!startError.isEmpty()) throw EOSError(startError);
    starts.push_back({program, arguments, folder});
    return 4711;
  }
  QString DefaultHandler(const QString& mimeType) override { return handlers.value(mimeType, anyHandler); }
  bool Open(const QString& target, const QString& folder, OpenFailed onFailure) override {
    opened << target + " in " + folder;
    if (openWorks && openerStatus != 0) onFailure(openerStatus);
    return openWorks;
  }
  bool OpenWith(const QString& entry, const QString& target, OpenFailed onFailure) override {
    openedWith << entry + " " + target;
    if (openerStatus != 0) onFailure(openerStatus);
    return true;
  }

  QString startError;
  bool openWorks = true;
  int openerStatus = 0;  // a started opener's later failure, reported at once
  QMap<QString, QString> handlers;
  QString anyHandler;  // for the types not in handlers
  std::vector<Start> starts;
  QStringList opened;
  QStringList openedWith;
};

}  // namespace jov::test
