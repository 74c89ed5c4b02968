/*
 * Exercises the start-of-program update check, the question that asks whether to check, the manual
 * Update command and the workflow program's entry point against the loopback server of
 * UpdateServerTest. Each test writes settings such as enablement, connection type, last check day
 * and the show-updates flag, scripts the fake UI and message answers, then calls an entry point.
 * It then compares the result with what was asked, fetched and recorded. Fixture fields persist
 * across loop iterations, so each case clears ui.questions, messages->asked and server.requests
 * before its call.
 */
#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "tests/support/FakeUpdateHost.h"
#include "tests/update/UpdateServerFixture.h"
#include "update/check/UpdateCheck.h"

namespace jov {
namespace {

using test::InformationFile;
using test::PackFor;

// In the gate table, connection type 2 checks without asking, type 1 asks first and type 0 stops
// the check, so SetUp's default of 2 lets most tests reach the server directly.
class UpdateCheckTest : public test::UpdateServerTest {
 protected:
  void SetUp() override {
    UpdateServerTest::SetUp();
    test::WriteCommonInteger("InternetConnection", "ConnectionType", 2);
  }
  // The host passed here is only a default: the fixture's Host setting points at the loopback
  // server and takes precedence. The last argument is the title that the question shows, which is
  // why ui.questions holds "Tessdal Ostrand".
  bool Start() {
    return CheckForUpdatesAtStart(QStringLiteral("updates.example"), QStringLiteral("/Update/Workflow/"),
                                  QStringLiteral("Workflow"), QStringLiteral("wf1_4.xml"),
                                  QStringLiteral("Tessdal Ostrand"));
  }
  // Pins the current time for the fixture's lifetime so that today equals the day number the
  // checked code reads.
  ScopedClock clock{QDateTime(QDate(2026, 12, 14), QTime(9, 0))};
  const int today = DayNumber(QDate(2026, 12, 14));
};

// Each row sets the gates and answers, then checks five outcomes: the result, the question, a
// fetch, the offer (message 2403) and whether today became the last check. The rows show that
// today is recorded once the check passes enablement and connection, even after a No to the
// question or a declined offer. It is not recorded when the question is closed or when
// never-ask-again hides it.
TEST_F(UpdateCheckTest, GatesOfTheAutomaticCheck) {
  const struct {
    const char* name;
    bool enabled;
    int connection;
    bool checkedToday;
    bool showUpdates;
    TJOVAskResult question;
    TJOVAskResult offer;  // the answer to "a later version exists"
    bool asked;
    bool fetched;
    bool result;
    bool recorded;
  } cases[] = {
      {"all open", true, 2, false, true, TJOVAskResult::Yes, TJOVAskResult::Yes, false, true, true, true},
      {"offer declined", true, 2, false, true, TJOVAskResult::Yes, TJOVAskResult::No, false, true, false,
       true},
      {"disabled", false, 2, false, true, TJOVAskResult::Yes, TJOVAskResult::Yes, false, false, false, false},
      {"not connected", true, 0, false, true, TJOVAskResult::Yes, TJOVAskResult::Yes, false, false, false,
       false},
      {"checked today", true, 2, true, true, TJOVAskResult::Yes, TJOVAskResult::Yes, false, false, false,
       true},
      {"asked, yes", true, 1, false, true, TJOVAskResult::Yes, TJOVAskResult::Yes, true, true, true, true},
      {"asked, no", true, 1, false, true, TJOVAskResult::No, TJOVAskResult::Yes, true, false, false, true},
      {"asked, closed", true, 1, false, true, TJOVAskResult::Cancel, TJOVAskResult::Yes, true, false, false,
       false},
      {"never ask again", true, 1, false, false, TJOVAskResult::Yes, TJOVAskResult::Yes, false, false, false,
       false},
  };
  // A pack for release 1.4 on the existing program file makes every row that reaches the server
  // find something, so the offer is asked exactly when a fetch happens.
  test::WriteFile(program + "Ploverk", "old");
  info = InformationFile({}, PackFor(1, "Ploverk", 12345));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TJOVSettings::GetInstance().WriteBool("Update", "Enabled", c.enabled);
    TJOVSettings::GetInstance().WriteBool("Update", "Show updates", c.showUpdates);
    // Three days back stands for a check made on an earlier day, which leaves the daily gate open.
    SetLastCheck(c.checkedToday ? today : today - 3);
    test::WriteCommonInteger("InternetConnection", "ConnectionType", c.connection);
    ui.questionAnswer = c.question;
    ui.questions.clear();
    messages->answer = c.offer;
    messages->asked.clear();
    server.requests.clear();
    EXPECT_EQ(Start(), c.result);
    EXPECT_EQ(ui.questions, c.asked ? QStringList{"Tessdal Ostrand"} : QStringList{});
    EXPECT_EQ(!server.requests.isEmpty(), c.fetched);
    EXPECT_EQ(messages->asked.size(), c.fetched ? 1 : 0) << "2403 asked when something was found";
    // Only equality with today is compared; rows that stop early keep the earlier day written just
    // above.
    EXPECT_EQ(GetLastCheck() == today, c.recorded);
  }
}

// Every row but "nothing" meets one condition alone: (a) a later release with a file or support
// address, not above the highest version for showing; (b) a next-year application neither shown
// before nor installed; (c) a pack for the installed release. Versions compare number by number,
// so 1.10 beats 1.9 and 1.4 equals 1.4.0.0. Because the offer is always answered Yes, "found"
// means both a true result and a single message 2403.
TEST_F(UpdateCheckTest, EachConditionAloneFindsSomething) {
  const quint32 crc = 0x1234;
  test::WriteFile(program + "Ploverk", "old");
  // The registry value exists before the loop, so it blocks only the row whose information file
  // names it.
  TRegistry registry(HKey::CurrentUser);
  ASSERT_TRUE(registry.OpenKey("Software\\Tessdal Lexfors\\Ostrand 2028", true));
  registry.WriteString("Installed", "1");
  const struct {
    const char* name;
    QByteArray info;
    const char* installed;
    bool shownBefore;
    bool found;
  } cases[] = {
      {"nothing", InformationFile({}), "1.4", false, false},
      {"(a) newer release",
       InformationFile("current-release-internal-version=\"1.5\" "
                       "current-release-application-file-address=\"http://x/setup\""),
       "1.4", false, true},
      {"(a) 1.10 is above 1.9",
       InformationFile("current-release-internal-version=\"1.10.0.0\" "
                       "current-release-application-support-page-address=\"http://s\""),
       "1.9.0.0", false, true},
      {"(a) without an address", InformationFile("current-release-internal-version=\"1.5\""), "1.4", false,
       false},
      {"(a) above the highest shown",
       InformationFile(
           "current-release-internal-version=\"1.6\" highest-internal-version-for-showing=\"1.3\" "
           "current-release-application-file-address=\"http://x/setup\""),
       "1.4", false, false},
      {"(a) 1.4 equals 1.4.0.0 for showing",
       InformationFile(
           "current-release-internal-version=\"1.6\" highest-internal-version-for-showing=\"1.4\" "
           "current-release-application-file-address=\"http://x/setup\""),
       "1.4.0.0", false, true},
      {"(b) next year", InformationFile("new-year-application-file-address=\"http://x/2028\""), "1.4", false,
       true},
      {"(b) shown once already", InformationFile("new-year-application-file-address=\"http://x/2028\""),
       "1.4", true, false},
      {"(b) installed already",
       InformationFile("new-year-application-file-address=\"http://x/2028\" "
                       "new-year-application-installed-registry-value=\"Software\\Tessdal Lexfors\\Ostrand "
                       "2028\\Installed\""),
       "1.4", false, false},
      {"(c) a pack", InformationFile({}, PackFor(1, "Ploverk", crc)), "1.4", false, true},
      {"(c) a pack of another release", InformationFile({}, PackFor(1, "Ploverk", crc, {}, "1.4.0.0")), "1.4",
       false, false},
  };
  messages->answer = TJOVAskResult::Yes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    info = c.info;
    // CurrentVersion is the installed release that the file's versions and each pack's
    // release-version are compared with.
    TJovUpdateSettings::GetInstance().CurrentVersion = c.installed;
    SetNewYearApplicationMessageShown(c.shownBefore);
    // Yesterday keeps the daily gate open for every row.
    SetLastCheck(today - 1);
    messages->asked.clear();
    EXPECT_EQ(Start(), c.found);
    EXPECT_EQ(messages->Numbers(), c.found ? QStringList{"2403"} : QStringList{});
  }
}

// Covers a server error, a body that is not XML and XML that never closes. In each case Start
// returns false but still records today, so the daily gate stays shut for the rest of the day.
TEST_F(UpdateCheckTest, AFailedFetchStillRecordsTheDay) {
  for (const test::HttpResponse& response :
       {test::Status(500), test::Ok("not xml"), test::Ok(test::kXmlDeclaration + "<a>")}) {
    SetLastCheck(today - 1);
    server.requests.clear();
    info.clear();
    files.clear();
    // The information file answers as given.
    test::LoopbackHttpServer failing([&](const test::HttpRequest&) { return response; });
    // This server replaces the fixture's for the row because the Host setting comes before the
    // caller's default.
    TJOVSettings::GetInstance().WriteString("Update", "Host", failing.HostPort());
    EXPECT_FALSE(Start());
    EXPECT_EQ(GetLastCheck(), today);
  }
  EXPECT_TRUE(messages->shown.isEmpty()) << "the automatic check tells nothing of a server that answers";
}

// Answering No with "don't ask again" ticked returns false, turns show-updates off and records
// today, so a later call asks nothing. Cancel changes neither setting, and Yes returns true while
// leaving show-updates on.
TEST_F(UpdateCheckTest, TheQuestionRemembersOnlyWhatWasTicked) {
  test::WriteCommonInteger("InternetConnection", "ConnectionType", 1);
  TJovUpdateSettings::GetInstance().Title = "Tessdal Ostrand";
  SetLastCheck(today - 5);
  ui.questionAnswer = TJOVAskResult::No;
  ui.dontAskAgain = true;
  EXPECT_FALSE(AskCheckForUpdates());
  EXPECT_FALSE(GetShowUpdates());
  EXPECT_EQ(GetLastCheck(), today);
  EXPECT_FALSE(AskCheckForUpdates()) << "not asked again";
  // One entry means the second call never showed the question.
  EXPECT_EQ(ui.questions.size(), 1);

  SetShowUpdates(true);
  SetLastCheck(today - 5);
  // The last check is reset to an earlier day so that a recorded day would show up as today.
  ui.questionAnswer = TJOVAskResult::Cancel;
  EXPECT_FALSE(AskCheckForUpdates());
  EXPECT_TRUE(GetShowUpdates());
  EXPECT_EQ(GetLastCheck(), today - 5);
  ui.questionAnswer = TJOVAskResult::Yes;
  EXPECT_TRUE(AskCheckForUpdates());
  EXPECT_TRUE(GetShowUpdates());
}

// Disabled updates produce message 2401 naming the title, and no connection produces 2402; in both
// cases the form never runs. With a connection the form runs, and the program is told to end only
// when the form returns true.
TEST_F(UpdateCheckTest, TheUpdateCommandTellsWhyItDoesNothing) {
  TJovUpdateSettings::GetInstance().Title = "Tessdal Ostrand";
  const auto show = [] {
    return ShowUpdateDialog("h", "/p/", "Workflow", "wf1_4.xml", "", [] { return true; });
  };
  TJOVSettings::GetInstance().WriteBool("Update", "Enabled", false);
  EXPECT_FALSE(show());
  test::WriteCommonInteger("InternetConnection", "ConnectionType", 0);
  TJOVSettings::GetInstance().WriteBool("Update", "Enabled", true);
  EXPECT_FALSE(show());
  ASSERT_EQ(messages->shown.size(), 2);
  EXPECT_TRUE(messages->shown[0].startsWith("2401 ")) << messages->shown[0].toStdString();
  EXPECT_TRUE(messages->shown[0].contains("Tessdal Ostrand"));
  EXPECT_TRUE(messages->shown[1].startsWith("2402 "));
  EXPECT_EQ(ui.formRuns, 0);

  test::WriteCommonInteger("InternetConnection", "ConnectionType", 1);
  // The form's result is false until set, so this run returns false and the program keeps running.
  EXPECT_FALSE(show());
  EXPECT_EQ(ui.programEnds, 0);
  ui.formResult = true;
  EXPECT_TRUE(show());
  // Both connected calls ran the form, the false one and the true one.
  EXPECT_EQ(ui.formRuns, 2);
  EXPECT_EQ(ui.programEnds, 1) << "the program ends for the updater";
  EXPECT_TRUE(TJovUpdateSettings::GetInstance().OnBeforeInstall());
}

TEST_F(UpdateCheckTest, TheWorkflowProgramChecksWithTheServersVersion) {
  for (const auto& [version, file] :
       {std::pair{"1.5", "1_5"}, std::pair{"2", "2"}, std::pair{"1.5.0.0", "1_5.0.0"}})
    EXPECT_EQ(GetUpdateInfoVersion(version), file);

  test::FakeUpdateHost host;
  host.available = false;
  // An unavailable host returns false before any form runs.
  EXPECT_FALSE(CheckForWorkflowUpdate(host, false, true));
  EXPECT_EQ(ui.formRuns, 0);

  host.available = true;
  ui.formResult = true;
  // With the host available, the settings are filled for the workflow program, with information
  // file wf1_5.xml built from version 1.5, plus the title, path and company, and then the program
  // ends.
  EXPECT_TRUE(CheckForWorkflowUpdate(host, /*preserveSettings=*/false, /*manual=*/true));
  const auto& settings = TJovUpdateSettings::GetInstance();
  EXPECT_EQ(settings.CurrentVersion, "1.5");
  EXPECT_EQ(settings.InfoFile, "wf1_5.xml");
  EXPECT_EQ(settings.Title, "Tessdal Ostrand");
  EXPECT_EQ(settings.GetPath(), "/Update/Workflow/");
  EXPECT_EQ(TJOVSettings::GetInstance().Company(), "Tessdal Lexfors");
  EXPECT_EQ(ui.programEnds, 1);
}

// With preserveSettings true, the company, product, CurrentVersion and Title the caller had before
// are back after the call.
TEST_F(UpdateCheckTest, PreservedSettingsComeBack) {
  // A different company, product and ini file make a restore distinguishable from the workflow
  // program's own values.
  TJOVSettings::Init("Other Company", "Other Product", test::MakeTempFolder("ini") + "/MASTER.INI");
  auto& settings = TJovUpdateSettings::GetInstance();
  settings.CurrentVersion = "9.9";
  settings.Title = "Other";
  test::FakeUpdateHost host;
  CheckForWorkflowUpdate(host, /*preserveSettings=*/true, /*manual=*/true);
  EXPECT_EQ(TJOVSettings::GetInstance().Company(), "Other Company");
  EXPECT_EQ(TJOVSettings::GetInstance().Product(), "Other Product");
  EXPECT_EQ(settings.CurrentVersion, "9.9");
  EXPECT_EQ(settings.Title, "Other");
}

// A connection type stored as text makes reading it fail. The automatic check returns false and
// shows nothing, while the manual check lets ERegistryException reach the caller.
TEST_F(UpdateCheckTest, ASettingsErrorInTheAutomaticCheckDoesNotReachTheCaller) {
  test::WriteCommonString("InternetConnection", "ConnectionType", "broken");
  test::FakeUpdateHost host;
  EXPECT_FALSE(CheckForWorkflowUpdate(host, false, /*manual=*/false));
  EXPECT_TRUE(ui.plain.isEmpty()) << "shown only with the debug switch";
  EXPECT_THROW(CheckForWorkflowUpdate(host, false, /*manual=*/true), ERegistryException)
      << "the Update command reports it like every menu action";
}

}  // namespace
}  // namespace jov
