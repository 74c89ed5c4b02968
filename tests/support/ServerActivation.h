#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "server/contract/QuillonContract.h"

namespace jov::test {

// Runs a program to its end: its exit code, or -1 when it did not end normally within 30 seconds.
inline int RunProgram(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Registers the engine plug-in and the server program, so that the test's private bus starts the
// server on the first request; false when either registration failed.
inline bool RegisterServerForActivation(const QString& regsvr, const QString& engine, const QString& server) {
  if (RunProgram(regsvr, {engine}) != 0 || RunProgram(server, {QStringLiteral("/REGSERVER")}) != 0)
    return false;
  // The bus notices new service files by itself; asking it to reload makes that certain.
  QDBusConnection::sessionBus().interface()->call(QStringLiteral("ReloadConfig"));
  return true;
}

// True while a server owns its name on the test's bus.
inline bool ServerRunning() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(quillon::kBusName).value();
}

}  // namespace jov::test
