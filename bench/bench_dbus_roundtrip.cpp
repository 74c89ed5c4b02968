// The round trip of an automation call against the bus's own ping of the same server process.
// Run through bench/run-dbus-roundtrip.sh, which registers the server on a private bus.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>

#include "platform/automation/Bus.h"
#include "server/contract/QuillonContract.h"

namespace {

using jov::automation::CallMethod;

QString g_path;

void GetServerVersion(benchmark::State& state) {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  for (auto _ : state) {
    auto reply = CallMethod(bus, jov::quillon::kBusName, g_path, jov::quillon::kApplicationInterface,
                            QStringLiteral("GetServerVersion"));
    benchmark::DoNotOptimize(reply);
  }
}

void PeerPing(benchmark::State& state) {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  for (auto _ : state) {
    auto reply = CallMethod(bus, jov::quillon::kBusName, g_path, QStringLiteral("org.freedesktop.DBus.Peer"),
                            QStringLiteral("Ping"));
    benchmark::DoNotOptimize(reply);
  }
}

BENCHMARK(PeerPing)->MinTime(2.0)->UseRealTime();
BENCHMARK(GetServerVersion)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The first request starts the server; its start-up is not part of what is measured.
  const auto reply = CallMethod(QDBusConnection::sessionBus(), jov::quillon::kBusName, jov::quillon::kFactoryPath,
                                jov::quillon::kFactoryInterface, QStringLiteral("CreateObject"),
                                {jov::quillon::kApplicationProgId});
  g_path = qvariant_cast<QDBusObjectPath>(reply.value(0)).path();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
