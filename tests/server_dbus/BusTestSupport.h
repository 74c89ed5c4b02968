#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "platform/automation/Bus.h"
#include "server/com/ServerStartup.h"
#include "server/contract/QuillonContract.h"
#include "tests/support/WaitUntil.h"

namespace jov::bustest {

using test::WaitUntil;

// The server started on the test's bus as the bus starts it, giving 1.2.0.0 as the engine's version
// and never quitting the process; without a display when told.
inline std::unique_ptr<TQuillonServer> StartServer(bool display = true) {
  TServerHooks hooks;
  hooks.display = display;
  hooks.engineVersion = [] { return QStringLiteral("1.2.0.0"); };
  hooks.quit = [] {};
  auto server =
      std::make_unique<TQuillonServer>(TStartMode::Automation, QDBusConnection::sessionBus(), hooks);
  server->Start();
  return server;
}

// One client program on the test's bus: its own connection and its calls to the server.
class BusClient {
 public:
  explicit BusClient(const QString& name)
      : name_(name), connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {}
  ~BusClient() { Leave(); }
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  QDBusConnection& Connection() { return connection_; }
  QString Factory(const char* method, const QString& progId = quillon::kApplicationProgId) {
    const auto reply =
        automation::CallMethod(connection_, quillon::kBusName, quillon::kFactoryPath,
                               quillon::kFactoryInterface, QString::fromLatin1(method), {progId});
    return qvariant_cast<QDBusObjectPath>(reply.value(0)).path();
  }
  QVariantList Call(const QString& path, const QString& method, const QVariantList& args = {}) {
    return automation::CallMethod(connection_, quillon::kBusName, path, quillon::kApplicationInterface,
                                  method, args);
  }
  void Advise(const QString& path, const QString& sinkPath) {
    Call(path, QStringLiteral("Advise"), {QVariant::fromValue(QDBusObjectPath(sinkPath))});
  }
  // The kept message, empty when none.
  QString LastException(const QString& path) {
    return Call(path, QStringLiteral("GetLastException")).value(1).toString();
  }
  void Leave() {
    connection_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name_);
  }

 private:
  QString name_;
  QDBusConnection connection_;
};

}  // namespace jov::bustest
