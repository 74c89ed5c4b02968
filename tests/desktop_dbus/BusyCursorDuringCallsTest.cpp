// A window while a bus call of its program waits: what the person does meanwhile, and the busy cursor.
#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "platform/automation/Bus.h"
#include "platform/automation/InputDuringWaits.h"
#include "shared/framework/BusyCursorDuringCalls.h"
#include "tests/support/WaitUntil.h"

namespace jov {
namespace {

// Takes every call and answers none until told.
class HeldCalls : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    held.append(message);
    return true;
  }
  QList<QDBusMessage> held;
};

bool BusyCursorShown() {
  return QGuiApplication::overrideCursor() != nullptr &&
         QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
}

// A window with a button, a text field and an action on Ctrl+S; and a peer on the bus whose answer
// the test holds back.
class CallWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.registerVirtualObject(QStringLiteral("/held"), &calls));
    auto* layout = new QVBoxLayout(&window);  // owned by the window, as the widgets below
    button = new QPushButton(QStringLiteral("Tick"), &window);
    field = new QLineEdit(&window);
    save = new QAction(QStringLiteral("Save"), &window);
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    window.addAction(save);
    layout->addWidget(button);
    layout->addWidget(field);
    QObject::connect(button, &QPushButton::clicked, [this] {
      ++clicks;
      field->insert(QStringLiteral("+"));
    });
    QObject::connect(save, &QAction::triggered, [this] { ++saves; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
  }
  void TearDown() override {
    peer.unregisterObject(QStringLiteral("/held"));
    QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
    QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
  }

  // Calls the peer and waits for its answer; meanwhile runs inside the wait once the call has
  // reached the peer, which then answers.
  void CallWhile(const std::function<void()>& meanwhile) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (calls.held.isEmpty()) return;
      poll.stop();
      meanwhile();
      peer.send(calls.held.takeFirst().createReply());
    });
    poll.start(10);
    const QDBusMessage reply = automation::CallBlocking(
        caller, QDBusMessage::createMethodCall(peer.baseService(), QStringLiteral("/held"),
                                               QStringLiteral("test.Held"), QStringLiteral("Wait")));
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Whatever a kept event would do, it would do now.
    QTest::qWait(200);
  }
  // Typing, a click between the keys and a shortcut, as the user makes them; the click adds a mark
  // to the field's text, so that the text tells the order in which they were applied.
  void UseTheWindow() {
    // A shortcut reaches only the active window; a dialog closed meanwhile may have left none.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClicks(field, QStringLiteral("ab"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("c"));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
  }
  void Reset() {
    field->clear();
    clicks = 0;
    saves = 0;
  }

  QDBusConnection peer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("peer"));
  QDBusConnection caller =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
  HeldCalls calls;
  QWidget window;
  QPushButton* button = nullptr;
  QLineEdit* field = nullptr;
  QAction* save = nullptr;
  int clicks = 0;
  int saves = 0;
};

// Input made while the program waits for a peer. Made at once, it was dropped without a sign (the
// many short waits of a refresh lost clicks and keys); made once the busy cursor showed, it was
// dropped too, and a person typing does not look at the cursor: a key lost from a word. Either way
// it is applied in order once the wait is over (type-ahead). A dialog opened during the wait (a
// question of an event's handler) takes its own input either way.
TEST_F(CallWaitTest, InputIsAppliedInOrderAfterAWaitWhetherTheBusyCursorShowedOrNot) {
  struct Case {
    const char* when;
    bool afterBusy;
  };
  const Case cases[] = {
      {"before the busy cursor shows", false},
      {"while the busy cursor shows", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Reset();
    int dialogResult = -1;
    CallWhile([&] {
      if (c.afterBusy) {
        ASSERT_TRUE(test::WaitUntil([] { return automation::InputDuringWaits::Instance().Busy(); }, 10000));
      }
      UseTheWindow();
      QDialog question(&window);
      auto* yes = new QPushButton(QStringLiteral("Yes"), &question);  // owned by the dialog
      QObject::connect(yes, &QPushButton::clicked, &question, &QDialog::accept);
      QTimer::singleShot(0, yes, [yes] { QTest::mouseClick(yes, Qt::LeftButton); });
      // An answer that is dropped would leave the dialog open: it goes after a long while.
      QTimer::singleShot(30000, &question, &QDialog::reject);
      dialogResult = question.exec();
      // Nothing made in the wait is applied before its end.
      EXPECT_EQ(clicks, 0);
      EXPECT_EQ(field->text(), QString());
    });
    EXPECT_EQ(field->text(), QStringLiteral("ab+c"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(dialogResult, QDialog::Accepted);
    EXPECT_FALSE(automation::InputDuringWaits::Instance().Busy());

    // Once the call is back the window takes input as ever.
    Reset();
    UseTheWindow();
    EXPECT_EQ(field->text(), QStringLiteral("ab+c"));
    EXPECT_EQ(saves, 1);
  }
}

TEST_F(CallWaitTest, TheBusyCursorShowsWhileACallWaitsButNotOverADialogOpenedMeanwhile) {
  const BusyCursorDuringCalls busyCursor;
  bool busyWhileWaiting = false;
  bool busyOverDialog = true;
  CallWhile([&] {
    busyWhileWaiting = test::WaitUntil(BusyCursorShown, 10000);
    QDialog question(&window);
    QTimer::singleShot(BusyCursorDuringCalls::kDelayMs * 3, &question, [&question, &busyOverDialog] {
      busyOverDialog = BusyCursorShown();
      question.accept();
    });
    question.exec();
  });
  EXPECT_TRUE(busyWhileWaiting);
  EXPECT_FALSE(busyOverDialog);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is back once the call is";
}

}  // namespace
}  // namespace jov
