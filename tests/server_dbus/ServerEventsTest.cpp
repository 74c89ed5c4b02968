#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <QCoroTask>

#include <atomic>

#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "platform/debuglog/DebugLog.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "server/com/ServerStartup.h"
#include "server/com/WFApplicationCom.h"
#include "server/contract/WFApplicationComEventsSink.h"
#include "server/engine/BrumkorDllTalk.h"
#include "shared/templates/TemplateFile.h"
#include "standins/sibling/SiblingSink.h"
#include "tests/server_dbus/BusTestSupport.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/FakeShell.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/StandInEngine.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using bustest::BusClient;
using bustest::WaitUntil;
using sibling::TSiblingSink;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void RunEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A server with one application object and two stand-in sibling sinks, "A" on the first client's
// connection and "B" on the second's, advised in that order.
class ServerEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TServerHooks hooks;
    hooks.engineVersion = [] { return QStringLiteral("1.2.0.0"); };
    hooks.showMessage = [this](const QString& text) {
      shown << text;
      if (whileShown) whileShown();
    };
    hooks.quit = [] {};
    server = std::make_unique<TQuillonServer>(TStartMode::Automation, QDBusConnection::sessionBus(), hooks);
    server->Start();
    path = first.Factory("CreateObject");
    ASSERT_EQ(second.Factory("GetActiveObject"), path);
    sinkA.Options().application = "A";
    sinkB.Options().application = "B";
    sinkA.onRecord = [this](const QString& line) { events << line; };
    sinkB.onRecord = [this](const QString& line) { events << line; };
    ASSERT_TRUE(sinkA.Export(first.Connection(), "/sink"));
    ASSERT_TRUE(sinkB.Export(second.Connection(), "/sink"));
    first.Advise(path, "/sink");
    second.Advise(path, "/sink");
  }
  void TearDown() override {
    sinkA.Unexport();
    sinkB.Unexport();
    server.reset();
  }

  TWFApplicationCom& App() {
    return *qobject_cast<TWFApplicationCom*>(server->Automation().Objects().Find(path));
  }
  // The sinks that received the event, in order ("A", "B").
  QStringList Asked(const QString& event) const {
    QStringList names;
    for (const QString& line : events)
      if (line.contains(':' + event + '(')) names << line.section(':', 0, 0);
    return names;
  }
  static QStringList Steps(const debuglog::ScopedCapture& log, const QString& label) {
    QStringList steps;
    for (const QString& line : log.Lines())
      if (line.startsWith(' ' + label + ' ')) steps << line.mid(label.size() + 2);
    return steps;
  }

  std::unique_ptr<TQuillonServer> server;
  BusClient first{"first"}, second{"second"};
  TSiblingSink sinkA{{}}, sinkB{{}};
  QString path;
  QStringList events;
  QStringList shown;
  // Runs inside the message box, as the box's own event loop would.
  std::function<void()> whileShown;
};

TEST_F(ServerEventsTest, OkToExecuteCommandStopsAtTheFirstRefusal) {
  const struct {
    int okA, okB;
    bool result;
    QStringList asked, steps;
  } cases[] = {
      {-1, -1, true, {"A", "B"}, {"Result:-1", "Result:-1"}},
      {0, 1, false, {"A"}, {"Result:0"}},
      {1, 0, false, {"A", "B"}, {"Result:-1", "Result:0"}},
  };
  for (const auto& c : cases) {
    events.clear();
    sinkA.Options().okAnswer = c.okA;
    sinkB.Options().okAnswer = c.okB;
    debuglog::ScopedCapture log;
    EXPECT_EQ(QCoro::waitFor(App().OkToExecuteCommand("{B1}", "TessdalRavelin", "P1")), c.result);
    EXPECT_EQ(Asked("OnOkToExecuteCommand"), c.asked);
    EXPECT_EQ(Steps(log, "OkToExecuteCommand"), c.steps);
    EXPECT_TRUE(log.Contains(
        "OkToExecuteCommand start BrowserId:{B1}, ProgramName:TessdalRavelin, ProjectFileId:P1"));
    EXPECT_TRUE(log.Contains("OkToExecuteCommand end Result:" + QString(c.result ? "-1" : "0")));
  }
  EXPECT_EQ(events.value(0), "A:OnOkToExecuteCommand({B1},TessdalRavelin,P1,1)") << "IsOK starts true";
}

TEST_F(ServerEventsTest, ExecuteAndRunningEventsStopAtTheFirstYes) {
  const struct {
    const char* event;
    const char* application;
    QStringList asked, steps;
  } cases[] = {
      {"OnExecuteCommand", "B", {"A", "B"}, {"Handled:0", "Handled:-1"}},
      {"OnExecuteCommand", "a", {"A"}, {"Handled:-1"}},
      {"OnExecuteCommand", "Other", {"A", "B"}, {"Handled:0", "Handled:0"}},
      {"OnIsApplicationRunning", "b", {"A", "B"}, {"Result:0", "Result:-1"}},
      {"OnIsApplicationRunning", "A", {"A"}, {"Result:-1"}},
      {"OnIsApplicationRunning", "Other", {"A", "B"}, {"Result:0", "Result:0"}},
  };
  for (const auto& c : cases) {
    events.clear();
    debuglog::ScopedCapture log;
    const bool execute = QString(c.event) == "OnExecuteCommand";
    if (execute) {
      QCoro::waitFor(App().DoExecuteCommand(c.application, "P1", "k1", "OpenYear", "x"));
      EXPECT_TRUE(log.Contains(QString("DoExecuteCommand start Application:%1, ProjectFileId:P1, NodeId:k1, "
                                       "Command:OpenYear, Parameters:x")
                                   .arg(c.application)));
      EXPECT_EQ(Steps(log, "DoExecuteCommand"), c.steps) << c.application;
      EXPECT_EQ(events.value(0), QString("A:OnExecuteCommand(%1,P1,k1,OpenYear,x,0)").arg(c.application));
    } else {
      EXPECT_EQ(QCoro::waitFor(App().DoIsApplicationRunning(c.application)),
                c.asked.size() == 1 || c.steps.last() == "Result:-1");
      EXPECT_EQ(Steps(log, "DoIsApplicationRunning"), c.steps) << c.application;
      EXPECT_EQ(events.value(0), QString("A:OnIsApplicationRunning(%1,0)").arg(c.application));
    }
    EXPECT_EQ(Asked(c.event), c.asked) << c.event << " " << c.application;
  }
}

TEST_F(ServerEventsTest, UserDataFileNameIsTheLastNameASinkGives) {
  // A second desktop that does not show the project answers empty: the page keeps its name.
  const struct {
    const char *a, *b, *result;
  } cases[] = {
      {"/a.xml", "", "/a.xml"}, {"", "/b.xml", "/b.xml"}, {"/a.xml", "/b.xml", "/b.xml"}, {"", "", ""}};
  for (const auto& c : cases) {
    events.clear();
    sinkA.Options().userDataFile = c.a;
    sinkB.Options().userDataFile = c.b;
    debuglog::ScopedCapture log;
    EXPECT_EQ(QCoro::waitFor(App().DoRequestingUserDataFilename("P1")), c.result);
    EXPECT_EQ(Asked("OnRequestingUserDataFilename"), QStringList({"A", "B"}));
    EXPECT_TRUE(log.Lines().isEmpty()) << "this event writes no log lines";
  }
}

TEST_F(ServerEventsTest, RefreshReachesEverySinkWithOneStepLineEach) {
  debuglog::ScopedCapture log;
  QCoro::waitFor(App().DoRefresh("P1"));
  EXPECT_EQ(Asked("OnRefresh"), QStringList({"A", "B"}));
  EXPECT_EQ(log.Lines(), QStringList({"DoRefresh start ProjectFileId:P1", " DoRefresh ", " DoRefresh ",
                                      "DoRefresh end "}));
}

TEST_F(ServerEventsTest, AddFileStopsAtTheFirstHandlerAndStartsEveryOutValueDefined) {
  const struct {
    const char *a, *b;
    bool handled;
    const char* fileName;
    QStringList asked;
  } cases[] = {
      {"", "/b.pdf", true, "/b.pdf", {"A", "B"}},
      {"/a.pdf", "/b.pdf", true, "/a.pdf", {"A"}},
      {"", "", false, "", {"A", "B"}},
  };
  for (const auto& c : cases) {
    events.clear();
    sinkA.Options().addFile = c.a;
    sinkB.Options().addFile = c.b;
    const TWFApplicationCom::TAddedFile added = QCoro::waitFor(App().DoAddFile("{B1}", "P1"));
    EXPECT_EQ(added.handled, c.handled);
    EXPECT_EQ(added.fileName, c.fileName);
    EXPECT_EQ(added.asLink, c.handled);
    EXPECT_EQ(added.fileAdded, c.handled);
    EXPECT_EQ(Asked("OnAddFile"), c.asked);
  }
  // Without any sink nothing is added, whatever the caller's variables held.
  const QString lonely = first.Factory("CreateObject");
  auto* other = qobject_cast<TWFApplicationCom*>(server->Automation().Objects().Find(lonely));
  const TWFApplicationCom::TAddedFile none = QCoro::waitFor(other->DoAddFile("{B1}", "P1"));
  EXPECT_FALSE(none.handled);
  EXPECT_EQ(none.fileName, "");
  EXPECT_FALSE(none.asLink);
  EXPECT_FALSE(none.fileAdded);
}

TEST_F(ServerEventsTest, SinkThatFailsVanishesOrLeavesIsPassedOverForTheOthers) {
  // An error answer is "not handled" by that sink; it stays advised.
  sinkA.Options().failEvents = {"OnIsApplicationRunning"};
  debuglog::ScopedCapture log;
  EXPECT_TRUE(QCoro::waitFor(App().DoIsApplicationRunning("B")));
  EXPECT_EQ(Asked("OnIsApplicationRunning"), QStringList({"A", "B"}));
  EXPECT_EQ(Steps(log, "DoIsApplicationRunning"), QStringList({"Result:-1"}));
  EXPECT_EQ(server->Automation().Objects().Sinks(path).size(), 2);

  // A sink object that is gone while its client stays is unadvised; the client keeps its object.
  sinkA.Options().failEvents.clear();
  sinkA.Unexport();
  events.clear();
  EXPECT_TRUE(QCoro::waitFor(App().DoIsApplicationRunning("B")));
  EXPECT_EQ(Asked("OnIsApplicationRunning"), QStringList({"B"}));
  EXPECT_EQ(server->Automation().Objects().Sinks(path).size(), 1);
  EXPECT_TRUE(server->Automation().Objects().HasClient(first.Connection().baseService()));

  // The second client leaves; the event finds out before the bus's notice is handled.
  const QString secondName = second.Connection().baseService();
  sinkB.Unexport();
  second.Leave();
  events.clear();
  EXPECT_FALSE(QCoro::waitFor(App().DoIsApplicationRunning("B")));
  EXPECT_TRUE(Asked("OnIsApplicationRunning").isEmpty());
  EXPECT_TRUE(server->Automation().Objects().Sinks(path).isEmpty());
  EXPECT_FALSE(server->Automation().Objects().HasClient(secondName));
}

TEST_F(ServerEventsTest, AdviseDropsAPathThatServesNoEventsWithAKeptMessage) {
  QObject plain;
  ASSERT_TRUE(first.Connection().registerObject("/plain", &plain));
  for (const QString bogus : {"/nothing", "/plain", "/"}) {
    SCOPED_TRACE(bogus.toStdString());
    first.Advise(path, bogus);
    EXPECT_TRUE(WaitUntil([&] { return server->Automation().Objects().Sinks(path).size() == 2; }, 5000));
    EXPECT_EQ(first.LastException(path),
              "The object " + bogus + " does not serve the interface " + quillon::kEventsInterface + ".");
  }
  // The advised sinks still get their events.
  QCoro::waitFor(App().DoRefresh("P1"));
  EXPECT_EQ(Asked("OnRefresh"), QStringList({"A", "B"}));
  first.Connection().unregisterObject("/plain");
}

// A sink in a program whose objects hang while its bus connection still runs: its calls wait in a
// thread that answers nothing until the test lets it go (or answers after a delay, one call after
// the other, as a program that reads its whole state again on every event).
class StoppedSink : public TWFApplicationComEventsSink {
 public:
  explicit StoppedSink(int delayMs = -1) : delayMs_(delayMs) {}
  void OnRefresh(const QString&) override {
    Wait();
    ++refreshes;
  }
  bool OnOkToExecuteCommand(const QString&, const QString&, const QString&, bool IsOK) override {
    Wait();
    ++asked;
    return IsOK;
  }
  bool OnExecuteCommand(const QString&, const QString&, const QString&, const QString&, const QString&,
                        bool) override {
    Wait();
    return true;
  }
  void Release() { gate_.release(1000); }
  // Calls not answered yet take this long from now on.
  void SetDelay(int delayMs) { delayMs_ = delayMs; }
  std::atomic<int> asked{0};      // OnOkToExecuteCommand calls answered
  std::atomic<int> refreshes{0};  // OnRefresh calls answered

 private:
  void Wait() {
    if (const int delayMs = delayMs_; delayMs >= 0)
      QThread::msleep(static_cast<unsigned long>(delayMs));
    else
      gate_.acquire();
  }
  std::atomic<int> delayMs_;
  QSemaphore gate_;
};

class StoppedSinkTest : public ServerEventsTest {
 protected:
  void SetUp() override {
    ServerEventsTest::SetUp();
    TRegistry user;
    ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Server", true));
    user.WriteString("EventWaitSeconds", "1");
    page = first.Factory("CreateObject", quillon::kWebBrowserProgId);
    thread.start();
  }
  void TearDown() override {
    for (auto& sink : sinks) {
      sink->Release();
      sink->Unexport();
    }
    thread.quit();
    thread.wait();
    sinks.clear();
    TRegistry user;
    user.DeleteKey("\\Software\\Tessdal Lexfors\\Common settings");
    ServerEventsTest::TearDown();
  }
  // Exports a sink served by the thread on the client's connection and advises it.
  void AdviseStopped(BusClient& client, const QString& sinkPath, int delayMs = -1) {
    auto sink = std::make_unique<StoppedSink>(delayMs);
    sink->moveToThread(&thread);
    ASSERT_TRUE(sink->Export(client.Connection(), sinkPath));
    client.Advise(path, sinkPath);
    sinks.push_back(std::move(sink));
  }
  // A command click on the first client's page, as its script sends it; the seconds it took.
  double Click() {
    QElapsedTimer timer;
    timer.start();
    automation::CallMethod(first.Connection(), quillon::kBusName, page, quillon::kWebBrowserInterface,
                           "OnClickCommand", {"BId={B1}|PId=P1|Prog=|NId=k1|Cmd=Run|Param="});
    return static_cast<double>(timer.elapsed()) / 1000;
  }

  void ClicksWhileStopped(const std::function<void()>& resume, const std::function<int()>& asked);

  BusClient third{"third"};
  QString page;
  QThread thread;
  std::vector<std::unique_ptr<StoppedSink>> sinks;
};

// A window of the clicking program that counts its paints.
class PaintCounter : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

// Clicks while a program is stopped, then lets it go with resume: it costs the first click one set
// wait and later clicks none, and it gets the events again once it answers a refresh within the
// wait. asked counts the OnOkToExecuteCommand calls it has answered.
void StoppedSinkTest::ClicksWhileStopped(const std::function<void()>& resume,
                                         const std::function<int()>& asked) {
  PaintCounter window;
  window.show();
  for (int click = 0; click < 3; ++click) {
    SCOPED_TRACE(click);
    events.clear();
    debuglog::ScopedCapture log;
    const int paints = window.paints;
    QTimer::singleShot(300, &window, [&window] { window.update(); });
    const double seconds = Click();
    if (click == 0) {
      EXPECT_GT(window.paints, paints) << "the window did not paint while the click waited";
      EXPECT_GE(seconds, 0.9);
      // A busy machine adds a few seconds to the set wait at most.
      EXPECT_LT(seconds, 10) << "the click waited for the stopped program beyond the set wait";
    } else {
      EXPECT_LT(seconds, 0.9) << "the stopped program cost a later click another wait";
    }
    EXPECT_EQ(Asked("OnExecuteCommand"), QStringList({"A", "B"})) << "the others still get the command";
    EXPECT_EQ(log.Lines().filter("no answer within 1000 ms").size(), click == 0 ? 1 : 0)
        << log.Lines().join('\n').toStdString();
    EXPECT_EQ(log.Lines().filter("it did not answer earlier").size(), click == 0 ? 1 : 2)
        << log.Lines().join('\n').toStdString();
  }
  EXPECT_EQ(server->Automation().Objects().Sinks(path).size(), 3) << "a slow program is not dropped";

  debuglog::ScopedCapture log;
  resume();
  // The first click's late answer, then a refresh that the program answers within the wait.
  ASSERT_TRUE(WaitUntil([&] { return asked() == 1; }));
  EXPECT_FALSE(log.Contains("answers again")) << "the late answer ended the pass-over";
  QCoro::waitFor(App().DoRefresh("P1"));
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("answers again"); }))
      << log.Lines().join('\n').toStdString();
  EXPECT_LT(Click(), 0.9);
  EXPECT_EQ(asked(), 2) << "the program that answers again gets the events again";
  EXPECT_TRUE(log.Lines().filter("skipped").isEmpty()) << log.Lines().join('\n').toStdString();
}

TEST_F(StoppedSinkTest, StoppedProgramCostsOneSetWaitUntilItAnswersAgain) {
  const QString record = test::MakeTempFolder("sibling") + "/C.log";
  const auto recorded = [&](const QString& event) {
    return static_cast<int>(QString::fromUtf8(test::ReadFile(record)).count(":" + event + "("));
  };
  QProcess sibling;
  sibling.start(JOV_SIBLING, {"--application=C", "--record=" + record});
  ASSERT_TRUE(sibling.waitForStarted());
  ASSERT_TRUE(WaitUntil([&] { return recorded("Advised") == 1; }));
  const auto pid = static_cast<pid_t>(sibling.processId());
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  struct End {
    QProcess& process;
    ~End() {
      kill(static_cast<pid_t>(process.processId()), SIGCONT);
      process.kill();
      process.waitForFinished();
    }
  } end{sibling};

  ClicksWhileStopped([&] { kill(pid, SIGCONT); }, [&] { return recorded("OnOkToExecuteCommand"); });
}

TEST_F(StoppedSinkTest, StoppedProgramThatDiesIsDroppedAndCostsNoFurtherWait) {
  const QString record = test::MakeTempFolder("sibling") + "/C.log";
  QProcess sibling;
  sibling.start(JOV_SIBLING, {"--application=C", "--record=" + record});
  ASSERT_TRUE(sibling.waitForStarted());
  ASSERT_TRUE(WaitUntil([&] { return QString::fromUtf8(test::ReadFile(record)).contains(":Advised("); }));
  ASSERT_EQ(kill(static_cast<pid_t>(sibling.processId()), SIGSTOP), 0);
  EXPECT_GE(Click(), 0.9);
  sibling.kill();
  sibling.waitForFinished();
  ASSERT_TRUE(WaitUntil([&] { return server->Automation().Objects().Sinks(path).size() == 2; }, 10000));
  EXPECT_LT(Click(), 0.9);
  EXPECT_EQ(Asked("OnExecuteCommand"), QStringList({"A", "B", "A", "B"}));
}

TEST_F(StoppedSinkTest, ProgramWhoseObjectsHangCountsAsStoppedThoughItsBusRuns) {
  AdviseStopped(third, "/stopped");
  StoppedSink& sink = *sinks.back();
  ClicksWhileStopped([&] { sink.Release(); }, [&] { return sink.asked.load(); });
}

// A sink whose bus connection answers at once, its introspection included, while its events wait in
// a queue that does not move until the test lets it go: an asynchronous handler that hangs. Only
// the events named in held wait when it names any; the others are answered, after delayMs when set
// (or the delay delays names for the event), each on its own: side by side.
class QueuedSink : public QDBusVirtualObject {
 public:
  QueuedSink() = default;
  explicit QueuedSink(QSet<QString> held, int delayMs = 0) : held(std::move(held)), delayMs(delayMs) {}
  QString introspect(const QString&) const override {
    return QStringLiteral("<interface name=\"%1\"/>").arg(quillon::kEventsInterface);
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == u"Introspect") {
      connection.send(message.createReply(
          QStringLiteral("<node><interface name=\"%1\"/></node>").arg(quillon::kEventsInterface)));
      return true;
    }
    if (message.interface() != quillon::kEventsInterface) return false;
    const int delay = delays.value(message.member(), delayMs);
    if (held_ && (held.isEmpty() || held.contains(message.member())))
      queue_.append(message);
    else if (delay > 0)
      // Precise: a coarse timer may answer a twentieth of the delay early.
      QTimer::singleShot(delay, Qt::PreciseTimer, this,
                         [this, message, connection] { Answer(message, connection); });
    else
      Answer(message, connection);
    return true;
  }
  // Runs once an event was answered.
  std::function<void(const QDBusMessage&)> answered;
  void Release(const QDBusConnection& connection) {
    held_ = false;
    for (const QDBusMessage& message : std::exchange(queue_, {})) Answer(message, connection);
  }
  int asked = 0;      // OnOkToExecuteCommand calls answered
  int refreshes = 0;  // OnRefresh calls answered
  QSet<QString> held;
  int delayMs = 0;
  QHash<QString, int> delays;  // by event

 private:
  void Answer(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.member() == u"OnOkToExecuteCommand") ++asked;
    if (message.member() == u"OnRefresh") ++refreshes;
    // Each event but the refresh gives back its last argument, the Boolean it takes by reference.
    QVariantList out;
    if (message.member() != u"OnRefresh") out << message.arguments().value(message.arguments().size() - 1);
    connection.send(message.createReply(out));
    if (answered) answered(message);
  }
  bool held_ = true;
  QList<QDBusMessage> queue_;
};

TEST_F(StoppedSinkTest, ProgramWhoseEventsHangWhileItsConnectionAnswersCostsOneWait) {
  QueuedSink sink;
  ASSERT_TRUE(third.Connection().registerVirtualObject("/queued", &sink));
  third.Advise(path, "/queued");
  ClicksWhileStopped([&] { sink.Release(third.Connection()); }, [&] { return sink.asked; });
  third.Connection().unregisterObject("/queued");
}

// A refresh costs no wait either, yet a stalled program is sent it, and is up to date once it answers.
TEST_F(StoppedSinkTest, StalledProgramIsSentRefreshesWithoutWaitingAndHasThemWhenItAnswers) {
  QueuedSink sink;
  ASSERT_TRUE(third.Connection().registerVirtualObject("/queued", &sink));
  third.Advise(path, "/queued");
  EXPECT_GE(Click(), 0.9);
  QElapsedTimer timer;
  timer.start();
  QCoro::waitFor(App().DoRefresh("P1"));
  EXPECT_LT(timer.elapsed(), 900);
  EXPECT_EQ(Asked("OnRefresh"), QStringList({"A", "B"}));
  debuglog::ScopedCapture log;
  sink.Release(third.Connection());
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("answers again"); }, 5000));
  // The refresh was sent without waiting, so it may reach the program after the click it answered.
  EXPECT_TRUE(WaitUntil([&] { return sink.refreshes == 1; }, 5000)) << sink.refreshes;
  third.Connection().unregisterObject("/queued");
}

// A program whose one sink hangs while its other sink answers: the answers of the other do not show
// that the hung one moves again, so it costs one wait, not one every other click.
TEST_F(StoppedSinkTest, ProgramWithOneHungSinkCostsOneWaitThoughItsOtherSinkAnswers) {
  QueuedSink hung, answering;
  answering.Release(third.Connection());
  ASSERT_TRUE(third.Connection().registerVirtualObject("/hung", &hung));
  ASSERT_TRUE(third.Connection().registerVirtualObject("/answering", &answering));
  third.Advise(path, "/hung");
  third.Advise(path, "/answering");
  EXPECT_GE(Click(), 0.9);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    QCoro::waitFor(App().DoRefresh("P1"));
    ASSERT_TRUE(WaitUntil([&] { return answering.refreshes == round; }, 5000)) << "refreshes still go";
    EXPECT_LT(Click(), 0.9) << "the hung sink cost another wait";
  }
  debuglog::ScopedCapture log;
  hung.Release(third.Connection());
  // The three refreshes of one project waited behind its missed event, merged into one.
  EXPECT_TRUE(WaitUntil([&] { return hung.refreshes == 1; }, 5000))
      << hung.refreshes << ": the hung sink has the refreshes once it moves";
  RunEventLoop(200);
  EXPECT_EQ(hung.refreshes, 1) << "a hung sink collected a queue";
  QCoro::waitFor(App().DoRefresh("P1"));
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("answers again"); }, 5000));
  EXPECT_LT(Click(), 0.9);
  EXPECT_EQ(answering.asked, 1) << "the program gets the events again";
  third.Connection().unregisterObject("/hung");
  third.Connection().unregisterObject("/answering");
}

// A program that missed an event is passed over until it answers a refresh within the wait: the late
// answer to the event it missed, or a refresh answered after the wait, shows nothing. Passed over,
// it is asked no questions, and the debug log says what it missed.
TEST_F(StoppedSinkTest, PassOverEndsOnlyWhenARefreshIsAnsweredWithinTheWait) {
  const struct {
    const char* name;
    QSet<QString> held;  // the events that wait until the program is let go; none: all of them
    int refreshMs;       // a refresh this long before the program is let go; -1: none
    bool passedOver;
  } cases[] = {
      {"the missed event answered late", {"OnOkToExecuteCommand", "OnExecuteCommand"}, -1, true},
      {"a refresh answered after the wait", {}, 1400, true},
      {"a refresh answered within the wait", {}, 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BusClient program{"held"};
    QueuedSink sink(c.held);
    ASSERT_TRUE(program.Connection().registerVirtualObject("/held", &sink));
    program.Advise(path, "/held");
    EXPECT_GE(Click(), 0.9);
    debuglog::ScopedCapture log;
    if (c.refreshMs >= 0) {
      QCoro::waitFor(App().DoRefresh("P1"));
      RunEventLoop(c.refreshMs);
    }
    sink.Release(program.Connection());
    ASSERT_TRUE(WaitUntil([&] { return sink.asked == 1; })) << "the missed event is answered late";
    RunEventLoop(300);
    EXPECT_EQ(log.Contains("answers again"), !c.passedOver) << log.Lines().join('\n').toStdString();
    EXPECT_LT(Click(), 0.9);
    EXPECT_EQ(sink.asked, c.passedOver ? 1 : 2);
    EXPECT_EQ(
        log.Lines().filter("OnOkToExecuteCommand Sink").filter("skipped: it did not answer earlier").size(),
        c.passedOver ? 1 : 0);
    program.Connection().unregisterObject("/held");
  }
}

// A listener whose refresh takes a little longer than the wait costs one change the wait, not every
// change; once it is quick again, its next refresh shows it and it is asked questions again.
TEST_F(StoppedSinkTest, AListenerSlowerThanTheWaitCostsOneWaitOnceUntilItIsQuickAgain) {
  AdviseStopped(third, "/slow", 1300);
  StoppedSink& sink = *sinks.back();
  for (int tick = 0; tick < 3; ++tick) {
    SCOPED_TRACE(tick);
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(App().DoRefresh("P1"));
    if (tick == 0)
      EXPECT_GE(timer.elapsed(), 900);
    else
      EXPECT_LT(timer.elapsed(), 900) << "the slow listener cost another change the wait";
    RunEventLoop(500);  // its late answer comes meanwhile
  }
  EXPECT_LT(Click(), 0.9);
  EXPECT_EQ(sink.asked, 0) << "a listener passed over is asked questions";

  debuglog::ScopedCapture log;
  sink.SetDelay(0);
  ASSERT_TRUE(WaitUntil([&] { return sink.refreshes == 3; }));
  QCoro::waitFor(App().DoRefresh("P1"));
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("answers again"); }))
      << log.Lines().join('\n').toStdString();
  EXPECT_LT(Click(), 0.9);
  EXPECT_EQ(sink.asked, 1) << "the listener that is quick again is not asked again";
}

// Programs whose sinks each answer within the set wait, but not all of them within one: every event
// costs the caller about one wait, a refresh reaches them all at once, and an event asked in turn
// passes over the program that used up its wait.
TEST_F(StoppedSinkTest, SlowProgramsShareOneWaitPerEvent) {
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Server", true));
  user.WriteString("EventWaitSeconds", "2");
  std::vector<std::unique_ptr<BusClient>> programs;
  std::vector<std::unique_ptr<QueuedSink>> slow;
  for (int i = 0; i < 5; ++i) {
    programs.push_back(std::make_unique<BusClient>(QString("slow%1").arg(i)));
    slow.push_back(std::make_unique<QueuedSink>(QSet<QString>{}, 700));
    slow.back()->Release(programs.back()->Connection());
    ASSERT_TRUE(programs.back()->Connection().registerVirtualObject("/slow", slow.back().get()));
    programs.back()->Advise(path, "/slow");
  }
  debuglog::ScopedCapture log;
  QElapsedTimer timer;
  timer.start();
  QCoro::waitFor(App().DoRefresh("P1"));
  // One after the other they take 3.5 s.
  EXPECT_LT(timer.elapsed(), 2500) << "the refresh waited for the programs one after the other";
  for (const auto& sink : slow) EXPECT_EQ(sink->refreshes, 1);
  EXPECT_TRUE(log.Lines().filter("skipped").isEmpty()) << log.Lines().join('\n').toStdString();

  timer.restart();
  EXPECT_TRUE(QCoro::waitFor(App().OkToExecuteCommand("{B1}", "TessdalRavelin", "P1")));
  EXPECT_LT(timer.elapsed(), 3000) << "each program was given the whole wait";
  EXPECT_EQ(log.Lines().filter("no answer within 2000 ms").size(), 1) << log.Lines().join('\n').toStdString();
  EXPECT_FALSE(log.Lines().filter("wait of 2000 ms is used up").isEmpty())
      << "the programs after it are not asked";
  EXPECT_EQ(Asked("OnOkToExecuteCommand"), QStringList({"A", "B"})) << "those before it are";
  for (const auto& program : programs) program->Connection().unregisterObject("/slow");
}

// One program's sinks cost every event a call each: their number is bounded, and another program
// is not held to the first one's.
TEST_F(ServerEventsTest, AProgramsSinksAreBoundedAndAdviseBeyondIsRefusedWithAKeptMessage) {
  BusClient program{"many"};
  QueuedSink sink;
  sink.Release(program.Connection());
  ASSERT_TRUE(program.Connection().registerVirtualObject("/many", &sink));
  const auto advise = [&](BusClient& client, const QString& sinkPath) {
    return client.Call(path, "Advise", {QVariant::fromValue(QDBusObjectPath(sinkPath))}).value(0).toUInt();
  };
  QList<uint> cookies;
  for (int i = 0; i < 40; ++i) cookies << advise(program, "/many");
  EXPECT_EQ(cookies.count(0u), 8) << "32 sinks are taken";
  EXPECT_EQ(cookies.indexOf(0u), 32);
  EXPECT_EQ(program.LastException(path),
            "A program may connect at most 32 event sinks; the sink /many is not connected.");
  EXPECT_NE(advise(second, "/sink"), 0u);
  // One given back makes room for one.
  program.Call(path, "Unadvise", {cookies.first()});
  EXPECT_NE(advise(program, "/many"), 0u);
  EXPECT_EQ(advise(program, "/many"), 0u);
  program.Connection().unregisterObject("/many");
}

TEST_F(ServerEventsTest, EventWaitIsAFewSecondsUnlessSetOtherwise) {
  const struct {
    const char* set;  // nullptr: no setting
    int ms;           // 0: the default
  } cases[] = {{nullptr, 0}, {"2", 2000}, {"0", 0}, {"soon", 0}};
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Server", true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set ? c.set : "no setting");
    if (c.set) user.WriteString("EventWaitSeconds", c.set);
    const int ms = TWFApplicationCom::EventWaitMs();
    if (c.ms > 0) {
      EXPECT_EQ(ms, c.ms);
    } else {
      // A stalled program costs the user this long at a click.
      EXPECT_GE(ms, 1000);
      EXPECT_LE(ms, 10000);
    }
  }
  TRegistry().DeleteKey("\\Software\\Tessdal Lexfors\\Common settings");
}

// A client program that makes the ordinary blocking call: its thread waits in the call and serves
// nothing meanwhile, its sink included. Once the call has answered it serves its sink.
class BlockingClient : public QThread {
 public:
  explicit BlockingClient(QString objectPath) : objectPath_(std::move(objectPath)) {}
  ~BlockingClient() override {
    quit();
    wait();
  }
  // A command click on a page of its own, made from its thread as a blocking call that gives up
  // after timeoutMs.
  void Click(int timeoutMs) {
    QMetaObject::invokeMethod(
        context_.load(),
        [this, timeoutMs] {
          QElapsedTimer timer;
          timer.start();
          const QDBusMessage reply =
              connection_.call(QDBusMessage::createMethodCall(quillon::kBusName, page_,
                                                              quillon::kWebBrowserInterface, "OnClickCommand")
                                   << QString("BId={B3}|PId=P1|Prog=|NId=k1|Cmd=Run|Param="),
                               QDBus::Block, timeoutMs);
          clickAnswered = reply.type() == QDBusMessage::ReplyMessage;
          clickMs = timer.elapsed();
        },
        Qt::QueuedConnection);
  }
  std::atomic<qint64> adviseMs{-1};
  std::atomic<bool> advised{false};
  std::atomic<int> refreshes{0};
  std::atomic<qint64> clickMs{-1};
  std::atomic<bool> clickAnswered{false};

 protected:
  void run() override {
    {
      class Sink : public TWFApplicationComEventsSink {
       public:
        explicit Sink(std::atomic<int>& refreshes) : refreshes_(refreshes) {}
        void OnRefresh(const QString&) override { ++refreshes_; }

       private:
        std::atomic<int>& refreshes_;
      } sink(refreshes);
      QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "blocking");
      if (!sink.Export(connection, "/sink")) return;
      QDBusMessage call = QDBusMessage::createMethodCall(quillon::kBusName, objectPath_,
                                                         quillon::kApplicationInterface, "Advise");
      call.setArguments({QVariant::fromValue(QDBusObjectPath("/sink"))});
      QElapsedTimer timer;
      timer.start();
      const QDBusMessage reply = connection.call(call, QDBus::Block, 120000);
      advised = reply.type() == QDBusMessage::ReplyMessage;
      const QDBusMessage created =
          connection.call(QDBusMessage::createMethodCall(quillon::kBusName, quillon::kFactoryPath,
                                                         quillon::kFactoryInterface, "CreateObject")
                              << QString(quillon::kWebBrowserProgId),
                          QDBus::Block, 120000);
      page_ = qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path();
      connection_ = connection;
      QObject context;
      context_ = &context;
      adviseMs = timer.elapsed();
      exec();
      context_ = nullptr;
      connection_ = QDBusConnection(QString());
      sink.Unexport();
    }
    QDBusConnection::disconnectFromBus("blocking");
  }

 private:
  QString objectPath_;
  // Set in the thread before adviseMs, read by Click afterwards.
  QString page_;
  QDBusConnection connection_{QString()};
  std::atomic<QObject*> context_{nullptr};
};

TEST_F(StoppedSinkTest, AdviseAnswersAClientThatCannotServeItsSinkDuringTheCallAtOnce) {
  BlockingClient blocking(path);
  blocking.start();
  ASSERT_TRUE(WaitUntil([&] { return blocking.adviseMs >= 0; }));
  EXPECT_TRUE(blocking.advised) << "the sink serves the events; the client only could not say so in its call";
  EXPECT_LT(blocking.adviseMs, 900) << "Advise waited on the client that made it";
  // Asked afterwards, the sink stays, and its events reach it.
  RunEventLoop(300);
  EXPECT_EQ(server->Automation().Objects().Sinks(path).size(), 3);
  QCoro::waitFor(App().DoRefresh("P1"));
  EXPECT_TRUE(WaitUntil([&] { return blocking.refreshes == 1; }, 5000));
  EXPECT_EQ(Asked("OnRefresh"), QStringList({"A", "B"}));
}

// A program passed over is still served inside its own calls, as its dialogs in events need, and an
// answer there shows that it moves again: the others' calls ask it again too.
TEST_F(StoppedSinkTest, AProgramPassedOverIsStillAskedInItsOwnCallsWhereItsAnswerEndsThat) {
  QueuedSink own;
  own.delays = {{"OnOkToExecuteCommand", 1500}};
  own.Release(third.Connection());
  ASSERT_TRUE(third.Connection().registerVirtualObject("/own", &own));
  third.Advise(path, "/own");
  const QString theirPage = third.Factory("CreateObject", quillon::kWebBrowserProgId);
  EXPECT_GE(Click(), 0.9);
  debuglog::ScopedCapture log;
  automation::CallMethod(third.Connection(), quillon::kBusName, theirPage, quillon::kWebBrowserInterface,
                         "OnClickCommand", {"BId={B2}|PId=P1|Prog=|NId=k1|Cmd=Run|Param="});
  EXPECT_EQ(own.asked, 2) << "its own click did not ask its own sink";
  EXPECT_TRUE(log.Contains("answers again")) << log.Lines().join('\n').toStdString();
  own.delays.clear();
  EXPECT_LT(Click(), 0.9);
  EXPECT_EQ(own.asked, 3);
  third.Connection().unregisterObject("/own");
}

TEST_F(StoppedSinkTest, TheCallingClientsOwnSinkMayTakeLongerThanTheSetWait) {
  AdviseStopped(first, "/slow", 1300);
  debuglog::ScopedCapture log;
  const double seconds = Click();
  EXPECT_GE(seconds, 2.5) << "both events waited for the caller's own sink";
  EXPECT_TRUE(log.Lines().filter("skipped").isEmpty());
}

class CommandQueueTest : public ServerEventsTest {
 protected:
  void SetUp() override {
    ServerEventsTest::SetUp();
    setenv("JOV_REGISTRY_MACHINE_WRITABLE", "1", 1);
    TRegistry machine(HKey::LocalMachine);
    ASSERT_TRUE(machine.OpenKey("\\SOFTWARE\\Tessdal Lexfors\\Pellora\\DefaultApps\\Ravelin", true));
    machine.WriteString("0", "SOFTWARE\\Tessdal Lexfors\\Ravelin");
    ASSERT_TRUE(machine.OpenKey("\\SOFTWARE\\Tessdal Lexfors\\Ravelin", true));
    machine.WriteString("ExecPath", "/opt/ravelin --start");
  }
  void TearDown() override {
    TRegistry machine(HKey::LocalMachine);
    machine.DeleteKey("\\SOFTWARE");
    unsetenv("JOV_REGISTRY_MACHINE_WRITABLE");
    ServerEventsTest::TearDown();
  }
  int Count() { return App().CommandQueue().Count(); }

  test::FakeShell shell;
  ScopedShell scopedShell{shell};
};

TEST_F(CommandQueueTest, CommandForAProgramNotRunningStartsItAndWaitsOnceInTheQueue) {
  debuglog::ScopedCapture log;
  QCoro::waitFor(App().ExecuteCommand("TessdalRavelin", "P1", "k1", "OpenYear", ""));
  ASSERT_EQ(shell.starts.size(), 1u);
  EXPECT_EQ(shell.starts[0].program, "/opt/ravelin");
  EXPECT_EQ(shell.starts[0].arguments, QStringList{"--start"});
  EXPECT_EQ(Steps(log, "ExecuteCommand"), QStringList({"AddCommandInQueue"}));
  EXPECT_EQ(Steps(log, "AddCommandInQueue"), QStringList({"Command added"}));
  EXPECT_TRUE(
      log.Contains("ExecuteCommand start Application:TessdalRavelin, FileName:P1, NodeId:k1, "
                   "Command:OpenYear, Parameters:"));
  EXPECT_EQ(Count(), 1);

  // The same click again (in other case) is not queued twice; a different one in between is.
  QCoro::waitFor(App().ExecuteCommand("tessdalravelin", "p1", "K1", "openyear", ""));
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Steps(log, "AddCommandInQueue").last(), "Command not added");
  QCoro::waitFor(App().ExecuteCommand("TessdalRavelin", "P1", "k2", "OpenYear", ""));
  QCoro::waitFor(App().ExecuteCommand("TessdalRavelin", "P1", "k1", "OpenYear", ""));
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(App().CommandQueue().At(2).NodeId, "k1");
}

TEST_F(CommandQueueTest, CommandsDeliveredAtOnceOrDropped) {
  const struct {
    const char* application;
    QStringList steps;
    QStringList handledBy;
    QStringList told;
  } cases[] = {
      {"", {"ExecuteCommand"}, {}, {}},           // the client's own command; nobody handles it here
      {"B", {"ExecuteCommand"}, {"A", "B"}, {}},  // its program runs
      // Dropped without a line, but the user who clicked learns why nothing happens.
      {"Unknown", {}, {}, {"1716 The program Unknown, which carries out this command, is not installed."}},
      {"TessdalTornby",
       {},
       {},
       {"1716 The program TessdalTornby, which carries out this command, is not installed."}},
  };
  for (const auto& c : cases) {
    events.clear();
    debuglog::ScopedCapture log;
    test::ScopedRecordingMessages messages;
    QCoro::waitFor(App().ExecuteCommand(c.application, "P1", "k1", "Run", ""));
    EXPECT_EQ(Steps(log, "ExecuteCommand"), c.steps) << c.application;
    if (!c.handledBy.isEmpty()) {
      EXPECT_EQ(Asked("OnExecuteCommand"), c.handledBy) << c.application;
    }
    EXPECT_EQ(messages->shown, c.told) << c.application;
    EXPECT_TRUE(log.Contains("ExecuteCommand end ")) << c.application;
  }
  EXPECT_EQ(Count(), 0);
  EXPECT_TRUE(shell.starts.empty());
}

TEST_F(CommandQueueTest, EachPassDeliversAtMostOneCommandAskingEachProgramOnce) {
  App().AddCommandInQueue("TessdalRavelin", "P1", "c1", "OpenYear", "");
  App().AddCommandInQueue("TessdalTornby", "P1", "t1", "Declare", "");
  App().AddCommandInQueue("TessdalRavelin", "P1", "c2", "OpenYear", "");
  bool done = true;
  done = QCoro::waitFor(App().ApplicationIdle(done));
  EXPECT_FALSE(done);
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(events.filter("OnIsApplicationRunning(TessdalRavelin").size(), 2)
      << "once per sink, not per command";
  EXPECT_EQ(events.filter("OnIsApplicationRunning(TessdalTornby").size(), 2);

  sinkB.Options().application = "TessdalRavelin";
  for (const char* node : {"c1", "c2"}) {
    events.clear();
    done = true;
    done = QCoro::waitFor(App().ApplicationIdle(done));
    EXPECT_EQ(events.filter("OnExecuteCommand").value(1),
              QString("TessdalRavelin:OnExecuteCommand(TessdalRavelin,P1,%1,OpenYear,,0)").arg(node));
    EXPECT_FALSE(done);
  }
  EXPECT_EQ(Count(), 1);
  sinkA.Options().application = "TessdalTornby";
  done = true;
  done = QCoro::waitFor(App().ApplicationIdle(done));
  EXPECT_TRUE(done);
  EXPECT_EQ(Count(), 0);
  done = true;
  done = QCoro::waitFor(App().ApplicationIdle(done));
  EXPECT_TRUE(done) << "an empty queue leaves Done alone";
}

TEST_F(CommandQueueTest, WaitingCommandIsPolledWithoutKeepingAProcessorBusy) {
  QCoro::waitFor(App().ExecuteCommand("TessdalRavelin", "P1", "k1", "OpenYear", ""));
  ASSERT_EQ(Count(), 1);
  events.clear();
  const double before = ProcessCpuSeconds();
  QElapsedTimer timer;
  timer.start();
  RunEventLoop(1500);
  // A busy machine runs fewer passes in that time; they go on all the same.
  EXPECT_TRUE(WaitUntil([&] { return Asked("OnIsApplicationRunning").size() >= 4; }))
      << "the waiting program is still asked for";
  const double seconds = static_cast<double>(timer.elapsed()) / 1000;
  const double used = ProcessCpuSeconds() - before;
  EXPECT_LT(used, 0.4 * seconds / 1.5)
      << "seconds of processor time while one command waited " << seconds << " s";

  sinkB.Options().application = "TessdalRavelin";
  ASSERT_TRUE(WaitUntil([&] { return Count() == 0; }));
  EXPECT_TRUE(WaitUntil([&] {
    return Asked("OnExecuteCommand") == QStringList({"A", "TessdalRavelin"});
  })) << Asked("OnExecuteCommand").join(',').toStdString();
}

TEST_F(CommandQueueTest, SinkThatFailsDuringAPassDoesNotHoldTheQueue) {
  sinkA.Options().failEvents = {"OnIsApplicationRunning"};
  sinkB.Options().application = "TessdalRavelin";
  App().AddCommandInQueue("TessdalRavelin", "P1", "k1", "OpenYear", "");
  ASSERT_TRUE(WaitUntil([&] { return Count() == 0; }));
  EXPECT_TRUE(WaitUntil([&] {
    return Asked("OnExecuteCommand") == QStringList({"A", "TessdalRavelin"});
  })) << Asked("OnExecuteCommand").join(',').toStdString();
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(CommandQueueTest, ObjectReleasedDuringAPassLivesUntilThePassEnds) {
  QPointer<TWFApplicationCom> app(&App());
  bool aliveAfterRelease = false;
  bool released = false;
  sinkA.onRecord = [&](const QString& line) {
    events << line;
    if (!line.contains("OnIsApplicationRunning") || std::exchange(released, true)) return;
    // Both clients give their references back while the pass waits for this answer.
    for (BusClient* client : {&first, &second})
      automation::CallMethod(client->Connection(), quillon::kBusName, quillon::kFactoryPath,
                             quillon::kFactoryInterface, "Release",
                             {QVariant::fromValue(QDBusObjectPath(path))});
    RunEventLoop(100);
    aliveAfterRelease = !app.isNull();
  };
  app->AddCommandInQueue("TessdalRavelin", "P1", "k1", "OpenYear", "");
  ASSERT_TRUE(WaitUntil([&] { return released; }));
  EXPECT_TRUE(aliveAfterRelease) << "the object whose pass was running was destroyed under it";
  EXPECT_TRUE(WaitUntil([&] { return app.isNull(); })) << "released objects go once the pass is over";
}

// The stand-in engine behind the server for the page's clicks.
class BrowserClickTest : public ServerEventsTest {
 protected:
  void SetUp() override {
    TBrumkorDllTalk::SetEngineFactoryForTesting(&test::LoadStandInEngine);
    ServerEventsTest::SetUp();
  }
  void TearDown() override {
    ServerEventsTest::TearDown();
    TBrumkorDllTalk::SetEngineFactoryForTesting(&TBrumkorDllTalk::CreateRegisteredEngine);
  }
};

// A workflow template "T" with the check box c1, written into the folder beside its definition
// "Data.xml"; the template file's name.
QString WriteTemplate(const QString& folder) {
  const QString definition =
      test::WriteFile(folder + "/Data.xml",
                      R"(<workflow name="T"><headline id="h1" title="H"><panel id="p1" type="1" title="P">
                                                <checkbox id="c1" text="C"/></panel></headline></workflow>)");
  const QString templateFile = folder + "/T.wft";
  TTemplateFile writer(templateFile, TTemplateFileMode::tfmWrite);
  writer.Metadata().Name = "T";
  writer.Metadata().TemplateType = "WorkflowTemplate";
  writer.AddFileFromDisk("Data.xml", definition);
  writer.WriteMetadata();
  writer.Finish();
  return templateFile;
}

TEST_F(BrowserClickTest, ChangedStateRefreshesTheProjectOfTheAddressAndARefusedClickAnswersMinusOne) {
  const QString folder = test::MakeTempFolder("click");
  const QString templateFile = WriteTemplate(folder);
  const QString definition = folder + "/Data.xml";
  // A click changes only a project that this object opened.
  const QString id =
      first.Call(path, "NewProject", {templateFile, "2023-01-01-2023-12-31", "AB", "556000-0001"})
          .value(0)
          .toString();
  ASSERT_EQ(id.size(), 36) << first.LastException(path).toStdString();
  const QString unopened =
      TBrumkorDllTalk::GetInstance().NewProject(definition, "2023-01-01-2023-12-31", "AB", "1");
  const struct {
    QString address;
    int result;
    bool refreshed;
    bool failed;
  } cases[] = {
      {id + " CHECK c1 1", 0, true, false},
      {id + " CHECK c1 1", 1, false, false},  // already so
      // Every refused click answers -1 and keeps the engine's reason: 0 would tell the page to
      // show a change that never happened.
      {id + " CHECK nosuchnode 1", -1, false, true},
      {id + " NOTE c1", -1, false, true},  // a check box takes no note
      {id + " CHECK c1 maybe", -1, false, true},
      {id + " SHAKE c1", -1, false, true},
      {"00000000-0000-0000-0000-000000000001 CHECK c1 0", -1, false, true},
      {unopened + " CHECK c1 1", -1, false, true},
      {id, -1, false, true},
      {"", -1, false, true},
  };
  for (const auto& c : cases) {
    events.clear();
    EXPECT_EQ(first.Call(path, "BrowserClick", {c.address, "AB"}).value(0).toInt(), c.result)
        << c.address.toStdString();
    EXPECT_EQ(events.filter("OnRefresh").size(), c.refreshed ? 2 : 0) << c.address.toStdString();
    if (c.refreshed) {
      EXPECT_EQ(events.filter("OnRefresh").value(0), "A:OnRefresh(" + id + ")");
    }
    EXPECT_EQ(first.LastException(path).isEmpty(), !c.failed) << c.address.toStdString();
  }
}

// A project the first program made and two more programs on the running object joined: three
// openings of one state, and a listening program beside them.
class SharedStateEventsTest : public StoppedSinkTest {
 protected:
  void SetUp() override {
    TBrumkorDllTalk::SetEngineFactoryForTesting(&test::LoadStandInEngine);
    StoppedSinkTest::SetUp();
    const QString folder = test::MakeTempFolder("shared");
    id = first.Call(path, "NewProject", {WriteTemplate(folder), "2023-01-01-2023-12-31", "AB", "556000-0001"})
             .value(0)
             .toString();
    ASSERT_EQ(id.size(), 36) << first.LastException(path).toStdString();
    const QString file = folder + "/Kund.wfd";
    ASSERT_TRUE(first.Call(path, "SaveDataToFile", {id, file}).value(0).toBool());
    for (BusClient* program : {&second, &third}) {
      hooked << program->Call(path, "HookOntoProject", {file}).value(0).toString();
      ASSERT_EQ(hooked.last().size(), 36) << program->LastException(path).toStdString();
    }
  }
  void TearDown() override {
    StoppedSinkTest::TearDown();
    TBrumkorDllTalk::SetEngineFactoryForTesting(&TBrumkorDllTalk::CreateRegisteredEngine);
  }
  // Ticks c1 on the first program's page the other way round; the seconds it took.
  double Tick() {
    ticked = !ticked;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(first.Call(path, "BrowserClick", {id + (ticked ? " CHECK c1 1" : " CHECK c1 0"), "AB"})
                  .value(0)
                  .toInt(),
              0);
    return static_cast<double>(timer.elapsed()) / 1000;
  }

  QString id;
  QStringList hooked;  // the second's and the third's openings
  bool ticked = false;
  BusClient listener{"listener"};
};

// One change is one event, whatever the number of openings it refreshes: a listener that takes its
// time over each refresh costs it one wait at most.
TEST_F(SharedStateEventsTest, AChangeCostsOneWaitWhateverTheNumberOfOpenings) {
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Server", true));
  user.WriteString("EventWaitSeconds", "2");
  const struct {
    const char* name;
    bool oneAtATime;  // the listener answers its refreshes one after the other
  } cases[] = {{"a listener that answers side by side", false}, {"one that answers one at a time", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueuedSink sideBySide({}, 1000);
    sideBySide.Release(listener.Connection());
    uint cookie = 0;
    if (c.oneAtATime) {
      AdviseStopped(listener, "/one", 1000);
    } else {
      ASSERT_TRUE(listener.Connection().registerVirtualObject("/both", &sideBySide));
      cookie =
          listener.Call(path, "Advise", {QVariant::fromValue(QDBusObjectPath("/both"))}).value(0).toUInt();
    }
    const auto refreshes = [&] {
      return c.oneAtATime ? sinks.back()->refreshes.load() : sideBySide.refreshes;
    };
    debuglog::ScopedCapture log;
    // Each opening's refresh in a wait of its own took 3 s.
    EXPECT_LT(Tick(), 2.6) << "the openings' refreshes waited one after the other";
    EXPECT_EQ(log.Lines().filter("DoRefresh start").size(), 3) << log.Lines().join('\n').toStdString();
    // The listener that needs 3 s for the three uses up the wait and is passed over.
    EXPECT_EQ(log.Lines().filter("no answer within 2000 ms").size(), c.oneAtATime ? 1 : 0)
        << log.Lines().join('\n').toStdString();
    EXPECT_TRUE(WaitUntil([&] { return refreshes() == 3; }, 5000)) << "every opening's refresh reaches it";
    if (cookie != 0) {
      listener.Call(path, "Unadvise", {cookie});
      listener.Connection().unregisterObject("/both");
    }
  }
}

// A call that answers with an error instead of a kept message (the documents' snapshot, say) served
// inside another call's wait is another call served there like any other: an answer that arrives
// within the wait while the server serves it counts.
TEST_F(SharedStateEventsTest, DocumentsSetInsideAnotherCallsWaitDoNotCountAgainstIt) {
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Server", true));
  user.WriteString("EventWaitSeconds", "2");
  QueuedSink slow;
  slow.delays = {{"OnOkToExecuteCommand", 1800}};
  slow.Release(listener.Connection());
  ASSERT_TRUE(listener.Connection().registerVirtualObject("/slow", &slow));
  listener.Advise(path, "/slow");
  // Each refresh of the documents' change takes 1.5 s over it.
  QueuedSink refreshing;
  refreshing.delays = {{"OnRefresh", 1500}};
  refreshing.Release(listener.Connection());
  ASSERT_TRUE(listener.Connection().registerVirtualObject("/refreshing", &refreshing));
  listener.Advise(path, "/refreshing");
  const QString documents = third.Call(path, "GetExternalDocumentsSnapshot", {id}).value(0).toString();
  ASSERT_FALSE(documents.isEmpty());
  QTimer::singleShot(200, [&] { third.Call(path, "SetExternalDocumentsSnapshot", {id, documents}); });
  debuglog::ScopedCapture log;
  EXPECT_TRUE(QCoro::waitFor(App().OkToExecuteCommand("{B1}", "TessdalRavelin", id)));
  EXPECT_GE(refreshing.refreshes, 3) << "the documents were not set inside the wait";
  EXPECT_EQ(slow.asked, 1);
  EXPECT_TRUE(log.Lines().filter("skipped").isEmpty()) << log.Lines().join('\n').toStdString();
  listener.Connection().unregisterObject("/slow");
  listener.Connection().unregisterObject("/refreshing");
}

// One program has hung, another reads the state again on every refresh, and a sibling program
// ticks the shared project over and over: the person's click is answered within one wait and a
// little, however long the ticking goes on.
TEST_F(SharedStateEventsTest, AClickIsAnsweredWithinOneWaitWhileASiblingTicksTheProject) {
  QueuedSink hung;
  ASSERT_TRUE(listener.Connection().registerVirtualObject("/hung", &hung));
  listener.Advise(path, "/hung");
  BusClient readerProgram{"reader"};
  QueuedSink reader;
  reader.delays = {{"OnRefresh", 150}};
  reader.Release(readerProgram.Connection());
  ASSERT_TRUE(readerProgram.Connection().registerVirtualObject("/reader", &reader));
  readerProgram.Advise(path, "/reader");
  bool ticking = true;
  bool on = false;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (!ticking) return;
    on = !on;
    third.Call(path, "BrowserClick", {hooked.value(1) + (on ? " CHECK c1 1" : " CHECK c1 0"), "AB"});
    ++ticks;
  });
  ticker.start(300);
  QTimer::singleShot(6000, &ticker, [&] { ticking = false; });
  const double seconds = Click();
  ticking = false;
  ticker.stop();
  EXPECT_GE(ticks, 1) << "the sibling did not tick while the click waited";
  EXPECT_LT(seconds, 1.6) << "the click waited as long as the sibling ticked";
  listener.Connection().unregisterObject("/hung");
  readerProgram.Connection().unregisterObject("/reader");
}

// A listener answers the refresh at once and then fetches its page, as the README advises, while
// another listener has hung: the fetch is served while the refresh still waits, and neither waits
// longer than one wait.
TEST_F(SharedStateEventsTest, AListenerThatFetchesItsPageAfterTheRefreshCostsTheChangeNoSecondWait) {
  const QString dataFiles = test::MakeTempFolder("datafiles");
  ASSERT_TRUE(QFile::copy(qEnvironmentVariable("JOV_SOURCE_DIR") + "/data/bin/processsupport.xsl",
                          dataFiles + "/processsupport.xsl"));
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
  user.WriteString("WorkflowDataFiles", dataFiles);
  QueuedSink hung;
  ASSERT_TRUE(listener.Connection().registerVirtualObject("/hung", &hung));
  listener.Advise(path, "/hung");
  BusClient fetchingProgram{"fetching"};
  QueuedSink fetching;
  QString fetched;
  fetching.answered = [&](const QDBusMessage& event) {
    if (event.member() != u"OnRefresh" || !fetched.isNull()) return;
    fetched = "";
    QTimer::singleShot(0, [&] {
      fetched =
          fetchingProgram.Call(path, "GetHtmlFile", {id, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", false})
              .value(0)
              .toString();
    });
  };
  fetching.Release(fetchingProgram.Connection());
  ASSERT_TRUE(fetchingProgram.Connection().registerVirtualObject("/fetching", &fetching));
  fetchingProgram.Advise(path, "/fetching");
  QElapsedTimer sinceTick;
  sinceTick.start();
  EXPECT_LT(Tick(), 1.6) << "the fetch held the change beyond its wait";
  ASSERT_TRUE(WaitUntil([&] { return !fetched.isEmpty(); }))
      << fetchingProgram.LastException(path).toStdString();
  EXPECT_LT(sinceTick.elapsed(), 1600) << "the fetch waited for the hung listener beyond one wait";
  listener.Connection().unregisterObject("/hung");
  fetchingProgram.Connection().unregisterObject("/fetching");
}

// Another program ticking the shared project from a thread of its own, so that its calls reach the
// server as another process's do, whatever the test's own thread waits for. A period of 0 ticks
// back to back: each tick as long as the server takes to answer it.
class TickingProgram : public QThread {
 public:
  TickingProgram(QString path, QString opening, int periodMs)
      : path_(std::move(path)), opening_(std::move(opening)), periodMs_(periodMs) {}
  ~TickingProgram() override { Stop(); }
  // Stops it, serving its last call meanwhile: the server runs on the waiting thread.
  void Stop() {
    stop = true;
    WaitUntil([this] { return isFinished(); }, 65000);
    wait();
  }
  std::atomic<bool> stop{false};
  std::atomic<int> ticks{0};
  std::atomic<qint64> longestMs{0};

 protected:
  void run() override {
    {
      QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "ticking");
      bool on = false;
      while (!stop) {
        QElapsedTimer tick;
        tick.start();
        on = !on;
        QDBusMessage call = QDBusMessage::createMethodCall(quillon::kBusName, path_,
                                                           quillon::kApplicationInterface, "BrowserClick");
        call << opening_ + (on ? " CHECK c1 1" : " CHECK c1 0") << QString("AB");
        // Waited for by a watcher: the library's own blocking call can miss a quick reply.
        QDBusPendingCallWatcher answer(connection.asyncCall(call, 60000));
        QEventLoop loop;
        QObject::connect(&answer, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        if (!answer.isFinished()) loop.exec();
        longestMs = std::max<qint64>(longestMs, tick.elapsed());
        ++ticks;
        if (const qint64 rest = periodMs_ - tick.elapsed(); rest > 0)
          msleep(static_cast<unsigned long>(rest));
      }
    }
    QDBusConnection::disconnectFromBus("ticking");
  }

 private:
  QString path_;
  QString opening_;
  int periodMs_;
};

// A call waits for other programs one wait at most, whatever they do meanwhile: a hung listener,
// one that answers each refresh in most of a wait, and a sibling ticking the project back to back
// (each tick waits for them in turn) or flat out, for longer than three waits. The person's click is
// answered within one wait and a little every time.
TEST_F(SharedStateEventsTest, AClickWaitsOneWaitAtMostWhileOtherProgramsKeepCalling) {
  QueuedSink hung;
  ASSERT_TRUE(listener.Connection().registerVirtualObject("/hung", &hung));
  listener.Advise(path, "/hung");
  const struct {
    const char* name;
    int readerMs;  // how long the other listener takes over each refresh; 0: there is none
  } cases[] = {
      {"ticks back to back behind a listener that takes most of a wait", 900},
      {"ticks flat out beside the hung listener alone", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BusClient readerProgram{"reader"};
    QueuedSink reader;
    reader.delays = {{"OnRefresh", c.readerMs}};
    reader.Release(readerProgram.Connection());
    if (c.readerMs > 0) {
      ASSERT_TRUE(readerProgram.Connection().registerVirtualObject("/reader", &reader));
      readerProgram.Advise(path, "/reader");
    }
    TickingProgram sibling(path, hooked.value(1), 0);
    sibling.start();
    ASSERT_TRUE(WaitUntil([&] { return sibling.ticks >= 2; }, 5000));
    QElapsedTimer ticking;
    ticking.start();
    QList<double> clicks;
    while (ticking.elapsed() < 3500) clicks << Click();
    const int ticks = sibling.ticks;
    sibling.Stop();
    EXPECT_GE(ticks, 3) << "the sibling did not tick meanwhile";
    EXPECT_LT(sibling.longestMs, 1500) << "a tick waited beyond one wait";
    for (const double seconds : std::as_const(clicks))
      EXPECT_LT(seconds, 1.5) << "a click waited beyond one wait while the sibling ticked";
    if (c.readerMs > 0) readerProgram.Connection().unregisterObject("/reader");
  }
  listener.Connection().unregisterObject("/hung");
}

// A listener a little slower than the wait (the default one, whose bus time-out is coarse) costs the
// first change one wait and then none while it stays that slow: an answer that arrives after the
// wait counts as late, however the bus's own time-out would judge it.
TEST_F(SharedStateEventsTest, AListenerALittleSlowerThanTheWaitCostsOneWaitOnly) {
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Server", true));
  user.WriteString("EventWaitSeconds", "5");
  BusClient slowProgram{"slow"};
  QueuedSink slow;
  slow.delays = {{"OnRefresh", 5100}};
  slow.Release(slowProgram.Connection());
  ASSERT_TRUE(slowProgram.Connection().registerVirtualObject("/slow", &slow));
  slowProgram.Advise(path, "/slow");
  EXPECT_GE(Tick(), 4.9);
  for (int tick = 1; tick < 4; ++tick) {
    SCOPED_TRACE(tick);
    RunEventLoop(6000 - 5100 + 100);  // paced: its answer to the last change comes meanwhile
    EXPECT_LT(Tick(), 1.0) << "the listener slower than the wait cost another change the wait";
  }
  slowProgram.Connection().unregisterObject("/slow");
}

// A program clicks a page command again and again while a sibling ticks the project every 50 ms and
// the program takes a moment over each refresh: its own sink is asked every one of its clicks'
// events, whatever refreshes are still out to it.
TEST_F(SharedStateEventsTest, TheCallersOwnSinkIsAskedEveryClickWhileASiblingTicks) {
  BusClient clicker{"clicker"};
  QueuedSink own;
  own.delays = {{"OnRefresh", 150}};
  own.Release(clicker.Connection());
  ASSERT_TRUE(clicker.Connection().registerVirtualObject("/own", &own));
  clicker.Advise(path, "/own");
  const QString ownPage = clicker.Factory("CreateObject", quillon::kWebBrowserProgId);
  TickingProgram sibling(path, hooked.value(1), 50);
  sibling.start();
  ASSERT_TRUE(WaitUntil([&] { return sibling.ticks >= 2; }, 5000));
  for (int click = 0; click < 20; ++click) {
    automation::CallMethod(clicker.Connection(), quillon::kBusName, ownPage, quillon::kWebBrowserInterface,
                           "OnClickCommand", {"BId={B3}|PId=P1|Prog=|NId=k1|Cmd=Run|Param="});
    RunEventLoop(20);
  }
  sibling.Stop();
  EXPECT_EQ(own.asked, 20) << "a click did not ask its own program";
  clicker.Connection().unregisterObject("/own");
}

// A hung listener under a thousand changes keeps at most one event out per sink, the refreshes for it
// merged while they wait: nothing piles up for it in the server.
TEST_F(SharedStateEventsTest, AHungListenerCollectsNoQueueUnderAThousandChanges) {
  QueuedSink hung;
  ASSERT_TRUE(listener.Connection().registerVirtualObject("/hung", &hung));
  listener.Advise(path, "/hung");
  const QString peer = listener.Connection().baseService();
  EXPECT_GE(Tick(), 0.9);
  QElapsedTimer timer;
  timer.start();
  for (int tick = 1; tick < 1000; ++tick) Tick();
  EXPECT_LT(timer.elapsed(), 60000);
  automation::StalledPeers& stalled = server->Automation().Stalled();
  EXPECT_TRUE(stalled.IsStalled(peer));
  // The refreshes of the change it missed, one per opening of the project; behind them one merged
  // refresh per opening waits.
  EXPECT_LE(stalled.Outstanding(peer), 3);
  EXPECT_LE(stalled.Waiting(peer), 3);
  hung.Release(listener.Connection());
  EXPECT_TRUE(WaitUntil([&] { return stalled.Outstanding(peer) == 0 && stalled.Waiting(peer) == 0; }, 5000));
  EXPECT_LE(hung.refreshes, 6) << "the hung listener was sent every change";
  listener.Connection().unregisterObject("/hung");
}

}  // namespace
}  // namespace jov
