/*
 * Tests drive the automation server over the session bus the way separate client programs would.
 * Each Client has its own bus connection and calls the factory to create, find or release objects.
 * RecordingSink objects, exported on a client's connection, record the events the server sends
 * them. The fixture starts a fresh server in automation mode for each test, with hooks that count
 * quit requests and yes/no questions, and TearDown destroys it. The tests cover reference counting
 * across clients, failure messages kept per client, event delivery to sinks, and start-up of the
 * main form in both modes.
 */
#include <gtest/gtest.h>
#include <QCoroTask>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDialog>
#include <QTimer>

#include "platform/automation/Bus.h"
#include "platform/debuglog/DebugLog.h"
#include "server/com/ServerStartup.h"
#include "server/com/WFApplicationCom.h"
#include "server/contract/QuillonContract.h"
#include "server/contract/WFApplicationComEventsSink.h"
#include "server/engine/BrumkorDllTalk.h"
#include "tests/server_dbus/BusTestSupport.h"
#include "tests/support/RecordingMessages.h"

namespace jov {
namespace {

using automation::CallMethod;
using bustest::WaitUntil;

// One client program: its own bus connection, its objects and its sink.
class Client : public bustest::BusClient {
 public:
  using BusClient::BusClient;

  // Returns the object path from the factory's CreateObject reply; without an argument it asks for
  // the application class.
  QString Create(const QString& progId = quillon::kApplicationProgId) {
    return Factory("CreateObject", progId);
  }
  // The tests expect this to return the path of the oldest live application object, shared with
  // whichever client created it.
  QString Active() { return Factory("GetActiveObject"); }
  // Gives back one reference held by this client; the object lives on while any other client still
  // holds one.
  void Release(const QString& path) {
    CallMethod(Connection(), quillon::kBusName, quillon::kFactoryPath, quillon::kFactoryInterface, "Release",
               {QVariant::fromValue(QDBusObjectPath(path))});
  }
};

// Every sink appends to the same list, so a single list shows both which sinks were called and in
// what order.
class RecordingSink : public TWFApplicationComEventsSink {
 public:
  RecordingSink(QString name, QStringList* calls) : name_(std::move(name)), calls_(calls) {}
  std::function<void()> onEvent;
  bool answer = false;

  bool OnIsApplicationRunning(const QString& application, bool isRunning) override {
    // For example, sink "one" told that "Nobody" is not running records "one:Nobody:0".
    calls_->append(name_ + ":" + application + ":" + (isRunning ? "1" : "0"));
    // Runs before the answer is returned, so a test can make the server wait on nested calls or
    // dialogs.
    if (onEvent) onEvent();
    return answer;
  }

 private:
  QString name_;
  QStringList* calls_;
};

class AutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TServerHooks hooks;
    hooks.engineVersion = [] { return QStringLiteral("1.2.0.0"); };
    // Counts quit requests instead of ending the process, so a test can wait until quits reaches
    // the count it expects.
    hooks.quit = [this] { ++quits; };
    // The answer is read at each call, so a test can change answerYes between two terminate
    // requests.
    hooks.askYesNo = [this](const QString&, const QString&) {
      ++questions;
      return answerYes;
    };
    server = std::make_unique<TQuillonServer>(TStartMode::Automation, QDBusConnection::sessionBus(), hooks);
    server->Start();
  }
  void TearDown() override { server.reset(); }

  // Returns null once the object has gone, and also for a path of another class, because
  // qobject_cast fails on it.
  TWFApplicationCom* ServerObject(const QString& path) {
    return qobject_cast<TWFApplicationCom*>(server->Automation().Objects().Find(path));
  }

  std::unique_ptr<TQuillonServer> server;
  // Never reset by SetUp, so a test that calls SetUp a second time keeps counting from the earlier
  // server.
  int quits = 0;
  int questions = 0;
  bool answerYes = false;
};

TEST_F(AutomationTest, TwoClientsShareTheRunningObjectAndItEndsWithTheLastRelease) {
  Client first("first"), second("second");
  const QString path = first.Create();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(second.Active(), path);
  // The second client's reference keeps the object alive, so the first release neither destroys it
  // nor quits.
  first.Release(path);
  EXPECT_NE(ServerObject(path), nullptr);
  EXPECT_EQ(quits, 0);
  second.Release(path);
  // Only the last release ends the server; the quit is waited for because it may arrive after the
  // reply.
  EXPECT_TRUE(WaitUntil([&] { return quits == 1; }));
  EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(quillon::kBusName).value())
      << "an ending server gives up its name, so the next client starts a new one";
}

TEST_F(AutomationTest, EachClientsPagesWorkWithItsOwnApplicationObjectInAnyOrder) {
  // The command is allowed, and its program is not installed: the user is told, not kept waiting.
  const test::ScopedRecordingMessages messages;
  // The same scenario runs with both creation orders, so "older" and "newer" swap between clients.
  for (const bool oneFirst : {true, false}) {
    SCOPED_TRACE(oneFirst ? "one creates first" : "two creates first");
    Client one("one"), two("two"), sibling("sibling");
    QStringList calls;
    RecordingSink sinkOne("one", &calls), sinkTwo("two", &calls);
    // Both sinks use the same path on different connections; the server has to tell them apart by
    // client.
    ASSERT_TRUE(sinkOne.Export(one.Connection(), "/sink"));
    ASSERT_TRUE(sinkTwo.Export(two.Connection(), "/sink"));
    QString appOne, appTwo;
    if (oneFirst) {
      appOne = one.Create();
      appTwo = two.Create();
    } else {
      appTwo = two.Create();
      appOne = one.Create();
    }
    one.Advise(appOne, "/sink");
    two.Advise(appTwo, "/sink");
    const QString pageOne = one.Create(quillon::kWebBrowserProgId);
    const QString pageTwo = two.Create(quillon::kWebBrowserProgId);
    // A command click for a program nobody runs asks the sinks of the page's application object.
    const auto click = [&](Client& client, const QString& page) {
      calls.clear();
      CallMethod(client.Connection(), quillon::kBusName, page, quillon::kWebBrowserInterface,
                 "OnClickCommand", {"BId={B1}|PId=P1|Prog=Nobody|NId=k1|Cmd=Run|Param="});
      return calls;
    };
    // A page click reaches only the sink advised on the application object of the page's own
    // client.
    EXPECT_EQ(click(one, pageOne), QStringList({"one:Nobody:0"}));
    EXPECT_EQ(click(two, pageTwo), QStringList({"two:Nobody:0"}));

    const QString older = oneFirst ? appOne : appTwo;
    const QString newer = oneFirst ? appTwo : appOne;
    Client& olderClient = oneFirst ? one : two;
    EXPECT_EQ(sibling.Active(), older) << "the oldest live object is the running one";
    // The sibling drops the reference it just took through Active, so only the owner's reference
    // is left.
    sibling.Release(older);
    // The older object's client lets it go: the other stays registered and both pages still work.
    olderClient.Release(older);
    EXPECT_EQ(ServerObject(older), nullptr);
    EXPECT_EQ(sibling.Active(), newer);
    const QString newerName = oneFirst ? "two:Nobody:0" : "one:Nobody:0";
    EXPECT_EQ(click(one, pageOne), QStringList({newerName}));
    EXPECT_EQ(click(two, pageTwo), QStringList({newerName}));
    sinkOne.Unexport();
    sinkTwo.Unexport();
  }
  // Two orders times four clicks give eight messages, each one numbered 1716.
  EXPECT_EQ(messages->ShownNumbers(), std::vector<int>(8, 1716));
}

TEST_F(AutomationTest, ClassNamesAreComparedWithoutRegardToCase) {
  Client first("first"), second("second");
  // Created with a lower-case class name; lookups with other casings must find the same object.
  const QString path = first.Create("quillon.wfapplicationcom");
  ASSERT_FALSE(path.isEmpty());
  for (const char* progId : {"Quillon.WFApplicationCom", "QUILLON.WFAPPLICATIONCOM"})
    EXPECT_EQ(second.Factory("GetActiveObject", progId), path) << progId;
}

TEST_F(AutomationTest, ClientThatLeavesTheBusGivesBackItsObjects) {
  Client client("leaver");
  client.Create();
  client.Create(quillon::kWebBrowserProgId);
  // One application object and one page object, both owned by this client.
  EXPECT_EQ(server->Automation().LiveObjectCount(), 2);
  // Disconnecting must make the server release everything the client held, which ends the server.
  client.Leave();
  EXPECT_TRUE(WaitUntil([&] { return quits == 1; }));
  EXPECT_EQ(server->Automation().LiveObjectCount(), 0);
}

TEST_F(AutomationTest, ReferencesTakenForAClientThatHasAlreadyLeftAreGivenBack) {
  // Its calls reach the server only after it left, as when a program ends right after asking.
  Client gone("gone");
  // The unique name is read before leaving, because it is not available from the connection
  // afterwards.
  const QString goneName = gone.Connection().baseService();
  gone.Leave();
  ASSERT_TRUE(WaitUntil(
      [&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(goneName).value(); }));

  // Called directly with the name of a client that has already left, as if its request had arrived
  // late; the reference must not keep the object.
  server->Automation().CreateObject(quillon::kApplicationProgId, goneName);
  EXPECT_TRUE(WaitUntil([&] { return quits == 1; })) << "an object made for it alone stayed";
  EXPECT_EQ(server->Automation().LiveObjectCount(), 0);

  // The ending server gave up its name: the next client meets a new one.
  server.reset();
  // A second server is started within the same test, while quits keeps its earlier count of one.
  SetUp();
  Client holder("holder");
  const QString path = holder.Create();
  // Taking a reference for the departed client must not hold the shared object after the holder
  // releases it, otherwise quits would stay at one.
  EXPECT_EQ(server->Automation().GetActiveObject(quillon::kApplicationProgId, goneName), path);
  holder.Release(path);
  EXPECT_TRUE(WaitUntil([&] { return quits == 2; })) << "its reference kept a shared object alive";
  EXPECT_EQ(server->Automation().LiveObjectCount(), 0);
}

TEST_F(AutomationTest, FailureIsKeptForTheCallingClientOnce) {
  Client first("first"), second("second");
  const QString path = first.Create();
  // The second client shares the object, so the test can check whose failure is kept.
  second.Active();
  debuglog::ScopedCapture log;
  // The project file does not exist: the reply holds an empty id and echoes back the given year.
  const auto reply = first.Call(path, "OpenProject", {"/nowhere/a.wfd", "", "2024-01-01-2024-12-31", "AB"});
  ASSERT_EQ(reply.size(), 2);
  EXPECT_EQ(reply[0].toString(), "");
  EXPECT_EQ(reply[1].toString(), "2024-01-01-2024-12-31");
  EXPECT_TRUE(log.Contains("Openproject start projectFileName:/nowhere/a.wfd"));
  EXPECT_TRUE(log.Contains("Openproject end Result:, year:2024-01-01-2024-12-31"));

  auto other = second.Call(path, "GetLastException");
  EXPECT_FALSE(other[0].toBool()) << "another client's failure is not this client's";
  auto kept = first.Call(path, "GetLastException");
  EXPECT_TRUE(kept[0].toBool());
  EXPECT_FALSE(kept[1].toString().isEmpty());
  // A kept message is handed out only once; the next call finds none.
  kept = first.Call(path, "GetLastException");
  EXPECT_FALSE(kept[0].toBool());
  EXPECT_EQ(kept[1].toString(), "");
}

TEST_F(AutomationTest, FailingEngineIsReportedThroughTheKeptMessage) {
  // Every engine creation now throws; the factory is put back at the end so later tests get the
  // registered engine.
  TBrumkorDllTalk::SetEngineFactoryForTesting(
      []() -> TBrumkorDllTalk::Engine { throw Exception("Class not registered"); });
  Client client("client");
  const QString path = client.Create();
  EXPECT_EQ(client.Call(path, "GetAssemblyVersion").value(0).toString(), "");
  const auto kept = client.Call(path, "GetLastException");
  EXPECT_TRUE(kept[0].toBool());
  EXPECT_EQ(kept[1].toString(), "Class not registered");
  EXPECT_FALSE(client.Call(path, "GetLastException")[0].toBool());
  TBrumkorDllTalk::SetEngineFactoryForTesting(&TBrumkorDllTalk::CreateRegisteredEngine);
}

TEST_F(AutomationTest, MethodsThatAnswerWithAnErrorKeepNoMessage) {
  Client client("client");
  const QString path = client.Create();
  try {
    client.Call(path, "GetExternalDocumentsSnapshot", {"x"});
    FAIL() << "expected an error reply";
  } catch (const automation::EAutomationError& e) {
    EXPECT_EQ(e.Name(), quillon::kErrorUnexpected);
  }
  EXPECT_FALSE(client.Call(path, "GetLastException")[0].toBool()) << "no message is kept for those";
}

TEST_F(AutomationTest, EventsReachEverySinkIncludingOneThatCallsBackAndShowsADialog) {
  Client first("first"), second("second");
  const QString path = first.Create();
  second.Active();
  QStringList calls;
  RecordingSink sink1("one", &calls), sink2("two", &calls);
  ASSERT_TRUE(sink1.Export(first.Connection(), "/sink"));
  ASSERT_TRUE(sink2.Export(second.Connection(), "/sink"));
  QString versionSeenInSink;
  // A sink that calls back into the server and then runs a modal dialog must not stop the other
  // sink from being reached.
  sink1.onEvent = [&] {
    // A nested call back into the server, then a modal dialog, before the sink answers.
    versionSeenInSink = first.Call(path, "GetServerVersion").value(0).toString() + "!";
    QDialog dialog;
    // Closes the dialog after 50 ms, so that exec returns.
    QTimer::singleShot(50, &dialog, &QDialog::accept);
    dialog.exec();
  };
  sink2.answer = true;
  first.Call(path, "Advise", {QVariant::fromValue(QDBusObjectPath("/sink"))});
  second.Call(path, "Advise", {QVariant::fromValue(QDBusObjectPath("/sink"))});

  // waitFor runs the event loop until the coroutine ends, which lets the nested call and the
  // dialog be served.
  const auto replies = QCoro::waitFor(
      ServerObject(path)->CallSinks({}, "OnIsApplicationRunning", QVariantList{"Ravelin", false}));
  EXPECT_EQ(calls, QStringList({"one:Ravelin:0", "two:Ravelin:0"}));
  ASSERT_EQ(replies.size(), 2);
  // Replies come back in the order of Advise: the first sink answered false, the second true.
  EXPECT_FALSE(replies[0].values.value(0).toBool());
  EXPECT_TRUE(replies[1].values.value(0).toBool());
  EXPECT_FALSE(versionSeenInSink.isEmpty());

  // A client that left is no longer called.
  sink1.Unexport();
  first.Leave();
  // The server drops a departed client's sink only after it notices the disconnect, so the test
  // waits for that.
  ASSERT_TRUE(WaitUntil([&] { return server->Automation().Objects().Sinks(path).size() == 1; }));
  calls.clear();
  QCoro::waitFor(ServerObject(path)->CallSinks({}, "OnIsApplicationRunning", QVariantList{"Tornby", true}));
  EXPECT_EQ(calls, QStringList({"two:Tornby:1"}));
}

TEST_F(AutomationTest, ClosingWhileClientsHoldObjectsAsksFirst) {
  Client client("client");
  client.Create();
  // The fixture's askYesNo answers no, so the server stays up while a client still holds an
  // object.
  server->RequestTerminate();
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(quits, 0);
  answerYes = true;
  server->RequestTerminate();
  EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace jov

namespace jov {
namespace {

TEST(TrayForm, StandaloneShowsTheWindowAndAutomationTheTrayIcon) {
  // Each mode builds its own server, with a quit counter local to that loop pass.
  for (const TStartMode mode : {TStartMode::Standalone, TStartMode::Automation}) {
    int quits = 0;
    TServerHooks hooks;
    hooks.engineVersion = [] { return QStringLiteral("1.2.0.0"); };
    hooks.quit = [&] { ++quits; };
    TQuillonServer server(mode, QDBusConnection::sessionBus(), hooks);
    server.Start();
    TMainForm* form = server.MainForm();
    ASSERT_NE(form, nullptr);
    const bool standalone = mode == TStartMode::Standalone;
    EXPECT_TRUE(form->windowTitle().startsWith("Workflow server "));
    EXPECT_EQ(form->isVisible(), standalone);
    EXPECT_EQ(form->TrayIcon()->isVisible(), !standalone);
    // The About action shows the window even in automation mode, where the form starts hidden.
    form->Aboutworkflowserver1Click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->VersionLabel()->text(), "1.2.0.0") << "the engine's version is shown";
    form->OkButtonClick();
    // "Ok" hides the window of a server the bus started, and ends one the user started.
    EXPECT_EQ(quits, standalone ? 1 : 0);
    if (!standalone) {
      EXPECT_FALSE(form->isVisible());
    }
  }
}

TEST(TrayForm, WrongEngineVersionEndsStartUpWithTheTextFound) {
  TServerHooks hooks;
  // The trailing space alone makes the version differ, and the message quotes the text exactly as
  // found.
  hooks.engineVersion = [] { return QStringLiteral("1.2.0.0 "); };
  TQuillonServer server(TStartMode::Automation, QDBusConnection::sessionBus(), hooks);
  try {
    server.Start();
    FAIL() << "expected the version check to fail";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Server: Brumkor.dll has wrong version number. Wants: 1.2.0.0. Finds: 1.2.0.0 ");
  }
  EXPECT_EQ(server.MainForm(), nullptr) << "no form and no client served";
  // A server that fails its version check never takes the bus name.
  EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(quillon::kBusName).value());
}

}  // namespace
}  // namespace jov
