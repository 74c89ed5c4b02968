// The round trip of an automation call (GetServerVersion) against the bus's own Peer.Ping of the
// same server process, from QtDBus clients as the desktop makes them. Each client process times a
// batch of one call, then a batch of the other, round after round (interleaved, after a warm-up);
// with several clients they all run at once, each on its own connection.
//   bench_dbus_roundtrip [clients] [rounds] [calls per batch]
// Run it through run-dbus-roundtrip.sh, which registers the server on a private bus.
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/Spread.h"
#include "platform/automation/Bus.h"
#include "server/contract/QuillonContract.h"

namespace {

using jov::automation::CallMethod;

// One client: "method_us ping_us" per round on its output, per call.
int Client(int rounds, int calls, int startFd) {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  const QString path =
      qvariant_cast<QDBusObjectPath>(
          CallMethod(bus, jov::quillon::kBusName, jov::quillon::kFactoryPath, jov::quillon::kFactoryInterface,
                     QStringLiteral("CreateObject"), {jov::quillon::kApplicationProgId})
              .value(0))
          .path();
  const auto method = [&] {
    CallMethod(bus, jov::quillon::kBusName, path, jov::quillon::kApplicationInterface,
               QStringLiteral("GetServerVersion"));
  };
  const auto ping = [&] {
    CallMethod(bus, jov::quillon::kBusName, path, QStringLiteral("org.freedesktop.DBus.Peer"),
               QStringLiteral("Ping"));
  };
  const auto batch = [&](const auto& call) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i) call();
    return static_cast<double>(timer.nsecsElapsed()) / 1e3 / calls;
  };
  batch(method);  // warm-up
  batch(ping);
  char go;
  if (::read(startFd, &go, 1) != 1) return 1;  // every client starts together
  for (int r = 0; r < rounds; ++r) {
    const double a = batch(method);
    const double b = batch(ping);
    std::printf("%.3f %.3f\n", a, b);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
  const int calls = argc > 3 ? std::max(1, atoi(argv[3])) : 200;
  int start[2];
  if (::pipe(start) != 0) return 1;
  std::vector<FILE*> outputs;
  std::vector<pid_t> children;
  for (int c = 0; c < clients; ++c) {
    int out[2];
    if (::pipe(out) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(out[0]);
      ::close(start[1]);
      ::dup2(out[1], STDOUT_FILENO);
      QCoreApplication app(argc, argv);  // each client its own process and bus connection
      std::_Exit(Client(rounds, calls, start[0]));
    }
    ::close(out[1]);
    outputs.push_back(::fdopen(out[0], "r"));
    children.push_back(pid);
  }
  ::close(start[0]);
  ::usleep(200000);  // the clients have made their objects and warmed up
  const std::vector<char> go(static_cast<size_t>(clients), 'g');
  if (::write(start[1], go.data(), go.size()) != static_cast<ssize_t>(go.size())) return 1;
  std::vector<double> method, ping, ratio;
  for (FILE* out : outputs) {
    double a = 0, b = 0;
    while (std::fscanf(out, "%lf %lf", &a, &b) == 2) {
      method.push_back(a);
      ping.push_back(b);
      ratio.push_back(a / b);
    }
  }
  for (const pid_t pid : children) ::waitpid(pid, nullptr, 0);
  if (method.empty()) {
    std::fputs("no client answered\n", stderr);
    return 1;
  }
  std::printf(
      "%d client(s) at once, %zu rounds of %d calls each; microseconds per call, min / median / max\n",
      clients, method.size(), calls);
  std::printf("  GetServerVersion  %s\n", qPrintable(jov::bench::Spread(method, 1)));
  std::printf("  Peer.Ping         %s\n", qPrintable(jov::bench::Spread(ping, 1)));
  std::printf("  ratio per round   %s\n", qPrintable(jov::bench::Spread(ratio, 2)));
  return 0;
}
