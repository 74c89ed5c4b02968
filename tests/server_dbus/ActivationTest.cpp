/*
 * Tests the server's bus activation: registration by its own switch writes a service file and
 * class keys, and the first CreateObject starts the server. Clients share the object through
 * GetActiveObject, and the server exits after the last Release or once its last client leaves the
 * bus. A starting server also sweeps temp and data folders for what ended processes left, without
 * waiting for that sweep before answering. Tests rely on the server being gone first, so each
 * waits for that. The unregistration test registers again at its end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

#include "platform/automation/Bus.h"
#include "platform/registry/Registry.h"
#include "server/contract/QuillonContract.h"
#include "shared/documents/DocumentFiles.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/framework/TempFiles.h"
#include "tests/support/ServerActivation.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using automation::CallMethod;
using test::RunProgram;

// True while some connection owns the server's bus name.
bool ServerRunning() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(quillon::kBusName).value();
}

// Polls every 20 ms until done holds or ms (30 s by default) have passed. A condition that already
// holds returns true at once; a timeout returns false.
bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QThread::msleep(20);
  }
  return true;
}

// Empty both when the key is missing and when its default value is empty, so one check covers
// removal.
QString ClassKeyDefault(const QString& key) {
  TRegistry reg(HKey::ClassesRoot, TRegistry::ReadOnly);
  if (!reg.OpenKeyReadOnly('\\' + key)) return {};
  return reg.ReadString(QString());
}

// The server as the bus starts it: registered by its own switch, started by a client's first
// request, shared by every client, ended by the last release.
class ActivationTest : public ::testing::Test {
 protected:
  // Registration happens once for the whole suite, and every test depends on it.
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::RegisterServerForActivation(JOV_REGSVR, JOV_BRUMKOR_LIBRARY, JOV_QUILLON));
  }

  // Named private connections make each client a separate peer, so their references are counted
  // apart. Each test disconnects them by name.
  QDBusConnection Connect(const QString& name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
  }
  // An empty or failed reply gives an empty path, which the tests treat as failure.
  QString Create(const QDBusConnection& c) {
    const auto r = CallMethod(c, quillon::kBusName, quillon::kFactoryPath, quillon::kFactoryInterface,
                              "CreateObject", {quillon::kApplicationProgId});
    return qvariant_cast<QDBusObjectPath>(r.value(0)).path();
  }
  QString Active(const QDBusConnection& c) {
    const auto r = CallMethod(c, quillon::kBusName, quillon::kFactoryPath, quillon::kFactoryInterface,
                              "GetActiveObject", {quillon::kApplicationProgId});
    return qvariant_cast<QDBusObjectPath>(r.value(0)).path();
  }
  void Release(const QDBusConnection& c, const QString& path) {
    CallMethod(c, quillon::kBusName, quillon::kFactoryPath, quillon::kFactoryInterface, "Release",
               {QVariant::fromValue(QDBusObjectPath(path))});
  }
  QString CallText(const QDBusConnection& c, const QString& path, const QString& method) {
    return CallMethod(c, quillon::kBusName, path, quillon::kApplicationInterface, method).value(0).toString();
  }
};

TEST_F(ActivationTest, RegistrationWritesTheServiceFileAndClassKeys) {
  const QString service = automation::ServiceFilePath(quillon::kBusName);
  ASSERT_TRUE(QFile::exists(service));
  QFile f(service);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  // The service file must name the bus and start the server with its -AUTOMATION switch.
  EXPECT_TRUE(text.contains("Name=se.tessdallexfors.Quillon"));
  EXPECT_TRUE(text.contains("-AUTOMATION"));
  EXPECT_EQ(ClassKeyDefault("CLSID\\" + quillon::kApplicationClsid), "WFApplicationCom Object");
  EXPECT_EQ(ClassKeyDefault("CLSID\\" + quillon::kApplicationClsid + "\\LocalServer32"), JOV_QUILLON);
  EXPECT_EQ(ClassKeyDefault("Quillon.WFWebBrowser\\Clsid"), quillon::kWebBrowserClsid);
  EXPECT_EQ(ClassKeyDefault("CLSID\\" + quillon::kWebBrowserClsid + "\\ProgID"), "Quillon.WFWebBrowser");
}

TEST_F(ActivationTest, FirstRequestStartsTheServerAndTheLastReleaseEndsIt) {
  ASSERT_FALSE(ServerRunning());
  QDBusConnection first = Connect("first"), second = Connect("second");
  const QString path = Create(first);
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(ServerRunning());
  EXPECT_EQ(Active(second), path) << "a second client attaches to the running object";
  EXPECT_EQ(CallText(first, path, "GetServerVersion"), "1.4");
  EXPECT_EQ(CallText(second, path, "GetAssemblyVersion"), "1.2.0.0");
  Release(first, path);
  // The first release leaves one client holding a reference, so the server keeps running.
  EXPECT_TRUE(ServerRunning());
  Release(second, path);
  EXPECT_TRUE(WaitFor([] { return !ServerRunning(); }));
  QDBusConnection::disconnectFromBus("first");
  QDBusConnection::disconnectFromBus("second");
}

TEST_F(ActivationTest, AClientAskingJustAfterTheLastReleaseKeepsItsObject) {
  ASSERT_TRUE(WaitFor([] { return !ServerRunning(); }));
  QDBusConnection first = Connect("first"), second = Connect("second");
  const QString path = Create(first);
  ASSERT_FALSE(path.isEmpty());
  // The owner's unique name reaches this server process directly, not a new one the bus would
  // start.
  const QString server = QDBusConnection::sessionBus().interface()->serviceOwner(quillon::kBusName).value();
  ASSERT_FALSE(server.isEmpty());
  Release(first, path);
  // Straight to the server that is about to end, as a client that looked it up just before.
  const auto created = CallMethod(second, server, quillon::kFactoryPath, quillon::kFactoryInterface,
                                  "CreateObject", {quillon::kApplicationProgId});
  const QString again = qvariant_cast<QDBusObjectPath>(created.value(0)).path();
  ASSERT_FALSE(again.isEmpty());
  // A second's wait gives an ending server time to exit, so a successful call shows it kept the
  // new object alive.
  QThread::msleep(1000);
  EXPECT_EQ(CallMethod(second, server, again, quillon::kApplicationInterface, "GetServerVersion")
                .value(0)
                .toString(),
            "1.4")
      << "the server still serves the object it handed out";
  CallMethod(second, server, quillon::kFactoryPath, quillon::kFactoryInterface, "Release",
             {QVariant::fromValue(QDBusObjectPath(again))});
  EXPECT_TRUE(WaitFor([] { return !ServerRunning(); }));
  QDBusConnection::disconnectFromBus("first");
  QDBusConnection::disconnectFromBus("second");
}

TEST_F(ActivationTest, ServerEndsWhenItsLastClientIsKilled) {
  ASSERT_TRUE(WaitFor([] { return !ServerRunning(); }));
  // A client in its own process creates an object and is killed without releasing it.
  QProcess client;
  // dbus-send asks the factory at "/" for an object and then exits without releasing it.
  client.start("dbus-send",
               {"--session", "--print-reply", "--dest=" + quillon::kBusName, "/",
                quillon::kFactoryInterface + ".CreateObject", "string:" + quillon::kApplicationProgId});
  ASSERT_TRUE(client.waitForFinished(30000));
  // dbus-send leaves the bus as soon as it has its answer: its reference goes with it.
  EXPECT_TRUE(client.readAllStandardOutput().contains("object path"));
  EXPECT_TRUE(WaitFor([] { return !ServerRunning(); }));
}

TEST_F(ActivationTest, AStartingServerRemovesWhatEndedProgramsLeft) {
  ASSERT_TRUE(WaitFor([] { return !ServerRunning(); }));
  const QString temp = GetTempFilePath();
  // The first free temp copy folder, which the ended process takes.
  const QString killedCopy = TExternalDocumentManager::MakeTempFileName(temp, "report.txt");
  // The child exits at once, so its process id belongs to no running process when the server
  // starts.
  const pid_t ended = ::fork();  // a process that has ended: its id names nothing that runs
  if (ended == 0) {
    test::WriteFile(CreateTempCopyFolder(temp) + "/report.txt", "a killed program's document");
    ::_exit(0);
  }
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  ASSERT_TRUE(QFile::exists(killedCopy));
  const QString dataFiles = test::MakeTempFolder("data-files") + "/";
  const QString paths = "\\Software\\Tessdal Lexfors\\Common settings\\Paths";
  {
    TRegistry user;
    ASSERT_TRUE(user.OpenKey(paths, true));
    user.WriteString("WorkflowDataFiles", dataFiles);
  }
  const QString view = "{0A1B2C3D-1111-2222-3333-444455556666}";
  const QString linked = test::WriteFile(test::MakeTempFolder("elsewhere") + "/linked.txt", "linked");
  // Named like an ended process's data, but a symbolic link: it must stay, and so must its target
  // outside temp.
  const QString link = temp + QString("~wf%1-zZ9yY8.tmp").arg(ended);
  ASSERT_TRUE(QFile::link(linked, link));
  // Leftovers named for the ended process: its data file, a save's staging stream, the two pages
  // named from the view id (with and without braces), and its copy folder's document.
  const QStringList gone = {
      test::WriteFile(temp + QString("~wf%1-aB3dE9.tmp").arg(ended), "a client's data"),
      test::WriteFile(temp + QString("jov-stage-%1-Qx7Lm2/1A2B3C4D.tmp").arg(ended),
                      "a killed save's stream"),
      test::WriteFile(dataFiles + view + "res.html", "a client's page"),
      test::WriteFile(dataFiles + view.mid(1, 36) + "printres.html", "a client's page"),
      killedCopy,
  };
  // A live process's file and copy folder, a name outside the server's patterns, and the user's
  // own files in the data folder.
  const QStringList kept = {
      test::WriteFile(temp + QString("~wf%1-aB3dE9.tmp").arg(::getpid()), "a live process's data"),
      test::WriteFile(temp + "notes.tmp", "not a name of ours"),
      test::WriteFile(dataFiles + "Figures.html", "the user's own"),
      test::WriteFile(dataFiles + "processsupport.xsl", "a style sheet"),
      test::WriteFile(CreateTempCopyFolder(temp) + "/report.txt", "a live process's document"),
      link,
      linked,
  };
  QDBusConnection c = Connect("starter");
  const QString path = Create(c);
  ASSERT_FALSE(path.isEmpty());
  // The temp folder is swept once the server serves calls.
  for (const QString& file : gone)
    EXPECT_TRUE(WaitFor([&] { return !QFile::exists(file); })) << file.toStdString();
  EXPECT_FALSE(QFileInfo::exists(temp + QString("jov-stage-%1-Qx7Lm2").arg(ended)));
  for (const QString& file : kept)
    EXPECT_TRUE(QFileInfo(file).isSymLink() || QFile::exists(file)) << file.toStdString();
  Release(c, path);
  EXPECT_TRUE(WaitFor([] { return !ServerRunning(); }));
  QDBusConnection::disconnectFromBus("starter");
  // Removes the data folder path so later tests see the registry as before.
  TRegistry().DeleteKey(paths);
  for (const QString& file : kept) QFile::remove(file);
}

// The start-up sweep runs beside the calls: a leftover that takes long to remove, a killed save's
// staging folder of many streams, is still there when the first call has its answer, and goes after.
TEST_F(ActivationTest, AStartingServerAnswersBeforeItsSweepHasRemovedWhatEndedProgramsLeft) {
  ASSERT_TRUE(WaitFor([] { return !ServerRunning(); }));
  const pid_t ended = ::fork();  // a process that has ended: its id names nothing that runs
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const QString staging = GetTempFilePath() + QString("jov-stage-%1-Sw33pX").arg(ended);
  ASSERT_TRUE(QDir().mkpath(staging));
  // 30,000 empty files make the staging folder slow to remove, so the sweep is still running when
  // the call returns.
  for (int i = 0; i < 30000; ++i) {
    const int fd = ::open(QFile::encodeName(staging + QString("/%1.tmp").arg(i)).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  QDBusConnection c = Connect("early");
  const QString path = Create(c);
  ASSERT_FALSE(path.isEmpty());
  const qsizetype left = QDir(staging).entryList(QDir::Files).size();
  // Some files remain when Create returns, so the call did not wait for the sweep; the folder must
  // still be gone within two minutes.
  EXPECT_GT(left, 0) << "the first call waited for the sweep";
  EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(staging); }, 120000));
  Release(c, path);
  EXPECT_TRUE(WaitFor([] { return !ServerRunning(); }));
  QDBusConnection::disconnectFromBus("early");
}

TEST_F(ActivationTest, UnregistrationRemovesWhatWasRegistered) {
  // Both switch spellings are run: unregistration must remove the service file and the class keys,
  // and registering again restores them for later runs.
  ASSERT_EQ(RunProgram(JOV_QUILLON, {"-unregserver"}), 0);
  EXPECT_FALSE(QFile::exists(automation::ServiceFilePath(quillon::kBusName)));
  EXPECT_TRUE(ClassKeyDefault("CLSID\\" + quillon::kApplicationClsid).isEmpty());
  EXPECT_TRUE(ClassKeyDefault("Quillon.WFApplicationCom").isEmpty());
  ASSERT_EQ(RunProgram(JOV_QUILLON, {"/REGSERVER"}), 0);
}

}  // namespace
}  // namespace jov
