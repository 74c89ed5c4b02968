/*
 * Tests the desktop's automation client against the workflow server over the session bus, using
 * two fixtures. The first starts the server in this process and connects a client on its own named
 * connection. It reaches the server's application object through the client's path, so a test can
 * raise events there and check what the client's handlers saw and answered. The second registers
 * the real server program for bus activation and checks three things: connecting starts it, a
 * second client shares the running object, and a killed server is noticed once and fails later
 * calls quickly.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <QCoroTask>

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>

#include "desktop/workflow/QuillonClient.h"
#include "desktop/workflow/WorkflowManager.h"
#include "platform/automation/Bus.h"
#include "platform/debuglog/DebugLog.h"
#include "server/com/WFApplicationCom.h"
#include "tests/server_dbus/BusTestSupport.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/ServerActivation.h"

namespace jov {
namespace {

using bustest::BusClient;
using bustest::WaitUntil;
using client::TWFApplicationClient;
using client::WordBool;
using test::ServerRunning;

// connectToBus hands back the live connection when one of that name exists, so TearDown
// disconnects "desktop" by name to keep a test's connection from reaching the next one.
QDBusConnection Connection(const QString& name) {
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

// The server in this process, and the desktop's client component on a connection of its own.
class AutomationClientEventsTest : public ::testing::Test {
 protected:
  // Connect runs before any test body, because App() and the sink lookup both go by the client's
  // ObjectPath.
  void SetUp() override {
    server = bustest::StartServer();
    client = std::make_unique<TWFApplicationClient>(Connection("desktop"));
    client->Connect();
    ASSERT_TRUE(client->IsConnected());
  }
  // Undoes SetUp in reverse: the client before its connection, and the server last.
  void TearDown() override {
    client.reset();
    QDBusConnection::disconnectFromBus("desktop");
    server.reset();
  }
  // Dereferences the cast without a check, so it expects Connect to have registered a
  // TWFApplicationCom at the client's path.
  jov::TWFApplicationCom& App() {
    return *qobject_cast<jov::TWFApplicationCom*>(server->Automation().Objects().Find(client->ObjectPath()));
  }

  std::unique_ptr<TQuillonServer> server;
  std::unique_ptr<TWFApplicationClient> client;
};

// Each handler records the values as they arrived and then overwrites its out-values, so seen
// shows what the server sent while the awaited results show what the handler answered.
TEST_F(AutomationClientEventsTest, EachEventReachesItsHandlerAndItsAnswersGoBack) {
  QStringList seen;
  client->OnExecuteCommand = [&](TWFApplicationClient* sender, const QString& a, const QString& p,
                                 const QString& n, const QString& c, const QString& par, WordBool& handled) {
    EXPECT_EQ(sender, client.get());
    // handled arrives as 0, which the first expected line ends with.
    seen << QStringList{"201", a, p, n, c, par, QString::number(handled)}.join(',');
    handled = -1;
  };
  client->OnRefresh = [&](TWFApplicationClient*, const QString& p) { seen << "202," + p; };
  client->OnIsApplicationRunning = [&](TWFApplicationClient*, const QString& a, WordBool& running) {
    seen << QStringLiteral("203,%1,%2").arg(a).arg(running);
    // BVPloverk arrives as 0 and is answered -1, so the first call gives true; Other keeps its 0
    // and gives false.
    running = a == "BVPloverk" ? -1 : running;
  };
  client->OnRequestingUserDataFilename = [&](TWFApplicationClient*, const QString& p, QString& result) {
    seen << QStringLiteral("204,%1,[%2]").arg(p, result);
    result = "/data/" + p + ".wfd";
  };
  client->OnOkToExecuteCommand = [&](TWFApplicationClient*, const QString& b, const QString& prog,
                                     const QString& p, WordBool& ok) {
    seen << QStringLiteral("205,%1,%2,%3,%4").arg(b, prog, p).arg(ok);
    ok = 0;
  };
  client->OnAddFile = [&](TWFApplicationClient*, const QString& b, const QString& p, WordBool& handled,
                          QString& file, QString& description, WordBool& asLink, WordBool& added) {
    seen << QStringLiteral("206,%1,%2,%3,[%4],[%5]").arg(b, p).arg(handled).arg(file, description);
    handled = -1;
    file = "/docs/a.pdf";
    description = "a";
    asLink = -1;
    added = -1;
  };

  QCoro::waitFor(App().DoExecuteCommand("", "P1", "k1", "AssociatedToFile", "x.xls"));
  QCoro::waitFor(App().DoRefresh("P1"));
  EXPECT_TRUE(QCoro::waitFor(App().DoIsApplicationRunning("BVPloverk")));
  EXPECT_FALSE(QCoro::waitFor(App().DoIsApplicationRunning("Other")));
  EXPECT_EQ(QCoro::waitFor(App().DoRequestingUserDataFilename("P1")), "/data/P1.wfd");
  EXPECT_FALSE(QCoro::waitFor(App().OkToExecuteCommand("{B1}", "TessdalRavelin", "P1")));
  const TWFApplicationCom::TAddedFile added = QCoro::waitFor(App().DoAddFile("{B1}", "P1"));
  EXPECT_TRUE(added.handled);
  EXPECT_EQ(added.fileName, "/docs/a.pdf");
  EXPECT_EQ(added.description, "a");
  EXPECT_TRUE(added.asLink);
  EXPECT_TRUE(added.fileAdded);

  // Each event is awaited before the next is raised, so seen is in call order; 205 shows
  // OkToExecuteCommand arriving as -1 although the handler answered 0.
  EXPECT_EQ(seen,
            QStringList({"201,,P1,k1,AssociatedToFile,x.xls,0", "202,P1", "203,BVPloverk,0", "203,Other,0",
                         "204,P1,[]", "205,{B1},TessdalRavelin,P1,-1", "206,{B1},P1,0,[],[]"}));
}

// With no handler set, the values come back as the server sent them: an empty filename,
// OkToExecuteCommand's -1 read as true, and running left false.
TEST_F(AutomationClientEventsTest, AnEventWithoutHandlerLeavesEveryValueAsItCame) {
  EXPECT_EQ(QCoro::waitFor(App().DoRequestingUserDataFilename("P1")), "");
  EXPECT_TRUE(QCoro::waitFor(App().OkToExecuteCommand("{B1}", "TessdalRavelin", "P1")));
  EXPECT_FALSE(QCoro::waitFor(App().DoIsApplicationRunning("BVPloverk")));
  const TWFApplicationCom::TAddedFile added = QCoro::waitFor(App().DoAddFile("{B1}", "P1"));
  EXPECT_FALSE(added.handled);
  EXPECT_FALSE(added.fileAdded);
}

// A call to the sink from any connection but the advised server's is answered AccessDenied, logged
// as refused, and never reaches the handler.
TEST_F(AutomationClientEventsTest, TheSinkRefusesEveryoneButTheAdvisedServer) {
  bool called = false;
  client->OnRefresh = [&](TWFApplicationClient*, const QString&) { called = true; };
  // The sink's path is the one the server was given; find it through the server's table.
  const auto sinks = server->Automation().Objects().Sinks(client->ObjectPath());
  // One client has advised exactly one sink.
  ASSERT_EQ(sinks.size(), 1);
  BusClient intruder("intruder");
  // Captures the log for the rest of the test, so the refusal can be checked after the call.
  debuglog::ScopedCapture log;
  try {
    automation::CallMethod(intruder.Connection(), sinks[0].client, sinks[0].sinkPath,
                           quillon::kEventsInterface, "OnRefresh", {"P1"});
    // Reached only if CallMethod returned instead of throwing.
    ADD_FAILURE() << "a foreign call was answered";
  } catch (const automation::EAutomationError& e) {
    EXPECT_EQ(e.Name(), "org.freedesktop.DBus.Error.AccessDenied");
  }
  EXPECT_FALSE(called);
  EXPECT_TRUE(log.Contains("refused"));
  QCoro::waitFor(App().DoRefresh("P1"));
  EXPECT_TRUE(called) << "the server itself is still heard";
}

TEST_F(AutomationClientEventsTest, MethodsReachTheServerAndItsKeptMessageComesBack) {
  EXPECT_FALSE(client->GetServerVersion().isEmpty());
  QString message = "stale";
  // message starts as "stale" to show that the call overwrites it even when no error is kept.
  EXPECT_EQ(client->GetLastException(message), 0);
  EXPECT_EQ(message, "");
  client->GetCustomerName("{00000000-0000-0000-0000-000000000000}");
  // The GetCustomerName call before this is expected to fail on the server, whose kept code and
  // text then come back here.
  EXPECT_NE(client->GetLastException(message), 0);
  EXPECT_FALSE(message.isEmpty());
}

// Each Create adds one live object on the server, and releasing a holder removes its object.
TEST_F(AutomationClientEventsTest, PageObjectsAreNewForEachCallAndGoBackWithTheirHolder) {
  const int before = server->Automation().Objects().LiveObjectCount();
  auto first = client::CoWFWebBrowser::Create(client.get());
  auto second = client::CoWFWebBrowser::Create(client.get());
  EXPECT_EQ(server->Automation().Objects().LiveObjectCount(), before + 2);
  first.reset();
  second.reset();
  // The count falls only after the releases reach the server, so it is polled instead of read at
  // once.
  EXPECT_TRUE(WaitUntil([&] { return server->Automation().Objects().LiveObjectCount() == before; }));
}

// ---- the real server program, started by the bus

class AutomationClientProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Registers once for the whole suite; every test then relies on the bus starting the program.
    ASSERT_TRUE(test::RegisterServerForActivation(JOV_REGSVR, JOV_BRUMKOR_LIBRARY, JOV_QUILLON));
  }
  // Kills whatever process owns the bus name; when none does, the reply is invalid and nothing is
  // killed. The wait lets the next test's ASSERT_FALSE(ServerRunning()) hold.
  void TearDown() override {
    // No server of one test outlives it.
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(quillon::kBusName);
    if (pid.isValid()) ::kill(static_cast<pid_t>(pid.value()), SIGKILL);
    WaitUntil([] { return !ServerRunning(); });
  }
};

// The first Connect has the bus start the server; the second finds it running and attaches to the
// same object.
TEST_F(AutomationClientProgramTest, StartsTheServerWhenNoneRunsAndAttachesWhenOneDoes) {
  ASSERT_FALSE(ServerRunning());
  TWFApplicationClient first(Connection("one"));
  first.Connect();
  EXPECT_TRUE(ServerRunning());
  TWFApplicationClient second(Connection("two"));
  second.Connect();
  EXPECT_EQ(second.ServerName(), first.ServerName());
  EXPECT_EQ(second.ObjectPath(), first.ObjectPath()) << "the running object is shared";
  EXPECT_FALSE(second.GetServerVersion().isEmpty());
}

// SIGKILL gives the server no chance to leave cleanly; the client must notice the loss from the
// bus alone.
TEST_F(AutomationClientProgramTest, AServerThatDiesIsNoticedAndNoLaterCallWaits) {
  test::ScopedRecordingMessages messages;
  TWorkflowManager manager("BVPloverk", std::make_unique<TWFApplicationClient>(Connection("three")));
  manager.Connect();
  TWFApplicationClient& component = *manager.ApplicationCom();
  const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(component.ServerName());
  ASSERT_TRUE(pid.isValid());
  ::kill(static_cast<pid_t>(pid.value()), SIGKILL);
  // The lost server is reported through a shown message, which the recorder collects.
  EXPECT_TRUE(WaitUntil([&] { return !messages->shown.isEmpty(); }));
  EXPECT_TRUE(component.IsServerLost());
  QElapsedTimer timer;
  timer.start();
  EXPECT_THROW(manager.GetServerVersion(), automation::EAutomationError);
  EXPECT_THROW(manager.CloseProject("P1"), automation::EAutomationError);
  // A call that waits for the lost server waits an hour; a busy machine takes a few seconds at most.
  EXPECT_LT(timer.elapsed(), 10000);
  // Checks that the failing calls above did not have the bus activate a new server.
  EXPECT_FALSE(ServerRunning()) << "a call after the loss starts no new server";
  // The predicate is never true, so this waits out its whole timeout and gives a late second
  // message time to arrive before the count below.
  WaitUntil([] { return false; }, 100);
  ASSERT_EQ(messages->shown.size(), 1) << "one message, however many calls fail";
  EXPECT_TRUE(messages->shown[0].startsWith("4330 "));
}

}  // namespace
}  // namespace jov
