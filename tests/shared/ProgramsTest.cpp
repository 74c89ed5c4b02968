/*
 * Tests how programs are started, how command lines are split, how addresses and files are opened
 * with the desktop's programs, and how sibling programs are found through machine registry values.
 * Most tests run against a FakeShell installed with ScopedShell, which records starts and opens
 * and can be set to fail. A hook records framework messages while ScopedRecordingMessages records
 * message boxes, so a test can tell which path told the user. One test uses real scripts on PATH
 * with a slow fake xdg-mime to show that the program look-up runs after the call returns.
 */
#include "shared/framework/Programs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>

#include "platform/debuglog/DebugLog.h"
#include "platform/registry/Registry.h"
#include "shared/framework/FrameworkMessages.h"
#include "tests/support/FakeShell.h"
#include "tests/support/ProgramsOnPath.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

namespace jov {
namespace {

using test::FakeShell;
using test::Start;

class ProgramsTest : public ::testing::Test {
 protected:
  // shell_ is declared before scoped_, so the shell exists while it is installed and outlives the
  // scope on teardown.
  FakeShell shell_;
  ScopedShell scoped_{shell_};
  std::vector<std::pair<FrameworkMessageKind, QString>> shown_;
  std::vector<int> numbers_;
  // Kind and text go to shown_ and numbers to numbers_. Tests mostly check that shown_ stays empty
  // when a message box is used instead.
  ScopedFrameworkMessageHook hook_{[this](FrameworkMessageKind kind, int number, const QString& text) {
    shown_.emplace_back(kind, text);
    numbers_.push_back(number);
  }};
};

TEST_F(ProgramsTest, ProgramsStartWithTheirArgumentsAndFolder) {
  TProcessInformation info;
  // Arguments reach the shell as separate items, so blanks in the program path and in arguments
  // are kept without any quoting.
  ExecProcess({"/opt/My Prog/run", "-a", "b c"}, "/work dir", info);
  EXPECT_EQ(info.ProcessId, 4711);
  StartProgram({"/bin/prog"}, QString());
  ASSERT_EQ(shell_.starts.size(), 2u);
  EXPECT_EQ(shell_.starts[0], (Start{"/opt/My Prog/run", {"-a", "b c"}, "/work dir"}));
  EXPECT_EQ(shell_.starts[1], (Start{"/bin/prog", {}, QString()}));
}

TEST_F(ProgramsTest, FailedStartsRaise) {
  // An empty argument list or an empty program name raises before the shell is asked. A start
  // error from the shell becomes the exception's message.
  EXPECT_THROW(StartProgram({}, QString()), EOSError);
  EXPECT_THROW(StartProgram({""}, QString()), EOSError);
  shell_.startError = "execve: No such file or directory";
  try {
    ExecProgram({"/missing"}, QString());
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), shell_.startError);
  }
}

TEST(SplitCommandLine, QuotesKeepBlanks) {
  // Only double quotes group blanks. Single quotes, semicolons and $( ) pass through as literal
  // text, and an empty line gives no arguments.
  const std::pair<QString, QStringList> cases[] = {
      {"\"/opt/My Prog/x.exe\" -a b", {"/opt/My Prog/x.exe", "-a", "b"}},
      {"/bin/prog", {"/bin/prog"}},
      {"prog 'a;b' $(x)", {"prog", "'a;b'", "$(x)"}},
      {"", {}},
  };
  for (const auto& [line, args] : cases) EXPECT_EQ(SplitCommandLine(line), args) << line.toStdString();
}

TEST_F(ProgramsTest, OpenUrlRefusesOtherSchemes) {
  // Only http, https and mailto addresses with content are opened. Everything else, including a
  // leading dash that could read as an option and an http address without a host, is logged as
  // refused and reaches neither the shell nor the user.
  const QString refused[] = {
      "file:///etc/passwd",
      "javascript:alert(1)",
      "",
      "-http://example.com",
      "--help",
      "ftp://example.com/x",
      "http://",
      "smb://server/share",
      "/etc/passwd",
      "x-scheme-handler:foo",
  };
  shell_.handlers = {{"text/html", "browser.desktop"}, {"x-scheme-handler/https", "browser.desktop"}};
  for (const QString& url : refused) {
    debuglog::ScopedCapture log;
    ShellOpenUrl(url);
    EXPECT_TRUE(log.Contains("refused")) << url.toStdString();
  }
  EXPECT_TRUE(shell_.opened.isEmpty()) << shell_.opened.join(", ").toStdString();
  EXPECT_TRUE(shell_.openedWith.isEmpty());
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ProgramsTest, OpenUrlWithTheSchemesProgram) {
  shell_.handlers = {{"x-scheme-handler/http", "b.desktop"},
                     {"x-scheme-handler/https", "b.desktop"},
                     {"x-scheme-handler/mailto", "m.desktop"}};
  // The opener gets the address with the scheme lowercased, inner blanks percent-encoded and outer
  // blanks trimmed, and with no working folder.
  const std::pair<QString, QString> cases[] = {
      {"http://example.com/", "http://example.com/"},
      {"HTTPS://example.com/a b?x=1", "https://example.com/a%20b?x=1"},
      {"  https://example.com/  ", "https://example.com/"},
      {"mailto:info@example.com", "mailto:info@example.com"},
  };
  for (const auto& [url, opened] : cases) {
    shell_.opened.clear();
    ShellOpenUrl(url);
    EXPECT_EQ(shell_.opened, QStringList({opened + " in "})) << url.toStdString();
  }
  EXPECT_TRUE(shell_.openedWith.isEmpty());
}

TEST_F(ProgramsTest, OpenUrlFallsBackToTheHtmlProgram) {
  shell_.handlers = {{"text/html", "browser.desktop"}};
  // There is no handler for the https scheme, so the html handler's desktop entry is launched with
  // the address.
  ShellOpenUrl("https://example.com/help");
  EXPECT_TRUE(shell_.opened.isEmpty());
  EXPECT_EQ(shell_.openedWith, QStringList({"browser.desktop https://example.com/help"}));
  EXPECT_TRUE(shown_.empty());
  // No probe file is left in the temp folder: none is made.
}

// Without a browser the box took the keyboard; when the opener found none later, it did not.
TEST_F(ProgramsTest, OpenUrlWithoutBrowserTellsTheUserInABoxThatTakesNoKeys) {
  test::ScopedRecordingMessages messages;
  ShellOpenUrl("https://example.com/");
  EXPECT_TRUE(shell_.opened.isEmpty());
  EXPECT_TRUE(shell_.openedWith.isEmpty());
  // The first call found no handler; this one has no opener either, and both end in the same
  // notice.
  shell_.openWorks = false;  // nor any opener to ask
  ShellOpenUrl("https://example.com/");
  EXPECT_EQ(messages->noticed,
            QStringList({"1709 No web browser is installed.", "1709 No web browser is installed."}));
  ASSERT_EQ(messages->calls.size(), 2u);
  EXPECT_EQ(messages->calls[0].kind, TJOVMessageKind::Information);
  EXPECT_TRUE(shown_.empty()) << "a box that takes the keys";
}

TEST_F(ProgramsTest, ShellExecuteFileResultCodes) {
  const QString folder = test::MakeTempFolder("docs");
  test::WriteFile(folder + "/page.html", "<html></html>");
  test::WriteFile(folder + "/-x.html", "<html></html>");
  test::WriteFile(folder + "/data.zzqq", "\x01\x02");
  shell_.handlers = {{"text/html", "browser.desktop"}};
  test::ScopedRecordingMessages messages;
  struct Case {
    QString operation;
    QString file;
    QString directory;
    int result;
    QString opened;
    QStringList told;
  } cases[] = {
      {"open", folder + "/page.html", "", kShellOk, folder + "/page.html in ", {}},
      {"", "page.html", folder, kShellOk, folder + "/page.html in " + folder, {}},
      {"OPEN", "-x.html", folder, kShellOk, folder + "/-x.html in " + folder, {}},
      {"open", folder + "/missing.html", "", kShellFileNotFound, "", {}},
      {"open", "", folder, kShellFileNotFound, "", {}},
      // The type's program is looked up after the call: the user hears of none then.
      {"open", folder + "/data.zzqq", "", kShellOk, "", {"2800 Not an associated file."}},
      {"print", folder + "/page.html", "", kShellNoAssociation, "", {}},
  };
  for (const Case& c : cases) {
    shell_.opened.clear();
    messages->noticed.clear();
    EXPECT_EQ(ShellExecuteFile(c.operation, c.file, QString(), c.directory), c.result)
        << c.file.toStdString();
    EXPECT_EQ(shell_.opened, c.opened.isEmpty() ? QStringList() : QStringList({c.opened}));
    EXPECT_EQ(messages->noticed, c.told);
  }
  // With no working opener the call reports that the start failed.
  shell_.openWorks = false;
  EXPECT_EQ(ShellExecuteFile("open", folder + "/page.html", QString(), QString()), kShellStartFailed);
}

// The opener started, then found no program that could run: the user was told nothing. The box
// arrives after the click, so it takes no keys.
TEST_F(ProgramsTest, AnOpenerThatFailsAfterItStartedIsToldOfWithoutTakingTheKeys) {
  const QString folder = test::MakeTempFolder("docs");
  test::WriteFile(folder + "/page.html", "<html></html>");
  shell_.handlers = {{"text/html", "browser.desktop"}, {"x-scheme-handler/https", "browser.desktop"}};
  // The opener starts but then exits with a nonzero status; this is reported later as a box, not
  // through the return value.
  shell_.openerStatus = 4;
  test::ScopedRecordingMessages messages;
  EXPECT_EQ(ShellExecuteFile("open", folder + "/page.html", QString(), QString()), kShellOk);
  ShellOpenUrl("https://example.com/");
  EXPECT_EQ(messages->noticed,
            QStringList({"2800 Not an associated file.", "1709 No web browser is installed."}));
  // Each notice is also shown, and the framework hook sees nothing, so the user is told exactly
  // once per failure.
  EXPECT_EQ(messages->shown, messages->noticed);
  EXPECT_TRUE(shown_.empty()) << "told twice";
}

// xdg-mime, which names the default programs, is a script that runs dozens of programs: asked on the
// caller's thread it held the server's only serving thread, or Ploverk's window, for seconds per link.
// Here every answer takes five seconds; the calls return at once and the answer still reaches the user.
TEST(ProgramsWithTheSystemShell, OpensLookTheProgramUpAfterTheCallAndTellTheUserWhenThereIsNone) {
  const QString folder = test::MakeTempFolder("docs");
  const QString log = folder + "/log.txt";
  const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  ASSERT_TRUE(QDir().mkpath(applications));
  test::WriteFile(applications + "/browser.desktop", "[Desktop Entry]\nType=Application\nExec=true %u\n");
  // Each fake opener appends its own name, its arguments and its working folder to the log as one
  // line, matching the started texts below.
  const QByteArray record =
      "PATH=/usr/bin:/bin\necho \"$(basename \"$0\") $* in $PWD\" >> '" + QFile::encodeName(log) + "'";
  const test::ProgramsOnPath programs(
      {{"xdg-open", record}, {"gio", record}, {"xdg-mime", test::SlowXdgMime(5)}});
  const QString page = test::WriteFile(folder + "/page.html", "<html></html>");
  const QString letter = test::WriteFile(folder + "/letter.txt", "x");
  const QString here = QDir::currentPath();  // addresses open in the caller's folder
  struct Case {
    QString target;  // an address, else a file opened in folder
    QByteArray defaults;
    QString started;  // the line the opener or launcher wrote; empty: the user is told
  } cases[] = {
      {"https://example.com/a", "x-scheme-handler/https=b.desktop",
       "xdg-open https://example.com/a in " + here},
      {"https://example.com/b", "text/html=browser.desktop",
       "gio launch " + applications + "/browser.desktop https://example.com/b in " + here},
      {"https://example.com/c", "text/html=gone.desktop", ""},
      // An answer that is a path outside the applications folders is no entry.
      {"https://example.com/d", "text/html=../applications/browser.desktop", ""},
      {"https://example.com/e", "", ""},
      {letter, "text/plain=editor.desktop", "xdg-open " + letter + " in " + folder},
      // A page is a kind of text: its parent type's program opens it.
      {page, "text/plain=editor.desktop", "xdg-open " + page + " in " + folder},
      {page, "", ""},
  };
  test::ScopedRecordingMessages messages;
  QStringList started;
  QStringList told;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.toStdString() + " " + c.defaults.toStdString());
    qputenv("JOV_FAKE_DEFAULTS", c.defaults);
    QElapsedTimer clock;
    clock.start();
    if (c.target.startsWith("https:"))
      ShellOpenUrl(c.target);
    else
      EXPECT_EQ(ShellExecuteFile("open", QFileInfo(c.target).fileName(), QString(), folder), kShellOk);
    // The limit is half the look-up time, so a call that waited for the look-up would exceed it.
    EXPECT_LT(clock.elapsed(), 2500) << "the call waited on the look-up";
    if (!c.started.isEmpty())
      started << c.started;
    else
      told << (c.target.startsWith("https:") ? "1709 No web browser is installed."
                                             : "2800 Not an associated file.");
  }
  qunsetenv("JOV_FAKE_DEFAULTS");
  const auto lines = [&] {
    return QString::fromLocal8Bit(test::ReadFile(log)).split('\n', Qt::SkipEmptyParts);
  };
  // Look-ups finish in any order, so the test waits up to 90 seconds for all results and compares
  // them after sorting.
  EXPECT_TRUE(test::WaitUntil(
      [&] { return lines().size() >= started.size() && messages->noticed.size() >= told.size(); }, 90000));
  // The opened programs run meanwhile; a late report would come within the watch.
  test::WaitUntil([] { return false; }, 500);
  QStringList got = lines(), noticed = messages->noticed;
  got.sort();
  started.sort();
  noticed.sort();
  told.sort();
  EXPECT_EQ(got, started);
  EXPECT_EQ(noticed, told) << "the box takes no keys, whichever way the program is missing";
  EXPECT_EQ(messages->shown, messages->noticed);
}

TEST_F(ProgramsTest, MachineFolderOrError) {
  const QString folder = test::MakeTempFolder("prog path");
  QMap<QString, QString> values{{"K\\Good", folder},
                                {"K\\Slash", folder + "/"},
                                {"K\\Empty", ""},
                                {"K\\Missing", folder + "/gone"},
                                {"K\\Bad", "throw"}};
  // The reader stands in for the registry: a missing key gives nullopt and a 'throw' value raises,
  // so each case picks a failure path by its key.
  const detail::MachineValueReader read = [&](const QString& key,
                                              const QString& name) -> std::optional<QString> {
    EXPECT_EQ(name, "ProgPath");
    if (!values.contains(key)) return std::nullopt;
    if (values[key] == "throw") throw Exception("value of another type");
    return values[key];
  };
  // A found folder comes back with exactly one trailing separator. An empty value, a folder that
  // does not exist, an exception or a missing key all give the text 'error'.
  const std::pair<QString, QString> cases[] = {
      {"K\\Good", folder + "/"}, {"K\\Slash", folder + "/"}, {"K\\Empty", "error"},
      {"K\\Missing", "error"},   {"K\\Bad", "error"},        {"K\\NoKey", "error"},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(detail::ReadLocalMachineFolder(read, key, "ProgPath"), expected) << key.toStdString();
  }
}

TEST_F(ProgramsTest, SiblingStartsFromItsFolder) {
  const QString folder = test::MakeTempFolder("Pellora dir");
  // A reader with no value means the sibling is not installed: the call returns false and starts
  // nothing.
  const detail::MachineValueReader none = [](const QString&, const QString&) { return std::nullopt; };
  const detail::MachineValueReader some = [&](const QString&, const QString&) {
    return std::optional<QString>(folder);
  };
  EXPECT_FALSE(detail::StartSibling(none, "K", "ProgPath", "QDPello.exe"));
  EXPECT_TRUE(shell_.starts.empty());

  EXPECT_TRUE(detail::StartSibling(some, "K", "ProgPath", "QDPello.exe"));
  ASSERT_EQ(shell_.starts.size(), 1u);
  // The program is started from its folder, with the folder plus separator as its working folder.
  EXPECT_EQ(shell_.starts[0], (Start{folder + "/QDPello.exe", {}, folder + "/"}));

  shell_.startError = "execve: No such file or directory";
  // A failing start is not turned into false; it raises.
  EXPECT_THROW(detail::StartSibling(some, "K", "ProgPath", "QDPello.exe"), EOSError);
}

TEST_F(ProgramsTest, SiblingsAreFoundThroughTheMachineRegistry) {
  const QString pelloraKey = "SOFTWARE\\Dornfelt\\Pellora";
  const QString rundmarkKey = "SOFTWARE\\Tessdal Lexfors\\Pellora\\Rundmark";
  // Before anything is installed, the machine hive holds neither key.
  EXPECT_EQ(TExecuteExternal::ReadLocalMachineString(pelloraKey, "ProgPath"), "error");
  EXPECT_FALSE(TExecuteExternal::StartPellora());
  EXPECT_FALSE(TExecuteExternal::StartRundmark());
  EXPECT_TRUE(shell_.starts.empty());

  // As the setup tool installs them; the programs themselves only read this hive.
  const auto install = [](const QString& key, const QString& name, const QString& folder) {
    // Writing the machine hive is allowed only while this variable is set, and it is unset again
    // right after the write.
    qputenv("JOV_REGISTRY_MACHINE_WRITABLE", "1");
    TRegistry machine(HKey::LocalMachine);
    const bool opened = machine.OpenKey("\\" + key, true);
    if (opened) machine.WriteString(name, folder);
    qunsetenv("JOV_REGISTRY_MACHINE_WRITABLE");
    return opened;
  };
  const QString pellora = test::MakeTempFolder("Pellora dir");
  const QString rundmark = test::MakeTempFolder("Rundmark dir");
  ASSERT_TRUE(install(pelloraKey, "ProgPath", pellora));
  // The name the other program uses: not Rundmark's.
  ASSERT_TRUE(install(rundmarkKey, "ProgPath", rundmark));

  EXPECT_EQ(TExecuteExternal::ReadLocalMachineString(pelloraKey, "ProgPath"), pellora + "/");
  EXPECT_EQ(TExecuteExternal::ReadLocalMachineString(pelloraKey, "StartPath"), "error");
  EXPECT_TRUE(TExecuteExternal::StartPellora());
  // The second sibling is looked up under StartPath, so its ProgPath value alone does not start
  // it.
  EXPECT_FALSE(TExecuteExternal::StartRundmark()) << "Rundmark's folder is its StartPath";
  ASSERT_EQ(shell_.starts.size(), 1u);
  EXPECT_EQ(shell_.starts[0], (Start{pellora + "/QDPello.exe", {}, pellora + "/"}));

  ASSERT_TRUE(install(rundmarkKey, "StartPath", rundmark));
  EXPECT_TRUE(TExecuteExternal::StartRundmark());
  ASSERT_EQ(shell_.starts.size(), 2u);
  EXPECT_EQ(shell_.starts[1], (Start{rundmark + "/Rundmark.exe", {}, rundmark + "/"}));
}

}  // namespace
}  // namespace jov
