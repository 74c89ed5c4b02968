#include "platform/shell/Shell.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstring>

#include "tests/support/FakeShell.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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
  EXPECT_FALSE(shell.Open("--help", QString()));
  EXPECT_FALSE(shell.Open("", QString()));
  EXPECT_FALSE(shell.OpenWith("firefox.desktop", "-new-window"));
  EXPECT_FALSE(shell.OpenWith("../evil.desktop", "https://example.com"));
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
