// The server's events as a client sees them: the time of a page command click that asks every sink
// (OnOkToExecuteCommand, then OnExecuteCommand in turn) with 1, 10 and 30 sinks that answer at once,
// and how many calls a second the server serves to another program while a click waits for a sink
// that takes a second and a half. Each sink is a connection of its own in a child process.
//   bench_event_waits [clicks per size]
// Prints "label value" lines; run it through run_event_wait_bench.sh, which pairs two servers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/Bus.h"
#include "server/contract/QuillonContract.h"

namespace {

using jov::automation::CallMethod;
namespace quillon = jov::quillon;

// Answers every event at once, or after delayMs, giving back the Boolean it takes by reference.
class Sink : public QDBusVirtualObject {
 public:
  explicit Sink(int delayMs) : delayMs_(delayMs) {}
  QString introspect(const QString&) const override {
    return QStringLiteral("<interface name=\"%1\"/>").arg(quillon::kEventsInterface);
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == u"Introspect") {
      connection.send(message.createReply(
          QStringLiteral("<node><interface name=\"%1\"/></node>").arg(quillon::kEventsInterface)));
      return true;
    }
    QVariantList out;
    if (message.member() != u"OnRefresh") out << message.arguments().value(message.arguments().size() - 1);
    const QDBusMessage reply = message.createReply(out);
    if (delayMs_ > 0)
      QTimer::singleShot(delayMs_, [connection, reply] { QDBusConnection(connection).send(reply); });
    else
      connection.send(reply);
    return true;
  }

 private:
  int delayMs_;
};

// A child process, forked before this one touches the bus: it reads the application object's path,
// does its job and answers on its output.
struct Child {
  pid_t pid = -1;
  int toChild = -1;
  int fromChild = -1;
  void Go(const QString& path) const {
    const QByteArray bytes = path.toUtf8() + '\n';
    if (::write(toChild, bytes.data(), static_cast<size_t>(bytes.size())) != bytes.size()) std::_Exit(1);
  }
  std::string Read() const {
    char buffer[64] = {};
    const ssize_t n = ::read(fromChild, buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  void Stop() const {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

template <typename Job>
Child Fork(int argc, char** argv, Job job) {
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::_Exit(1);
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(in[0]);
    ::close(out[1]);
    return {pid, in[1], out[0]};
  }
  ::close(in[1]);
  ::close(out[0]);
  std::string path;
  char c = 0;
  while (::read(in[0], &c, 1) == 1 && c != '\n') path += c;
  QCoreApplication app(argc, argv);
  job(QString::fromStdString(path), out[1]);
  std::_Exit(0);
}

// count sinks advised on the application object, each answering after delayMs; "r" once they are.
void RunSinks(const QString& path, int count, int delayMs, int out) {
  std::vector<std::unique_ptr<Sink>> sinks;
  for (int i = 0; i < count; ++i) {
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("sink%1").arg(i));
    sinks.push_back(std::make_unique<Sink>(delayMs));
    connection.registerVirtualObject(QStringLiteral("/sink"), sinks.back().get());
    CallMethod(connection, quillon::kBusName, path, quillon::kApplicationInterface, QStringLiteral("Advise"),
               {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/sink")))});
  }
  // Advise checks each sink once it has answered: that settles first.
  QTimer::singleShot(300, [out] {
    if (::write(out, "r", 1) != 1) std::_Exit(1);
  });
  QCoreApplication::exec();
}

// Calls GetServerVersion for ms milliseconds, on an object of its own, and says how many a second.
void RunCaller(int ms, int out) {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  const QString own =
      qvariant_cast<QDBusObjectPath>(CallMethod(bus, quillon::kBusName, quillon::kFactoryPath,
                                                quillon::kFactoryInterface, QStringLiteral("CreateObject"),
                                                {quillon::kApplicationProgId})
                                         .value(0))
          .path();
  QElapsedTimer timer;
  timer.start();
  long calls = 0;
  while (timer.elapsed() < ms) {
    CallMethod(bus, quillon::kBusName, own, quillon::kApplicationInterface,
               QStringLiteral("GetServerVersion"));
    ++calls;
  }
  const std::string line =
      std::to_string(static_cast<double>(calls) * 1000.0 / static_cast<double>(timer.elapsed()));
  if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int clicks = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  const std::vector<int> sizes{1, 10, 30};
  std::vector<Child> quick;
  for (const int count : sizes)
    quick.push_back(
        Fork(argc, argv, [count](const QString& path, int out) { RunSinks(path, count, 0, out); }));
  const Child slow = Fork(argc, argv, [](const QString& path, int out) { RunSinks(path, 1, 1500, out); });
  const Child caller = Fork(argc, argv, [](const QString&, int out) { RunCaller(1200, out); });

  QCoreApplication app(argc, argv);
  const QDBusConnection bus = QDBusConnection::sessionBus();
  const auto create = [&](const QString& progId) {
    return qvariant_cast<QDBusObjectPath>(CallMethod(bus, quillon::kBusName, quillon::kFactoryPath,
                                                     quillon::kFactoryInterface,
                                                     QStringLiteral("CreateObject"), {progId})
                                              .value(0))
        .path();
  };
  const QString path = create(quillon::kApplicationProgId);
  const QString page = create(quillon::kWebBrowserProgId);
  const auto click = [&] {
    CallMethod(bus, quillon::kBusName, page, quillon::kWebBrowserInterface, QStringLiteral("OnClickCommand"),
               {QStringLiteral("BId={B1}|PId=P1|Prog=|NId=k1|Cmd=Run|Param=")});
  };
  // The click's time with other programs' sinks that answer at once.
  for (size_t i = 0; i < sizes.size(); ++i) {
    quick[i].Go(path);
    if (quick[i].Read() != "r") return 1;
    click();  // warm-up
    QElapsedTimer timer;
    timer.start();
    for (int c = 0; c < clicks; ++c) click();
    std::printf("click_ms_%d_sinks %.3f\n", sizes[i],
                static_cast<double>(timer.nsecsElapsed()) / 1e6 / clicks);
    std::fflush(stdout);
    quick[i].Stop();
  }
  // Calls served to another program while a click waits for a sink that takes 1.5 s.
  slow.Go(path);
  if (slow.Read() != "r") return 1;
  caller.Go(path);
  QTimer::singleShot(50, [&] { click(); });
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  const std::string rate = caller.Read();
  ::waitpid(caller.pid, nullptr, 0);
  slow.Stop();
  std::printf("calls_per_s_while_a_click_waits %s\n", rate.empty() ? "0" : rate.c_str());
  return 0;
}
