#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <memory>
#include <optional>

#include "platform/shell/ProcessIdentity.h"
#include "platform/shell/Shell.h"
#include "shared/framework/ProgramEnd.h"
#include "tests/support/FakeUpdateHost.h"
#include "tests/support/WaitUntil.h"
#include "tests/update/HandOverShell.h"
#include "tests/update/ReadmePublisher.h"
#include "tests/update_gui/PackServerFixture.h"
#include "update/check/UpdateCheck.h"
#include "update/check/UpdateOffer.h"
#include "update/common/UpdateFolders.h"
#include "update/download/HttpDownload.h"
#include "update/forms/UpdateForm.h"
#include "update/forms/WidgetUpdateUi.h"
#include "update/install/ServicePackFiles.h"
#include "update/install/UpdateRunFiles.h"

namespace jov {
namespace {

using test::InformationFile;
using test::PackFor;

quint32 Crc(const QByteArray& bytes) {
  return static_cast<quint32>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                                    static_cast<uInt>(bytes.size())));
}

// Acts on the update form once it is the modal window (it fetches its offer before it shows). The
// poll ends when it has acted or when the returned guard goes.
std::unique_ptr<QTimer> WhenUpdateFormShown(std::function<void(TUpdateForm&)> act) {
  auto owned = std::make_unique<QTimer>();
  QTimer* poll = owned.get();
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
    if (auto* form = qobject_cast<TUpdateForm*>(QApplication::activeModalWidget())) {
      poll->stop();
      act(*form);
    }
  });
  poll->start();
  return owned;
}

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

class UpdateEndToEndTest : public test::PackServerTest {
 protected:
  void TearDown() override {
    unsetenv("JOV_UPDATER_WAIT_SECONDS");
    PackServerTest::TearDown();
  }

  // Processes start for real and the updater is the build's stand-in, which waits for the program
  // at most waitSeconds (when given).
  void UseTheBuildsUpdater(int waitSeconds = 0) {
    if (waitSeconds > 0) setenv("JOV_UPDATER_WAIT_SECONDS", QByteArray::number(waitSeconds).constData(), 1);
    TJOVSettings::GetInstance().WriteString("Update", "Updater",
                                            qEnvironmentVariable("JOV_BIN_DIR") + "/JovUpdate");
    realStarts_.emplace(system_);
  }

  struct HandedOver {
    QString folder;
    qint64 updater = 0;
  };
  // Hands a new libjov.so over to the updater in a new unpack folder, as the progress form does,
  // for the updater to wait for the process given.
  HandedOver HandOver(qint64 pid) {
    const auto& settings = TJovUpdateSettings::GetInstance();
    const QString folder = CreateUnpackFolder();
    test::WriteFile(folder + "libjov.so", "new library");
    WriteUpdateCommands(folder + kUpdateCommandsFile, {"libjov.so"}, {});
    WriteUpdaterWait(folder + kUpdaterWaitFile, *IdentifyProcess(pid));
    const qint64 updater = Shell().StartProcess(UpdaterProgram(),
                                                {settings.Title, settings.ExeFolder + settings.ExeName,
                                                 folder + kUpdateCommandsFile, settings.UpdaterParameter},
                                                settings.ExeFolder);
    return {folder, updater};
  }

 private:
  SystemShell system_;
  std::optional<ScopedShell> realStarts_;
};

// A window whose user does not let it close (a project that could not be saved).
class KeptWindow : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TEST_F(UpdateEndToEndTest, PacksSignedAsTheReadmeSaysReachTheProgramFolderThroughTheUpdater) {
  const QByteArray library = "new library";
  test::WriteFile(program + "libjov.so", "old library");
  test::WriteFile(program + "Ploverk", "#!/bin/sh\necho restarted > \"$(dirname \"$0\")/restarted\"\n");
  QFile::setPermissions(program + "Ploverk", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  test::ReadmePublisher readme;
  TJOVSettings::GetInstance().WriteString("Update", "PublicKey", readme.PublicKeyBase64());
  const QByteArray zip =
      test::MakeZip(test::MakeTempFolder("zip") + "/sp1.zip", {{"lib/libjov.so", library}});
  files["/Update/Workflow/sp1.zip"] = test::Ok(zip);
  files["/Update/Workflow/sp2.upd"] = test::Ok("a patch");
  const auto signedPack = [&](int id, const QByteArray& name, const QByteArray& bytes) {
    return PackFor(id, "libjov.so", Crc(library), readme.SignPack(name, bytes))
        .replace("http://elsewhere.example/other/sp" + QByteArray::number(id) + ".zip",
                 "http://elsewhere.example/" + name);
  };
  info = InformationFile({}, signedPack(1, "sp1.zip", zip) + signedPack(2, "sp2.upd", "a patch"));
  signatureResponse = test::Ok(readme.SignInformationFile(info, "wf1_4.xml"));
  TJOVSettings::GetInstance().WriteString("Update", "Updater",
                                          qEnvironmentVariable("JOV_BIN_DIR") + "/JovUpdate");
  test::HandOverShell system;
  ScopedShell realStarts(system);
  ui.runForm = [] { return WidgetUpdateUi().RunUpdateForm(); };

  const auto poll = WhenUpdateFormShown([](TUpdateForm& form) {
    ASSERT_EQ(form.RecommendedList->count(), 2);
    form.RecommendedList->item(0)->setCheckState(Qt::Checked);
    form.RecommendedList->item(1)->setCheckState(Qt::Checked);
    form.DownloadButton->click();
    if (form.isVisible()) form.reject();
  });
  test::FakeUpdateHost server14;
  server14.version = QStringLiteral("1.4");
  EXPECT_TRUE(CheckForWorkflowUpdate(server14, /*preserveSettings=*/false, /*manual=*/true));
  EXPECT_EQ(ui.programEnds, 1);
  EXPECT_EQ(messages->Numbers(), QStringList{"2410"});
  EXPECT_GT(GetAcceptedSerial("wf1_4.xml"), 0) << "the serial the README stamps in is kept";
  EXPECT_EQ(test::ReadFile(UpdateBackupFolder() + "libjov.so"), "old library");

  const QString log = UnpackFolder(1) + "UpdLog";
  ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(log).contains("started"); }, 30000))
      << test::ReadFile(log).toStdString();
  ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(program + "restarted"); }, 30000));
  EXPECT_EQ(test::ReadFile(program + "libjov.so"), library);
  EXPECT_EQ(test::ReadFile(log), "title Tessdal Ostrand\nparameter \"\"\nreplaced libjov.so\npatch " +
                                     (GetTempFilePath() + "sp2.upd").toUtf8() + "\nstarted " +
                                     (program + "Ploverk").toUtf8() + "\n");

  UpdateOffer second;
  ASSERT_TRUE(second.Load(/*ask=*/false));
  EXPECT_TRUE(second.critical.empty());
  EXPECT_TRUE(second.recommended.empty()) << "nothing left to install";
}

TEST_F(UpdateEndToEndTest, AHostileOrBrokenHostIsRefusedWithinTheDeadlineAndNothingIsWritten) {
  TJOVSettings::GetInstance().WriteInteger("Update", "InfoFileTimeout", 3);
  UseTheBuildsUpdater();
  test::WriteFile(program + "Ploverk", "installed");
  ui.runForm = [] { return WidgetUpdateUi().RunUpdateForm(); };
  const UpdateDownload zip = PublishZip("sp1.zip", {{"libjov.so", "new"}});
  const QByteArray offer = InformationFile(
      {}, PackFor(1, "libjov.so", 1,
                  " sha256=\"" + zip.Sha256.toUtf8() + "\" signature=\"" + zip.Signature.toUtf8() + "\"")
              .replace("http://elsewhere.example/other/sp1.zip", "http://elsewhere.example/sp1.zip"));
  QByteArray injected = offer;
  injected.replace("sp1.zip\"", "sp1.zip&#13;&#10;[replace]&#13;&#10;Ploverk\"");
  const struct {
    const char* name;
    std::optional<test::HttpResponse> infoAnswer;  // the signed offer when not set
    std::optional<test::HttpResponse> signature;   // the publisher's signature when not set
    QByteArray body;
    const char* message;  // of the Update command; the automatic check shows only 2411
  } cases[] = {
      {"endless information file", test::Endless(test::kXmlDeclaration + "<servicepacks>"), {}, {}, "2411"},
      {"dripping information file", test::Dripping(offer, 200), {}, {}, "2411"},
      {"unsigned information file", std::nullopt, test::Status(404), offer, "2414"},
      {"location that injects lines", std::nullopt, std::nullopt, injected, "2414"},
  };
  for (const auto& c : cases) {
    for (const bool manual : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (manual ? " manual" : " automatic"));
      infoResponse = c.infoAnswer;
      info = c.body;
      signatureResponse = c.signature;
      messages->shown.clear();
      TJOVSettings::GetInstance().WriteInteger("Update", "Last check", 0);
      bool shown = false;
      const auto poll = WhenUpdateFormShown([&](TUpdateForm& form) {
        shown = true;
        form.reject();
      });
      test::FakeUpdateHost server14;
      server14.version = QStringLiteral("1.4");
      QElapsedTimer timer;
      timer.start();
      EXPECT_FALSE(CheckForWorkflowUpdate(server14, /*preserveSettings=*/false, manual));
      // Three seconds for the information file and its signature, with room for a busy machine.
      EXPECT_LT(timer.elapsed(), 12000);
      EXPECT_FALSE(shown);
      const QString told = manual || QString(c.message) == "2411" ? c.message : "";
      EXPECT_EQ(messages->Numbers(), told.isEmpty() ? QStringList{} : QStringList{told});
      EXPECT_EQ(ui.programEnds, 0);
      EXPECT_EQ(Requests("/Update/Workflow/sp1.zip"), 0);
      EXPECT_EQ(QDir(program).entryList(QDir::Files), QStringList{"Ploverk"});
      EXPECT_EQ(test::ReadFile(program + "Ploverk"), "installed");
      EXPECT_TRUE(
          QDir(GetTempFilePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
          << "the information file's folder is gone";
    }
  }
}

TEST_F(UpdateEndToEndTest, AnUnreachableHostIsToldOnceWithoutAnEmptyOffer) {
  TJOVSettings::GetInstance().WriteString("Update", "Host", "127.0.0.1:1");
  ui.runForm = [] { return WidgetUpdateUi().RunUpdateForm(); };
  bool shown = false;
  const auto poll = WhenUpdateFormShown([&](TUpdateForm& form) {
    shown = true;
    form.reject();
  });
  test::FakeUpdateHost server14;
  server14.version = QStringLiteral("1.4");
  EXPECT_FALSE(CheckForWorkflowUpdate(server14, /*preserveSettings=*/false, /*manual=*/true));
  EXPECT_EQ(messages->Numbers(), QStringList{"2411"});
  EXPECT_FALSE(shown) << "no offer saying there are no updates just now";
}

// The updater replaces nothing under a program that still runs and starts no second one beside it:
// it waits for the program's end, and gives up with a word in its log when the user kept it open.
TEST_F(UpdateEndToEndTest, TheUpdaterWaitsForTheProgramThatHandedOverToEnd) {
  UseTheBuildsUpdater(3);
  const auto handOver = [&](qint64 pid) {
    test::WriteFile(program + "libjov.so", "old library");
    return HandOver(pid).folder + kUpdaterLogFile;
  };

  // The program is a file of its own (a copy of sleep), never this test: an updater that started it
  // too early would start a second test run.
  ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), program + "Ploverk"));
  {
    SCOPED_TRACE("the user refused to close");
    QProcess running;
    running.start(program + "Ploverk", {"60"});
    ASSERT_TRUE(running.waitForStarted());
    const QString log = handOver(running.processId());
    // The program's side of it: a window is kept, the user is told the update waits.
    KeptWindow kept;
    kept.show();
    WidgetUpdateUi().EndProgramForUpdater();
    EXPECT_EQ(messages->Numbers(), QStringList{"2415"});
    EXPECT_TRUE(kept.isVisible());
    ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(log).contains("gave up"); }, 20000))
        << test::ReadFile(log).toStdString();
    EXPECT_TRUE(test::ReadFile(log).contains("waiting for " + (program + "Ploverk").toUtf8()))
        << test::ReadFile(log).toStdString();
    EXPECT_FALSE(test::ReadFile(log).contains("started")) << "no second program beside the first";
    EXPECT_EQ(test::ReadFile(program + "libjov.so"), "old library");
    running.kill();
    running.waitForFinished();
  }
  {
    SCOPED_TRACE("the program ends a little later");
    QProcess running;
    running.start(program + "Ploverk", {"1.5"});
    ASSERT_TRUE(running.waitForStarted());
    const QString log = handOver(running.processId());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(test::ReadFile(program + "libjov.so"), "old library") << "replaced while the program ran";
    ASSERT_TRUE(running.waitForFinished(10000));
    ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(log).contains("started"); }, 20000))
        << test::ReadFile(log).toStdString();
    EXPECT_EQ(test::ReadFile(program + "libjov.so"), "new library");
    const QByteArray lines = test::ReadFile(log);
    EXPECT_LT(lines.indexOf("waiting for"), lines.indexOf("replaced libjov.so")) << lines.toStdString();
  }
}

// The updater knows the program that handed over by its process, not by the path of its file: a
// rename over that file or a start through another name changes nothing, the program's watcher of a
// viewer it opened (a copy of the program's process) is not waited for, a later process given the
// same id is not taken for it, and a second updater for the same program changes nothing. It waits
// for every other copy of the program as well, and for those alone when the program named none.
TEST_F(UpdateEndToEndTest, TheUpdaterWaitsForTheProcessThatHandedOverWhateverItsFileBecomes) {
  // Long enough that no case ends by giving up.
  UseTheBuildsUpdater(120);
  const auto& settings = TJovUpdateSettings::GetInstance();
  const QString sleep = QStandardPaths::findExecutable("sleep");
  // The program's copy of sleep; the test never runs itself as the program.
  const QString ploverk = program + "Ploverk";
  // The wait file as the program writes it, or as something else left it.
  enum class Wait { Named, Missing, Empty, NoProcess, Folder };
  const auto startUpdater = [&](Wait wait, const ProcessIdentity& handing) {
    const QString folder = CreateUnpackFolder();
    test::WriteFile(folder + "libjov.so", "new library");
    WriteUpdateCommands(folder + kUpdateCommandsFile, {"libjov.so"}, {});
    const QString waitFile = folder + kUpdaterWaitFile;
    switch (wait) {
      case Wait::Named:
        WriteUpdaterWait(waitFile, handing);
        break;
      case Wait::Missing:
        break;
      case Wait::Empty:
        test::WriteFile(waitFile, "");
        break;
      case Wait::NoProcess:
        test::WriteFile(waitFile, "the program\n");
        break;
      case Wait::Folder:
        QDir().mkpath(waitFile);
        break;
    }
    Shell().StartProcess(UpdaterProgram(), {settings.Title, ploverk, folder + kUpdateCommandsFile, ""},
                         settings.ExeFolder);
    return folder + kUpdaterLogFile;
  };
  const auto stillOldAfterAWhile = [&] {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return test::ReadFile(program + "libjov.so") == "old library";
  };
  enum class Twist { None, RenamedOver, HardLink, Watcher, ReusedId, SecondUpdater, SecondCopy };
  const struct {
    const char* name;
    Twist twist;
    Wait wait;
  } cases[] = {
      {"its file renamed over", Twist::RenamedOver, Wait::Named},      // as an installer does
      {"started through a hard link", Twist::HardLink, Wait::Named},   // another name for its file
      {"a viewer it opened stays open", Twist::Watcher, Wait::Named},  // its watcher runs its file
      {"a later process with its id", Twist::ReusedId, Wait::Named},   // not the one that handed over
      {"a second updater", Twist::SecondUpdater, Wait::Named},         // for the same program folder
      {"a second copy of the program", Twist::SecondCopy, Wait::Named},
      {"a second copy, no process named", Twist::SecondCopy, Wait::Missing},
      // Without a process it can name, it waits for the program's file.
      {"no process named", Twist::RenamedOver, Wait::Missing},
      {"an empty wait file", Twist::None, Wait::Empty},
      {"a wait file without a process", Twist::None, Wait::NoProcess},
      {"a folder in the wait file's place", Twist::None, Wait::Folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(ploverk);
    QFile::remove(program + "Linked");
    QFile::remove(program + kOpenerWatcherName);
    ASSERT_TRUE(QFile::copy(sleep, ploverk));
    const auto linkAs = [&](const QString& name) {
      ASSERT_EQ(::link(QFile::encodeName(ploverk).constData(), QFile::encodeName(program + name).constData()),
                0);
    };
    if (c.twist == Twist::HardLink) linkAs("Linked");
    test::WriteFile(program + "libjov.so", "old library");
    QProcess running;
    // The process with the id of the one that handed over runs another program.
    running.start(c.twist == Twist::HardLink   ? program + "Linked"
                  : c.twist == Twist::ReusedId ? sleep
                                               : ploverk,
                  {"60"});
    ASSERT_TRUE(running.waitForStarted());
    QProcess other;
    if (c.twist == Twist::Watcher) {
      // The program's own copy that waits for the viewer it started, by its name.
      linkAs(kOpenerWatcherName);
      other.start(program + kOpenerWatcherName, {"60"});
      ASSERT_TRUE(other.waitForStarted());
    } else if (c.twist == Twist::SecondCopy) {
      other.start(ploverk, {"60"});
      ASSERT_TRUE(other.waitForStarted());
    }
    std::optional<ProcessIdentity> handing = IdentifyProcess(running.processId());
    ASSERT_TRUE(handing);
    if (c.twist == Twist::ReusedId) {
      // The id is taken again by the process that runs now: the one that handed over has ended.
      ++handing->StartTicks;
      const QString log = startUpdater(c.wait, *handing);
      ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(log).contains("started"); }, 20000))
          << test::ReadFile(log).toStdString();
      EXPECT_EQ(test::ReadFile(program + "libjov.so"), "new library");
      EXPECT_EQ(running.state(), QProcess::Running);
      running.kill();
      running.waitForFinished();
      continue;
    }
    const QString log = startUpdater(c.wait, *handing);
    ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(log).contains("waiting for"); }, 20000))
        << test::ReadFile(log).toStdString();
    QString secondLog;
    if (c.twist == Twist::SecondUpdater) {
      secondLog = startUpdater(Wait::Named, *handing);
      ASSERT_TRUE(
          test::WaitUntil([&] { return test::ReadFile(secondLog).contains("another updater"); }, 20000))
          << test::ReadFile(secondLog).toStdString();
    }
    if (c.twist == Twist::RenamedOver) {
      // As an installer replaces the program file: a new file renamed over the running one.
      test::WriteFile(program + "Ploverk.new", "#!/bin/sh\n");
      ASSERT_TRUE(QFile::setPermissions(program + "Ploverk.new", QFile::ReadOwner | QFile::ExeOwner));
      ASSERT_EQ(::rename(QFile::encodeName(program + "Ploverk.new").constData(),
                         QFile::encodeName(ploverk).constData()),
                0);
    }
    EXPECT_TRUE(stillOldAfterAWhile()) << "replaced while the program ran";
    const qint64 first = running.processId();
    running.kill();
    running.waitForFinished();
    if (c.twist == Twist::SecondCopy) {
      EXPECT_TRUE(stillOldAfterAWhile()) << "replaced while a second copy ran";
      EXPECT_FALSE(test::ReadFile(log).contains("started")) << "a third copy beside the second";
      const QByteArray lines = test::ReadFile(log);
      for (const qint64 pid : {first, other.processId()})
        EXPECT_TRUE(lines.contains("(process " + QByteArray::number(pid) + ")")) << lines.toStdString();
      other.kill();
      other.waitForFinished();
    }
    ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(log).contains("started"); }, 20000))
        << test::ReadFile(log).toStdString();
    EXPECT_EQ(test::ReadFile(program + "libjov.so"), "new library");
    if (c.twist == Twist::SecondUpdater) {
      EXPECT_FALSE(test::ReadFile(secondLog).contains("replaced libjov.so"))
          << test::ReadFile(secondLog).toStdString();
      EXPECT_FALSE(test::ReadFile(secondLog).contains("started")) << test::ReadFile(secondLog).toStdString();
    }
    if (c.twist == Twist::Watcher) {
      EXPECT_EQ(other.state(), QProcess::Running) << "the update waited for the viewer";
      EXPECT_FALSE(test::ReadFile(log).contains("(process " + QByteArray::number(other.processId()) + ")"));
    }
    other.kill();
    other.waitForFinished();
  }
}

// The session ends during an update, as the program's answer to a termination signal ends it: no
// updater will install what the run made, so its backup copies, unpack folder and patch go too.
TEST_F(UpdateEndToEndTest, AnUpdateTheProgramsEndStopsLeavesNothingOfItsRunBehind) {
  test::WriteFile(program + "libjov.so", "old library");
  const QByteArray zip =
      test::MakeZip(test::MakeTempFolder("zip") + "/sp1.zip", {{"libjov.so", "new library"}});
  const UpdateDownload pack = Publish("sp1.zip", zip);
  const UpdateDownload patch = Publish("sp2.upd", "a patch");
  const auto offered = [](int id, const UpdateDownload& d) {
    return PackFor(id, "libjov.so", 1,
                   " sha256=\"" + d.Sha256.toUtf8() + "\" signature=\"" + d.Signature.toUtf8() + "\"")
        .replace("http://elsewhere.example/other/sp" + QByteArray::number(id) + ".zip",
                 "http://elsewhere.example/" + d.LocalName.toUtf8());
  };
  info = InformationFile({}, offered(1, pack) + offered(2, patch));
  ui.runForm = [] { return WidgetUpdateUi().RunUpdateForm(); };
  const auto endProgram = [] {
    TJovHttp::CancelAll();
    ProgramEnd::EndNow();
  };
  const struct {
    const char* name;
    test::HttpResponse zip;
    bool atTheBox;  // else while the zip is downloaded
  } cases[] = {
      {"the zip is being downloaded", test::Dripping(zip, 100), false},
      {"the packs are in and the box before the updater is up", test::Ok(zip), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files["/Update/Workflow/sp1.zip"] = c.zip;
    server.requests.clear();
    messages->shown.clear();
    QTimer downloading;
    QObject::connect(&downloading, &QTimer::timeout, [&] {
      if (!qobject_cast<TUpdateProgressForm*>(QApplication::activeModalWidget()) ||
          Requests("/Update/Workflow/sp1.zip") == 0)
        return;
      downloading.stop();
      endProgram();
    });
    if (c.atTheBox)
      messages->whileShown = [&] {
        if (messages->shown.last().startsWith("2410 ")) endProgram();
      };
    else
      downloading.start(20);
    const auto poll = WhenUpdateFormShown([](TUpdateForm& form) {
      ASSERT_EQ(form.RecommendedList->count(), 2);
      form.RecommendedList->item(0)->setCheckState(Qt::Checked);
      form.RecommendedList->item(1)->setCheckState(Qt::Checked);
      form.DownloadButton->click();
    });
    bool handedOver = true;
    test::FakeUpdateHost server14;
    server14.version = QStringLiteral("1.4");
    QTimer::singleShot(0, [&] {
      handedOver = CheckForWorkflowUpdate(server14, /*preserveSettings=*/false, /*manual=*/true);
    });
    EXPECT_EQ(test::RunApplication(60000), std::optional<int>(0));
    messages->whileShown = nullptr;
    EXPECT_FALSE(handedOver);
    EXPECT_TRUE(shell.starts.empty());
    EXPECT_EQ(test::ReadFile(program + "libjov.so"), "old library");
    EXPECT_EQ(Entries(UpdateBackupFolder()), QStringList{}) << "a backup copy or unpack folder stays";
    EXPECT_EQ(Entries(GetTempFilePath()), QStringList{"UpdBackup"}) << "a download stays";
  }
}

// What a killed run left, and what an updater left once it has ended, goes at the next start; what
// an updater that runs was given stays, and so does everything while a run is under way.
TEST_F(UpdateEndToEndTest, TheNextStartRemovesWhatNoUpdateWillUse) {
  UseTheBuildsUpdater(120);
  test::WriteFile(program + "Ploverk", "#!/bin/sh\n");
  QFile::setPermissions(program + "Ploverk", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  test::WriteFile(program + "libjov.so", "old library");
  const QString backup = UpdateBackupFolder();
  const QStringList names{"libjov.so"};
  ASSERT_TRUE(BackupFiles(&names));
  test::WriteFile(backup + "lang/Ploverk.SVE", "texts");
  // A run killed at the box before the updater, with links out of the folder in it and beside it.
  const QString killed = CreateUnpackFolder();
  test::WriteFile(killed + "libjov.so", "killed run's library");
  WriteUpdateCommands(killed + kUpdateCommandsFile, {"libjov.so"}, {});
  const QString outside = test::MakeTempFolder("outside");
  test::WriteFile(outside + "/victim", "untouched");
  for (const QString& link : {killed + "outside", backup + "upd9"})
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(link).constData()), 0);
  // An updater that waits for its program to end.
  QProcess running;
  running.start(QStandardPaths::findExecutable("sleep"), {"60"});
  ASSERT_TRUE(running.waitForStarted());
  const HandedOver handedOver = HandOver(running.processId());
  const QString used = handedOver.folder;
  const QString log = used + kUpdaterLogFile;
  ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(log).contains("waiting for"); }, 20000))
      << test::ReadFile(log).toStdString();

  {
    SCOPED_TRACE("a run is under way");
    UpdateRunFiles run;
    const QString ours = run.NewUnpackFolder();
    UpdateRunFiles::SweepLeftovers();
    EXPECT_TRUE(QFile::exists(killed + kUpdateCommandsFile));
    EXPECT_TRUE(QFile::exists(ours));
  }
  {
    SCOPED_TRACE("an updater waits");
    UpdateRunFiles::SweepLeftovers();
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_EQ(Entries(used), QStringList({"libjov.so", "UpdCmds", "UpdLog", "UpdWait"}));
    EXPECT_EQ(test::ReadFile(backup + "libjov.so"), "old library") << "the updater's backup";
    EXPECT_EQ(test::ReadFile(backup + "lang/Ploverk.SVE"), "texts");
    EXPECT_TRUE(QFileInfo(backup + "upd9").isSymLink());
    EXPECT_EQ(test::ReadFile(outside + "/victim"), "untouched");
  }
  running.kill();
  running.waitForFinished();
  ASSERT_TRUE(test::WaitUntil([&] { return !IdentifyProcess(handedOver.updater); }, 20000))
      << test::ReadFile(log).toStdString();
  EXPECT_EQ(test::ReadFile(program + "libjov.so"), "new library") << test::ReadFile(log).toStdString();
  {
    SCOPED_TRACE("the updater has ended");
    UpdateRunFiles::SweepLeftovers();
    EXPECT_EQ(Entries(backup), QStringList{"upd9"}) << "a link is never removed through";
    EXPECT_EQ(test::ReadFile(outside + "/victim"), "untouched");
  }
}

}  // namespace
}  // namespace jov
