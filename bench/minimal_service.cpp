// The smallest automation service, the peer of the server's start-up in startup_bench: started by
// the bus like the server, it owns its name at once and answers the calls the benchmark makes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>

namespace {

class Factory : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "se.tessdallexfors.BenchMinimal.Factory")

 public slots:
  QDBusObjectPath CreateObject(const QString&) { return QDBusObjectPath("/Object"); }
  void Release(const QDBusObjectPath&) {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  }
};

class Object : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "se.tessdallexfors.BenchMinimal.Object")

 public slots:
  QString GetServerVersion() { return QStringLiteral("1.0"); }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Factory factory;
  Object object;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject("/", &factory, QDBusConnection::ExportAllSlots) ||
      !bus.registerObject("/Object", &object, QDBusConnection::ExportAllSlots) ||
      !bus.registerService("se.tessdallexfors.BenchMinimal"))
    return 1;
  return app.exec();
}

#include "minimal_service.moc"
