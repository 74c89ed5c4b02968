/*
 * Checks that the server starts sibling programs registered in the machine hive when a command
 * names them, holds those commands in the application object's queue until each program runs, and
 * then delivers each command once. SetUp starts the server, gets the automation object's path
 * through a desktop bus client, and registers two programs whose ExecPath runs the sibling binary
 * with its own record file. The tests read those record files to see the calls that were delivered
 * and the pids that advised. TearDown removes the registry keys, drops the server and waits for
 * every recorded pid to end, sending SIGTERM to any that linger.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <QCoroTask>

#include <QRegularExpression>

#include "platform/registry/Registry.h"
#include "server/com/ServerStartup.h"
#include "server/com/WFApplicationCom.h"
#include "tests/server_dbus/BusTestSupport.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using bustest::BusClient;
using bustest::WaitUntil;

// The stand-in sibling program registered in the machine hive as both office programs; the server
// starts them for commands that name them.
class SiblingProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = bustest::StartServer();
    path = desktop.Factory("CreateObject");
    // Set before the Register calls, which write the machine hive, and cleared again in TearDown
    // after the keys are deleted.
    setenv("JOV_REGISTRY_MACHINE_WRITABLE", "1", 1);
    Register("Ravelin", "TessdalRavelin");
    Register("Tornby", "TessdalTornby");
  }
  void TearDown() override {
    // Deleting the whole SOFTWARE key removes both registrations at once.
    TRegistry(HKey::LocalMachine).DeleteKey("\\SOFTWARE");
    unsetenv("JOV_REGISTRY_MACHINE_WRITABLE");
    // The siblings end when the server leaves the bus.
    server.reset();
    // Pids reads the record files, so this loop runs after the server is gone; kill with signal 0
    // fails once the pid no longer names a process.
    for (qint64 pid : Pids()) {
      if (!WaitUntil([&] { return kill(static_cast<pid_t>(pid), 0) != 0; })) {
        ADD_FAILURE() << "sibling " << pid << " did not end with the server";
        kill(static_cast<pid_t>(pid), SIGTERM);
      }
    }
  }

  void Register(const QString& word, const QString& application) {
    TRegistry machine(HKey::LocalMachine);
    // The DefaultApps entry for the word points, through its value named 0, at the program's own
    // key, which holds ExecPath and StartPath.
    ASSERT_TRUE(machine.OpenKey("\\SOFTWARE\\Tessdal Lexfors\\Pellora\\DefaultApps\\" + word, true));
    machine.WriteString("0", "SOFTWARE\\Tessdal Lexfors\\" + word);
    ASSERT_TRUE(machine.OpenKey("\\SOFTWARE\\Tessdal Lexfors\\" + word, true));
    // Each program logs to its own file, for example folder/Ravelin.log for TessdalRavelin; Record
    // and Pids read these files.
    records[application] = folder + "/" + word + ".log";
    machine.WriteString("ExecPath", QString("\"%1\" --application=%2 \"--record=%3\"")
                                        .arg(JOV_SIBLING, application, records[application]));
    machine.WriteString("StartPath", folder);
  }
  QString Record(const QString& application) const {
    return QString::fromUtf8(test::ReadFile(records.value(application)));
  }
  QList<qint64> Pids() const {
    QList<qint64> pids;
    // A record line such as :Advised(1234) yields the pid 1234 of a sibling that started.
    static const QRegularExpression advised(":Advised\\((\\d+)\\)");
    for (const QString& file : records) {
      auto it = advised.globalMatch(QString::fromUtf8(test::ReadFile(file)));
      while (it.hasNext()) pids << it.next().captured(1).toLongLong();
    }
    return pids;
  }
  TWFApplicationCom& App() {
    return *qobject_cast<TWFApplicationCom*>(server->Automation().Objects().Find(path));
  }

  std::unique_ptr<TQuillonServer> server;
  BusClient desktop{"desktop"};
  QString path;
  QString folder = test::MakeTempFolder("siblings");
  QMap<QString, QString> records;
};

TEST_F(SiblingProgramTest, CommandsWaitForTheStartedProgramAndReachItOnceItRuns) {
  QCoro::waitFor(App().ExecuteCommand("TessdalRavelin", "P1", "k1", "OpenYear", "x"));
  QCoro::waitFor(App().ExecuteCommand("TessdalTornby", "P1", "t1", "Declare", ""));
  // Both commands stay queued because neither sibling has started yet.
  EXPECT_EQ(App().CommandQueue().Count(), 2) << "neither program ran yet";

  const QString ravelinCommand = "TessdalRavelin:OnExecuteCommand(TessdalRavelin,P1,k1,OpenYear,x,0)";
  const QString tornbyCommand = "TessdalTornby:OnExecuteCommand(TessdalTornby,P1,t1,Declare,,0)";
  // Waits up to 20000 ms for both siblings to start and receive their queued commands; on failure
  // both records are printed.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Record("TessdalRavelin").contains(ravelinCommand) &&
               Record("TessdalTornby").contains(tornbyCommand);
      },
      20000))
      << Record("TessdalRavelin").toStdString() << Record("TessdalTornby").toStdString();
  EXPECT_EQ(App().CommandQueue().Count(), 0);
  EXPECT_EQ(Record("TessdalRavelin").count(ravelinCommand), 1) << "delivered once";
  // One Advised line per program shows that each program was started once.
  EXPECT_EQ(Pids().size(), 2);

  // A command for a running program goes straight to it.
  QCoro::waitFor(App().ExecuteCommand("tessdalravelin", "P1", "k2", "OpenYear", ""));
  EXPECT_EQ(App().CommandQueue().Count(), 0);
  EXPECT_TRUE(
      Record("TessdalRavelin").contains("TessdalRavelin:OnExecuteCommand(tessdalravelin,P1,k2,OpenYear,,0)"));
  EXPECT_EQ(Pids().size(), 2) << "no second copy was started";
}

}  // namespace
}  // namespace jov
