#include "platform/shell/Shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>
#include <algorithm>
#include <cstring>

#include "platform/shell/ProcessIdentity.h"
#include "tests/support/FakeShell.h"
#include "tests/support/ProgramsOnPath.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

namespace jov {
namespace {

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// What a link of /proc names ("pipe:[12]" too); empty when it is gone.
QString LinkText(const QString& link) {
  char target[4096];
  const ssize_t size = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
  return size > 0 ? QString::fromLocal8Bit(target, size) : QString();
}

TEST(SystemShell, FailedStartsRaiseTheSystemText) {
  const QString folder = test::MakeTempFolder("start");
  const QString notProgram = test::WriteFile(folder + "/data.txt", "x");
  struct Case {
    QString program;
    QString folder;
    int error;
  } cases[] = {
      {folder + "/no-such-program", QString(), ENOENT},
      {"jov-no-such-program-in-path", QString(), ENOENT},
      {notProgram, QString(), EACCES},
      {"/bin/true", folder + "/missing-folder", ENOENT},
  };
  SystemShell shell;
  for (const Case& c : cases) {
    try {
      shell.StartProcess(c.program, {}, c.folder);
      ADD_FAILURE() << "started " << c.program.toStdString();
    } catch (const EOSError& e) {
      EXPECT_TRUE(e.Message().contains(SystemText(c.error))) << e.Message().toStdString();
    }
  }
}

TEST(SystemShell, StartsInTheGivenFolderWithArgumentsAsGiven) {
  const QString given = test::MakeTempFolder("cwd folder");
  const QString current = test::MakeTempFolder("current");
  ASSERT_TRUE(QDir::setCurrent(current));
  // An empty folder means the caller's current folder.
  for (const auto& [folder, expected] : {std::pair{given, given}, std::pair{QString(), current}}) {
    SystemShell shell;
    // The argument with blanks and a ";" reaches the program as one argument, unread by any shell.
    const qint64 pid = shell.StartProcess(
        "/bin/sh",
        {"-c", "pwd > out.txt; printf '%s' \"$1\" > arg.part; mv arg.part arg.txt", "sh", "a b; echo x"},
        folder);
    EXPECT_GT(pid, 0);
    // arg.txt appears whole, once both files are written.
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(expected + "/arg.txt") && timer.elapsed() < 30000) QThread::msleep(20);
    EXPECT_EQ(test::ReadFile(expected + "/out.txt").trimmed(), QFile::encodeName(expected));
    EXPECT_EQ(test::ReadFile(expected + "/arg.txt"), "a b; echo x");
  }
}

TEST(SystemShell, OptionsNeverReachTheOpener) {
  SystemShell shell;
  const IShell::OpenFailed none;
  EXPECT_FALSE(shell.Open({"--help"}, none));
  EXPECT_FALSE(shell.Open({""}, none));
  EXPECT_FALSE(shell.Open({"-new-window", QString(), {"x-scheme-handler/https"}, "text/html"}, none));
}

// xdg-open found no program that could run (it exits 4 with "x-terminal-emulator: not found" on its
// standard error) and the open was taken as done: the user was told nothing. The opener may also
// stay as long as the program it opened, which nobody waits for.
TEST(SystemShell, AnOpenerThatFailsIsReportedAndNoneIsWaitedFor) {
  const QString file = test::WriteFile(test::MakeTempFolder("open") + "/brev.txt", "x");
  struct Case {
    const char* name;
    QByteArray script;
    bool started;
    int status;  // reported; 0: nothing
  } cases[] = {
      {"no program for it", "echo 'x-terminal-emulator: not found' >&2; exit 4", true, 4},
      {"the program starts and stays", "exec /bin/sleep 20", true, 0},
      {"opened", "exit 0", true, 0},
      {"no opener", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ProgramsOnPath opener({{"xdg-open", c.script}});
    SystemShell shell;
    QList<int> reported;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(shell.Open({file}, [&reported](int status) { reported << status; }), c.started);
    EXPECT_LT(clock.elapsed(), 2000) << "the open waited on the opener";
    if (c.status != 0)
      EXPECT_TRUE(test::WaitUntil([&] { return !reported.isEmpty(); }, 20000));
    else
      test::WaitUntil([] { return false; }, c.started ? SystemShell::kOpenWatchMs + 500 : 100);
    EXPECT_EQ(reported, c.status != 0 ? QList<int>{c.status} : QList<int>{});
  }
}

// The watcher of an opener that stays (an editor) outlives the call: it held a copy of every
// descriptor of ours, so the server's project locks and bus connection outlived their closing.
TEST(SystemShell, AnOpenerThatStaysHoldsNothingOfTheCaller) {
  const QString folder = test::MakeTempFolder("held");
  const QString file = test::WriteFile(folder + "/brev.txt", "x");
  const QByteArray locked = QFile::encodeName(folder + "/project.wfd");
  const test::ProgramsOnPath opener({{"xdg-open", "exec /bin/sleep 20"}});
  int ours = ::open(locked.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(ours, 0);
  ASSERT_EQ(::flock(ours, LOCK_EX | LOCK_NB), 0);
  SystemShell shell;
  ASSERT_TRUE(shell.Open({file}, {}));
  ::close(ours);
  const int other = ::open(locked.constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_TRUE(test::WaitUntil([other] { return ::flock(other, LOCK_EX | LOCK_NB) == 0; }, 3000))
      << "the opener's watcher still holds the lock its caller let go";
  ::close(other);
}

// Closing the terminal that started the program ended every viewer it had opened: the watcher stayed
// in the caller's session and process group. Each opened program also had a second /dev/null open.
TEST(SystemShell, AnOpenedProgramLivesInASessionOfItsOwnWithOnlyTheStandardDescriptors) {
  const QString report = test::MakeTempFolder("alone") + "/pid.txt";
  // The opener becomes the opened program; what it holds is read from outside.
  const test::ProgramsOnPath opener(
      {{"xdg-open", "echo $$ > \"$1.part\"; /bin/mv \"$1.part\" \"$1\"; exec /bin/sleep 30"}});
  SystemShell shell;
  ASSERT_TRUE(shell.Open({report}, {}));
  ASSERT_TRUE(test::WaitUntil([&] { return QFileInfo::exists(report); }));
  const QString pid = QString::fromLatin1(test::ReadFile(report).trimmed());
  const QString proc = "/proc/" + pid;
  ASSERT_TRUE(test::WaitUntil([&] { return LinkText(proc + "/exe").endsWith("/sleep"); }));
  // After the name in parentheses: state, parent, process group, session.
  const QStringList stat =
      QString::fromLatin1(test::ReadFile(proc + "/stat")).section(')', 1).split(' ', Qt::SkipEmptyParts);
  ASSERT_GE(stat.size(), 4);
  EXPECT_NE(stat[2].toLongLong(), static_cast<long long>(::getpgrp())) << "in the caller's process group";
  EXPECT_NE(stat[3].toLongLong(), static_cast<long long>(::getsid(0))) << "in the caller's session";
  // Looked at until none is left: the program's own start (its locale files) opens and closes one
  // for a moment, while an inherited one stays.
  QStringList held;
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        held.clear();
        for (const QFileInfo& fd :
             QDir(proc + "/fd").entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
          if (fd.fileName().toInt() > 2) held << fd.fileName() + " " + LinkText(fd.filePath());
        return held.isEmpty();
      },
      2000))
      << "inherited beside the standard descriptors: " << held.join(", ").toStdString();
  ::kill(pid.toInt(), SIGTERM);
}

// The watcher of an opened program is a copy of the caller's process and runs its file for as long
// as that program runs: it is no copy of the program, which an update would wait for.
TEST(SystemShell, TheWatcherOfAnOpenedProgramIsNoCopyOfTheCaller) {
  const QString report = test::MakeTempFolder("watched") + "/pid.txt";
  const test::ProgramsOnPath opener(
      {{"xdg-open", "echo $$ $PPID > \"$1.part\"; /bin/mv \"$1.part\" \"$1\"; exec /bin/sleep 30"}});
  SystemShell shell;
  ASSERT_TRUE(shell.Open({report}, {}));
  ASSERT_TRUE(test::WaitUntil([&] { return QFileInfo::exists(report); }));
  const QList<QByteArray> pids = test::ReadFile(report).simplified().split(' ');
  ASSERT_EQ(pids.size(), 2);
  const qint64 watcher = pids[1].toLongLong();
  struct stat self {
  }, watcherFile{};
  ASSERT_EQ(::stat("/proc/self/exe", &self), 0);
  ASSERT_EQ(::stat(QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(watcher)).constData(), &watcherFile),
            0);
  ASSERT_EQ(watcherFile.st_ino, self.st_ino) << "the watcher runs the caller's file";
  const std::vector<ProcessIdentity> copies = ProcessesRunning(self.st_dev, self.st_ino);
  EXPECT_TRUE(
      std::none_of(copies.begin(), copies.end(), [&](const ProcessIdentity& p) { return p.Pid == watcher; }));
  ::kill(static_cast<pid_t>(pids[0].toLongLong()), SIGTERM);
}

TEST(ScopedShell, ReplacesAndRestores) {
  IShell* system = &Shell();
  test::FakeShell outer, inner;
  {
    ScopedShell a(outer);
    {
      ScopedShell b(inner);
      Shell().StartProcess("x", {}, {});
    }
    Shell().StartProcess("y", {}, {});
  }
  ASSERT_EQ(inner.starts.size(), 1u);
  EXPECT_EQ(inner.starts[0].program, "x");
  ASSERT_EQ(outer.starts.size(), 1u);
  EXPECT_EQ(outer.starts[0].program, "y");
  EXPECT_EQ(&Shell(), system);
}

}  // namespace
}  // namespace jov
