// The first answered call of a server that the bus starts: CreateObject (which makes the bus start
// the program) and one call on the object it returns, timed from the client, against the smallest
// service started the same way (minimal_service). The two are interleaved (server, minimal, server,
// ...) after one warm-up of each; each run waits until the program it started has left the bus.
//   startup_bench [runs]
// Run it through run_startup_bench.sh, which registers both on a private bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/Spread.h"
#include "platform/automation/Bus.h"
#include "server/contract/QuillonContract.h"

namespace {

struct Service {
  const char* label;
  QString name, factoryInterface, objectInterface, progId;
  std::vector<double> ms;
};

double FirstAnsweredCall(const Service& service) {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  QElapsedTimer timer;
  timer.start();
  const QVariantList created = jov::automation::CallMethod(bus, service.name, "/", service.factoryInterface,
                                                           "CreateObject", {service.progId});
  const QString path = qvariant_cast<QDBusObjectPath>(created.value(0)).path();
  const QVariantList answer =
      jov::automation::CallMethod(bus, service.name, path, service.objectInterface, "GetServerVersion");
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  if (answer.value(0).toString().isEmpty()) qFatal("%s gave no answer", service.label);
  // Its last object released, the program ends; the next run starts it anew.
  jov::automation::CallMethod(bus, service.name, "/", service.factoryInterface, "Release",
                              {QVariant::fromValue(QDBusObjectPath(path))});
  for (int i = 0; i < 5000 && bus.interface()->isServiceRegistered(service.name); ++i) QThread::usleep(1000);
  if (bus.interface()->isServiceRegistered(service.name)) qFatal("%s did not end", service.label);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  Service server{"server",
                 jov::quillon::kBusName,
                 jov::quillon::kFactoryInterface,
                 jov::quillon::kApplicationInterface,
                 jov::quillon::kApplicationProgId,
                 {}};
  Service minimal{"minimal",
                  "se.tessdallexfors.BenchMinimal",
                  "se.tessdallexfors.BenchMinimal.Factory",
                  "se.tessdallexfors.BenchMinimal.Object",
                  "Object",
                  {}};
  for (Service* service : {&server, &minimal}) FirstAnsweredCall(*service);  // warm-up
  for (int i = 0; i < runs; ++i)
    for (Service* service : {&server, &minimal}) service->ms.push_back(FirstAnsweredCall(*service));
  std::vector<double> ratios;
  for (int i = 0; i < runs; ++i) ratios.push_back(server.ms[i] / minimal.ms[i]);
  std::printf("first answered call after the bus starts the program; ms min / median / max of %d pairs\n",
              runs);
  std::printf("  %-10s %s\n", "server", qPrintable(jov::bench::Spread(server.ms)));
  std::printf("  %-10s %s\n", "minimal", qPrintable(jov::bench::Spread(minimal.ms)));
  std::printf("  ratio server/minimal per pair  %s\n", qPrintable(jov::bench::Spread(ratios)));
  return 0;
}
