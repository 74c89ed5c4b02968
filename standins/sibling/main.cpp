// A stand-in for a sibling program of the office (the annual-accounts or the tax program): it
// attaches to the running workflow server, advises a sink, reports itself running and records
// the commands and events it receives. It ends when the server leaves the bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <cstdio>

#include "platform/automation/Bus.h"
#include "server/contract/QuillonContract.h"
#include "standins/sibling/SiblingSink.h"

using namespace jov;

namespace {

// Returns the path of the server's application object. It first asks the factory for an active
// object, and asks it to create one only when that call raises an automation error. The first
// reply value is read as an object path, and a reply without one yields an empty path.
QString AttachToServer(const QDBusConnection& connection) {
  const auto call = [&](const char* method) {
    const QVariantList reply = automation::CallMethod(connection, quillon::kBusName, quillon::kFactoryPath,
                                                      quillon::kFactoryInterface, QString::fromLatin1(method),
                                                      {quillon::kApplicationProgId});
    return qvariant_cast<QDBusObjectPath>(reply.value(0)).path();
  };
  try {
    return call("GetActiveObject");
  } catch (const automation::EAutomationError&) {
    return call("CreateObject");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    // The program name is dropped before parsing; an unknown argument throws and ends the program
    // through the catch below with exit code 1.
    sibling::TSiblingSink sink(sibling::TSiblingOptions::Parse(app.arguments().mid(1)));
    QDBusConnection connection = QDBusConnection::sessionBus();
    if (!connection.isConnected()) throw Exception(QStringLiteral("No session bus."));

    // The watcher and the one-second connection check are set up before attaching, so the program
    // quits when the server leaves the bus or the session bus connection drops.
    QDBusServiceWatcher watcher(quillon::kBusName, connection, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &app, &QCoreApplication::quit);
    QTimer busCheck;
    QObject::connect(&busCheck, &QTimer::timeout, &app, [&] {
      if (!connection.isConnected()) app.quit();
    });
    busCheck.start(1000);

    const QString object = AttachToServer(connection);
    const QString sinkPath = QStringLiteral("/sibling");
    // The sink is exported before Advise, so the server can call it as soon as it is advised.
    if (!sink.Export(connection, sinkPath)) throw Exception(QStringLiteral("Cannot export the sink."));
    automation::CallMethod(connection, quillon::kBusName, object, quillon::kApplicationInterface,
                           QStringLiteral("Advise"), {QVariant::fromValue(QDBusObjectPath(sinkPath))});
    // The first recorded line reads "<application>:Advised(<pid>)".
    sink.Record(QStringLiteral("%1:Advised(%2)").arg(sink.Options().application).arg(app.applicationPid()));
    return app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sibling: %s\n", e.what());
    return 1;
  }
}
