/*
 * Tests the about dialog and its credits animation. The fixture points the settings at a fresh
 * temporary ini file before each test and finalizes them afterwards. The link test sets the
 * connection type in the registry and swaps in a fake shell and a message recorder. The name-label
 * test drives the modal dialog from a zero-delay timer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "desktop/forms/AboutForm.h"
#include "desktop/forms/CreditsAnimation.h"
#include "desktop/forms/HtmlBrowser.h"
#include "platform/registry/Registry.h"
#include "shared/framework/JOVSettings.h"
#include "tests/support/FakeShell.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/Screenshot.h"
#include "tests/support/SwedishTexts.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

class AboutFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TJOVSettings::Init("Tessdal Lexfors", "Ploverk", test::MakeTempFolder("ini") + "/MASTER.INI");
  }
  void TearDown() override { TJOVSettings::Finalize(); }
};

// ASSERT_TRUE inside this void helper returns only from the helper, not from the calling test.
void SetConnectionType(int type) {
  TRegistry registry(HKey::CurrentUser);
  ASSERT_TRUE(registry.OpenKey(
      "Software\\" + TJOVSettings::GetInstance().Company() + "\\Common settings\\InternetConnection", true));
  registry.WriteInteger("ConnectionType", type);
}

TEST_F(AboutFormTest, WebAddressOpensOnlyWhenTheConnectionSettingAllowsIt) {
  const struct {
    int type;
    bool opens;
    QStringList shown;
  } cases[] = {
      {0,
       false,
       {"2901 Your current Internet connection setting states there are no Internet connection "
        "available. Change your connection type in the settings dialog."}},
      {1, true, {}},
      {2, true, {}},
  };
  // Type 0 shows message 2901 and opens nothing; types 1 and 2 open the address without any
  // message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    SetConnectionType(c.type);
    test::FakeShell shell;
    // A handler is registered for http links so the fake shell has a program to open the address
    // with.
    shell.handlers["x-scheme-handler/http"] = "browser.desktop";
    ScopedShell scope(shell);
    test::ScopedRecordingMessages messages;
    TAboutDlgForm form;
    QTest::mouseClick(form.WebAddressLabel, Qt::LeftButton);
    EXPECT_EQ(messages->shown, c.shown);
    EXPECT_EQ(shell.opened,
              c.opens ? QStringList{"http://" + form.WebAddressLabel->text() + " in "} : QStringList{});
    // The mail addresses are for reading: a click opens nothing.
    shell.opened.clear();
    QTest::mouseClick(form.TechSEMailAddressLabel, Qt::LeftButton);
    EXPECT_TRUE(shell.opened.isEmpty());
  }
}

TEST_F(AboutFormTest, NameLabelShowsTheTitleABlankAndTheServerVersion) {
  test::ScopedSwedishTexts swedish;
  // The empty version checks that the label still ends with the blank. Only the first pass saves a
  // screenshot.
  for (const QString version : {"1.4", ""}) {
    QString shownName;
    // The zero-delay timer fires only once Execute has entered its modal loop. Clicking OK then
    // ends Execute, so the loop never waits for a user.
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<TAboutDlgForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      shownName = form->ApplicationNameLabel->text();
      if (!version.isEmpty()) test::SaveScreenshot(*form, "about-box");
      QTest::mouseClick(form->OKButton, Qt::LeftButton);
    });
    TAboutDlgForm::Execute(version);
    EXPECT_EQ(shownName, "Brennvik Workflow Application " + version)
        << "the title is a product name, never translated";
  }
}

TEST(CreditsAnimationTest, CreditsFadeEachLineInAndOutThenTakeTheNextAndStartOver) {
  CreditsAnimation credits({"first", "second"});
  EXPECT_EQ(credits.Text(), "first");
  const QColor light(192, 192, 192), grey(128, 128, 128), black(Qt::black), white(Qt::white);
  std::vector<CreditsAnimation::State> states;
  // Each line takes 18 ticks. Ticks 0 to 16 show the current text, going light, grey, black for
  // ticks 2 to 14, grey, light; tick 17 turns white and already shows the next text. Fifty-four
  // ticks cover three lines, and the third line wraps back to "first".
  for (int i = 0; i < 18 * 3; ++i) states.push_back(credits.Tick());
  for (int line = 0; line < 3; ++line) {
    SCOPED_TRACE(line);
    const auto* s = &states[line * 18];
    const QString shown = line == 0 ? "first" : line == 1 ? "second" : "first";
    EXPECT_EQ(s[0].color, light);
    EXPECT_EQ(s[1].color, grey);
    for (int phase = 2; phase <= 14; ++phase) EXPECT_EQ(s[phase].color, black);
    EXPECT_EQ(s[15].color, grey);
    EXPECT_EQ(s[16].color, light);
    for (int phase = 0; phase <= 16; ++phase) EXPECT_EQ(s[phase].text, shown);
    EXPECT_EQ(s[17].color, white);
    EXPECT_EQ(s[17].text, QString(line % 2 == 0 ? "second" : "first"));
  }
}

TEST_F(AboutFormTest, CtrlCStartsTheCreditsOnceAndBringsThemIntoView) {
  TAboutDlgForm form;
  form.show();
  ASSERT_FALSE(form.CreditsTimer->isActive());
  // The credits panel starts above the form at a negative y; Ctrl+C starts the timer and moves the
  // panel to y 127.
  EXPECT_LT(form.CreditsPanel->y(), 0);
  QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(form.CreditsTimer->isActive());
  EXPECT_EQ(form.CreditsPanel->y(), 127);
}

}  // namespace
}  // namespace jov
