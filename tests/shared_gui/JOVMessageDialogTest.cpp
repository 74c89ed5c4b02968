/*
 * Tests the program's message dialogs without a person at the screen. Before each blocking call
 * that shows a dialog, OnNextDialog arms a zero-delay timer. The timer fires inside the dialog's
 * own modal loop, records what the box shows into a Seen, and then acts on it with a button click,
 * the close box or Escape. After the call returns, the test compares the answer and the recorded
 * Seen, so OnNextDialog must be armed before the call that opens the dialog. The fixture puts the
 * default message handler in place for every test, and the don't-ask tests also initialise the
 * settings store.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JOVMessagesDefault.h"
#include "shared/framework/JOVSettings.h"
#include "tests/support/SwedishTexts.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using Buttons = QDialogButtonBox::StandardButtons;

// What the user saw of a dialog.
struct Seen {
  // Set only when a visible message dialog was found; stays false when the call answered without
  // opening one.
  bool shown = false;
  QString caption;
  QString text;
  Buttons buttons;
  QStringList buttonTexts;
  int width = 0;
  int captionWidth = 0;
  bool hasDontAsk = false;
  Qt::TextFormat format = Qt::AutoText;
};

// Returns the first visible TJOVMessageDialog among the top-level widgets, or null when none is
// open.
TJOVMessageDialog* OpenDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<TJOVMessageDialog*>(w);
    if (dialog != nullptr && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// Acts on the next message dialog once its message loop runs, and records what it showed.
void OnNextDialog(Seen& seen, std::function<void(TJOVMessageDialog&)> act) {
  // A zero-delay timer fires only once an event loop runs, here the modal loop of the dialog the
  // next call opens. seen is captured by reference, so it must outlive that call.
  QTimer::singleShot(0, [&seen, act] {
    TJOVMessageDialog* dialog = OpenDialog();
    // No dialog is open, so nothing is recorded and no action runs; the stored-answer test relies
    // on shown staying false.
    if (dialog == nullptr) return;
    seen.shown = true;
    seen.caption = dialog->windowTitle();
    seen.text = dialog->Text();
    seen.buttons = dialog->Buttons()->standardButtons();
    for (QAbstractButton* button : dialog->Buttons()->buttons()) seen.buttonTexts << button->text();
    // Sorted so that expectations do not depend on the button box's layout order, e.g. {"&Ja",
    // "&Nej", "Avbryt"}.
    seen.buttonTexts.sort();
    seen.width = dialog->width();
    // The width is measured in bold, with caption, em dash and display name joined, to approximate
    // the title bar text against which the box width is checked.
    QFont bold = dialog->font();
    bold.setBold(true);
    // As the title bar shows it.
    seen.captionWidth = QFontMetrics(bold).horizontalAdvance(
        dialog->windowTitle() + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName());
    seen.hasDontAsk = dialog->DontAskBox() != nullptr;
    // The format comes from the label whose text equals the message; if no label matches, format
    // keeps Qt::AutoText.
    for (QLabel* label : dialog->findChildren<QLabel*>())
      if (label->text() == seen.text) seen.format = label->textFormat();
    act(*dialog);
    // Never leave a test hanging in a dialog the action did not close.
    QPointer<TJOVMessageDialog> guard(dialog);
    // After two seconds, a dialog still open is ended with -1. The QPointer turns null if the
    // dialog was destroyed in the meantime, so the timer never touches a freed widget.
    QTimer::singleShot(2000, [guard] {
      if (guard && guard->isVisible()) guard->done(-1);
    });
  });
}

// If the dialog lacks the button, ASSERT_NE fails the test and returns from the lambda, and the
// two-second guard then ends the dialog.
std::function<void(TJOVMessageDialog&)> Click(QDialogButtonBox::StandardButton button) {
  return [button](TJOVMessageDialog& d) {
    QPushButton* b = d.Buttons()->button(button);
    ASSERT_NE(b, nullptr);
    b->click();
  };
}

// Closes the dialog the way its title-bar close box does; the cases expect Cancel from this.
void CloseBox(TJOVMessageDialog& d) { d.close(); }

// Delivers Escape directly to the dialog rather than through the focused child.
void Escape(TJOVMessageDialog& d) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&d, &press);
}

class MessageDialog : public ::testing::Test {
 protected:
  // The programs' handler, whatever a test installed before.
  ScopedMessageHandler handler_{std::make_shared<TJOVMessagesDefault>()};
};

// Each case opens a question of one kind, acts on it, and checks the answer, the caption, which
// buttons were offered, and that no don't-ask box appeared.
TEST_F(MessageDialog, AnswersPerButtonCloseBoxAndEscape) {
  struct Case {
    const char* name;
    TJOVAskKind kind;
    std::function<void(TJOVMessageDialog&)> act;
    TJOVAskResult answer;
  };
  const Case cases[] = {
      {"yes", TJOVAskKind::YesNo, Click(QDialogButtonBox::Yes), TJOVAskResult::Yes},
      {"no", TJOVAskKind::YesNo, Click(QDialogButtonBox::No), TJOVAskResult::No},
      {"close box on yes/no", TJOVAskKind::YesNo, CloseBox, TJOVAskResult::Cancel},
      {"escape on yes/no", TJOVAskKind::YesNo, Escape, TJOVAskResult::Cancel},
      {"yes of three", TJOVAskKind::YesNoCancel, Click(QDialogButtonBox::Yes), TJOVAskResult::Yes},
      {"no of three", TJOVAskKind::YesNoCancel, Click(QDialogButtonBox::No), TJOVAskResult::No},
      {"cancel of three", TJOVAskKind::YesNoCancel, Click(QDialogButtonBox::Cancel), TJOVAskResult::Cancel},
      {"escape of three", TJOVAskKind::YesNoCancel, Escape, TJOVAskResult::Cancel},
      {"ok", TJOVAskKind::OkCancel, Click(QDialogButtonBox::Ok), TJOVAskResult::Ok},
      {"cancel", TJOVAskKind::OkCancel, Click(QDialogButtonBox::Cancel), TJOVAskResult::Cancel},
      {"close box on ok/cancel", TJOVAskKind::OkCancel, CloseBox, TJOVAskResult::Cancel},
      {"ok alone", TJOVAskKind::Ok, Click(QDialogButtonBox::Ok), TJOVAskResult::Ok},
      {"close box on ok alone", TJOVAskKind::Ok, CloseBox, TJOVAskResult::Cancel},
  };
  // Indexed by the integer value of TJOVAskKind, so the rows must follow that enum's order: YesNo,
  // YesNoCancel, OkCancel, Ok.
  const Buttons expectedButtons[] = {
      QDialogButtonBox::Yes | QDialogButtonBox::No,
      QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel,
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
      QDialogButtonBox::Ok,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    OnNextDialog(seen, c.act);
    // The caption is "Confirm" followed by the message number, whatever kind is asked.
    EXPECT_EQ(TJOVMessages::AskMsg(4319, "Do you want to delete the year 2023?", c.kind), c.answer);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, "Confirm 4319");
    EXPECT_EQ(seen.buttons, expectedButtons[static_cast<int>(c.kind)]);
    EXPECT_FALSE(seen.hasDontAsk);
  }
}

TEST_F(MessageDialog, ShowMsgShowsTypeNumberAndExactText) {
  struct Case {
    TJOVMessageKind kind;
    const char* caption;
  };
  // The caption is the message kind's word followed by the number.
  const Case cases[] = {{TJOVMessageKind::Error, "Error 1715"},
                        {TJOVMessageKind::Warning, "Warning 1715"},
                        {TJOVMessageKind::Information, "Information 1715"}};
  const QString text = "Cannot create temp path \"/a\". Using \"/b\" instead.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    Seen seen;
    OnNextDialog(seen, Click(QDialogButtonBox::Ok));
    TJOVMessages::ShowMsg(c.kind, 1715, text);
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.buttons, Buttons(QDialogButtonBox::Ok));
    EXPECT_FALSE(seen.hasDontAsk);
  }
  // Closing a message is no error either.
  Seen seen;
  // An error shown and dismissed by the close box still counts as shown, and ShowMsg returns
  // normally.
  OnNextDialog(seen, CloseBox);
  TJOVMessages::ShowMsg(TJOVMessageKind::Error, 1715, text);
  EXPECT_TRUE(seen.shown);
}

TEST_F(MessageDialog, DetailsFollowAfterAnEmptyLine) {
  Seen seen;
  OnNextDialog(seen, Click(QDialogButtonBox::Yes));
  // The details text follows the question after one blank line.
  TJOVMessages::AskMsg(2400, "Check for updates?", TJOVAskKind::YesNo, "Needs a connection.", 0, true);
  EXPECT_EQ(seen.text, "Check for updates?\n\nNeeds a connection.");
}

TEST_F(MessageDialog, TextIsNeverMarkup) {
  Seen seen;
  OnNextDialog(seen, Click(QDialogButtonBox::Ok));
  // Tags and quotes must reach the label untouched, and the label must be set to plain text so
  // they are not rendered.
  const QString text = "Failed deleting file ''<b>x</b><img src=\"http://h/\">''.";
  TJOVMessages::ShowMsg(TJOVMessageKind::Error, 2406, text);
  EXPECT_EQ(seen.text, text);
  EXPECT_EQ(seen.format, Qt::PlainText);
}

// The don't-ask box is offered only to callers that allow it, which the two entry points never do.
TEST_F(MessageDialog, StoredAnswerIsReturnedWithoutADialog) {
  // Gives the stored don't-ask answers a settings store to live in.
  TJOVSettings::Init("TestCompany", "DialogTest");
  TJOVMessages::SetDontAgainValue(2403, "old text", TJOVAskResult::No);
  Seen seen;
  OnNextDialog(seen, Click(QDialogButtonBox::Yes));
  bool dontAsk = false;
  TJOVMessagesDefault handler;
  // The stored No wins even though the armed action would click Yes.
  EXPECT_EQ(handler.AskQuestion(2403, "Later version?", "", TJOVAskKind::YesNo, 0, false, true, dontAsk),
            TJOVAskResult::No);
  // Lets the armed timer fire; it finds no dialog, so seen.shown stays false.
  QApplication::processEvents();
  EXPECT_FALSE(seen.shown);
  EXPECT_FALSE(dontAsk);
}

TEST_F(MessageDialog, TickedBoxStoresTheAnswerAndTheText) {
  TJOVSettings::Init("TestCompany", "DialogTest");
  struct Case {
    const char* name;
    bool tick;
    std::function<void(TJOVMessageDialog&)> act;
    bool stored;
    TJOVAskResult answer;
  };
  const Case cases[] = {
      {"not ticked", false, Click(QDialogButtonBox::No), false, TJOVAskResult::No},
      {"ticked, no", true, Click(QDialogButtonBox::No), true, TJOVAskResult::No},
      {"ticked, closed", true, CloseBox, true, TJOVAskResult::Cancel},
  };
  // Each case uses its own number, starting at 4401, so that an answer stored by an earlier case
  // cannot skip this case's dialog.
  int number = 4400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    Seen seen;
    OnNextDialog(seen, [&c](TJOVMessageDialog& d) {
      ASSERT_NE(d.DontAskBox(), nullptr);
      EXPECT_EQ(d.DontAskBox()->text(), "Don't ask me again.");
      EXPECT_FALSE(d.DontAskBox()->isChecked());
      d.DontAskBox()->setChecked(c.tick);
      c.act(d);
    });
    bool dontAsk = false;
    TJOVMessagesDefault handler;
    EXPECT_EQ(
        handler.AskQuestion(number, "Question?", "Details", TJOVAskKind::YesNo, 0, false, true, dontAsk),
        c.answer);
    EXPECT_TRUE(seen.hasDontAsk);
    EXPECT_FALSE(dontAsk);
    // An answer is stored only when the box was ticked; a ticked box closed by the close box
    // stores Cancel.
    EXPECT_EQ(TJOVMessages::HasDontAgainValue(number), c.stored);
    if (c.stored) {
      EXPECT_EQ(TJOVMessages::GetDontAgainValue(number), c.answer);
      // The question text is stored under "s" plus the number, e.g. "s4402", with its lines joined
      // by \r\n.
      EXPECT_EQ(TJOVSettings::GetInstance().ReadString("DontAgain", QStringLiteral("s%1").arg(number), ""),
                "Question?\r\n\r\nDetails");
    }
  }
}

// A Swedish user met English captions and buttons in every message box and in the question before
// a file goes to the trash.
TEST_F(MessageDialog, ProgramTextsNameCaptionsAndButtons) {
  test::ScopedSwedishTexts swedish;
  struct Case {
    const char* name;
    std::function<void()> show;
    const char* caption;
    QStringList buttons;
  };
  // The expected button texts are listed in sorted order, matching how Seen records them.
  const Case cases[] = {
      {"error", [] { TJOVMessages::ShowMsg(TJOVMessageKind::Error, 1715, "x"); }, "Fel 1715", {"OK"}},
      {"warning", [] { TJOVMessages::ShowMsg(TJOVMessageKind::Warning, 1715, "x"); }, "Varning 1715", {"OK"}},
      {"information",
       [] { TJOVMessages::ShowMsg(TJOVMessageKind::Information, 4326, "x"); },
       "Information 4326",
       {"OK"}},
      {"question",
       [] { TJOVMessages::AskMsg(4333, "x", TJOVAskKind::YesNoCancel); },
       "Bekräfta 4333",
       {"&Ja", "&Nej", "Avbryt"}},
      {"ok or cancel",
       [] { TJOVMessages::AskMsg(4333, "x", TJOVAskKind::OkCancel); },
       "Bekräfta 4333",
       {"Avbryt", "OK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    OnNextDialog(seen, CloseBox);
    c.show();
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.buttonTexts, c.buttons);
  }
}

TEST_F(MessageDialog, TrashQuestionIsTheProgramsOwnBox) {
  test::ScopedSwedishTexts swedish;
  const QString folder = test::MakeTempFolder();
  // Markup and an ampersand in the file name check that the path is shown literally inside the
  // quoted text.
  const QString file = folder + "/<b>Bokslut & Co<i>.wfd";
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  }
  Seen seen;
  OnNextDialog(seen, Click(QDialogButtonBox::No));
  bool notAborted = true;
  // Answering No returns false, clears notAborted, and leaves the file where it was.
  EXPECT_FALSE(TFileUtils::DeleteByShell(/*toRecycleBin=*/true, file, notAborted, /*confirm=*/true));
  EXPECT_TRUE(seen.shown);
  EXPECT_FALSE(notAborted);
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_EQ(seen.caption, "Bekräfta borttagning");
  EXPECT_EQ(seen.text, "Vill du flytta \"" + file + "\" till papperskorgen?");
  EXPECT_EQ(seen.format, Qt::PlainText);
  EXPECT_EQ(seen.buttonTexts, QStringList({"&Ja", "&Nej"}));
}

// A short message made a box narrower than its caption, which the title bar cut off.
TEST_F(MessageDialog, ShortMessageLeavesRoomForTheCaption) {
  // The display name is saved so it can be restored right after the call, which has already
  // recorded what the box showed.
  const QString displayName = QGuiApplication::applicationDisplayName();
  // A long display name makes the caption wider than the short message text.
  QGuiApplication::setApplicationDisplayName("Brennvik Workflow Application");
  Seen seen;
  OnNextDialog(seen, Click(QDialogButtonBox::Ok));
  TJOVMessages::ShowMsg(TJOVMessageKind::Information, 4326, "SSN is not correct");
  QGuiApplication::setApplicationDisplayName(displayName);
  // The box must be wider than the bold caption plus display name, or the title bar would cut the
  // caption off.
  EXPECT_GT(seen.width, seen.captionWidth);
}

}  // namespace
}  // namespace jov
