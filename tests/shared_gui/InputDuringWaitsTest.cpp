// A hold on the person's input (the page about to change under it) and the dialogs opened while it
// lasts.
#include <gtest/gtest.h>

#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include "platform/automation/InputDuringWaits.h"
#include "tests/support/WaitUntil.h"

namespace jov {
namespace {

using automation::InputDuringWaits;

// A refresh decided inside a call's wait holds from that loop's level down. A dialog opened once
// the call was back ran its loop at that very level, and its buttons did nothing until the page had
// shown: a click on its Add did not add, and a test that went on waited on the dialog for good.
TEST(InputDuringWaitsTest, AModalDialogTakesItsOwnInputWhileAHoldMadeInsideAWaitLasts) {
  QWidget window;
  auto* field = new QLineEdit(&window);  // owned by the window
  (new QVBoxLayout(&window))->addWidget(field);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  field->setFocus();

  std::optional<InputDuringWaits::Hold> hold;
  {
    QEventLoop wait;  // the loop of a call's wait, one level above the test's
    QTimer::singleShot(0, &wait, [&] {
      hold.emplace();
      wait.quit();
    });
    wait.exec();
  }

  // The main window's input waits for the hold's end.
  QTest::keyClicks(field, QStringLiteral("a"));
  EXPECT_EQ(field->text(), QString()) << "applied while the hold lasted";

  QDialog dialog(&window);
  auto* add = new QPushButton(QStringLiteral("Add"), &dialog);  // owned by the dialog
  (new QVBoxLayout(&dialog))->addWidget(add);
  int added = 0;
  QObject::connect(add, &QPushButton::clicked, &dialog, [&] {
    ++added;
    dialog.accept();
  });
  QTimer::singleShot(0, &dialog, [&] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(add, Qt::LeftButton);
  });
  // Without the click the dialog would stay: it is closed after a while, so the test ends.
  QTimer::singleShot(3000, &dialog, &QDialog::reject);
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(added, 1);

  hold.reset();
  EXPECT_TRUE(test::WaitUntil([&] { return field->text() == QStringLiteral("a"); }, 5000))
      << "the field holds \"" << field->text().toStdString() << '"';
}

}  // namespace
}  // namespace jov
