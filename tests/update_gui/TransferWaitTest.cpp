// The program's windows while a transfer without a window of its own runs (the automatic update
// check): they paint, and what the user clicks or types meanwhile waits for the transfer's end.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/automation/InputDuringWaits.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/WaitUntil.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/download/HttpDownload.h"

namespace jov {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::LoopbackHttpServer;

class TransferWaitTest : public test::UpdateTest {};

// Input made during the transfer is kept and applied in order when it is over, whether the program
// showed it was busy or not.
TEST_F(TransferWaitTest, InputMadeWhileATransferWithoutItsWindowRunsFollowsTheRuleOfEveryWait) {
  // A second and more of dripping: the input below is made well inside the transfer.
  LoopbackHttpServer server([](const HttpRequest&) {
    HttpResponse answer;
    answer.body = QByteArray(120, 'x');
    answer.dripMs = 10;
    return answer;
  });
  QWidget window;
  auto* layout = new QVBoxLayout(&window);  // owned by the window, as the widgets below
  auto* button = new QPushButton(QStringLiteral("Tick"), &window);
  auto* field = new QLineEdit(&window);
  layout->addWidget(button);
  layout->addWidget(field);
  QObject::connect(button, &QPushButton::clicked, [&] { field->insert(QStringLiteral("+")); });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  field->setFocus();
  const auto use = [&] {
    QTest::keyClicks(field, QStringLiteral("a"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("b"));
  };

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
    field->clear();
    bool usedDuringTransfer = false;
    QString duringTransfer = QStringLiteral("<not used>");
    TJovHttp http;
    QTimer::singleShot(50, &window, [&] {
      if (c.afterBusy) {
        ASSERT_TRUE(test::WaitUntil([] { return automation::InputDuringWaits::Instance().Busy(); }, 5000));
      }
      usedDuringTransfer = !http.DownloadFinished();
      use();
      duringTransfer = field->text();
    });
    http.SetUrl(server.Url("/wf1_5.xml"));
    http.LocalFilePath = test::MakeTempFolder("transfer-wait") + "/wf1_5.xml";
    ASSERT_EQ(http.Download(), kHttpDone) << http.ErrorText().toStdString();
    ASSERT_TRUE(usedDuringTransfer);
    EXPECT_EQ(duringTransfer, QString()) << "applied while the transfer ran";
    // Whatever kept input would do, it would do now.
    QTest::qWait(200);
    EXPECT_EQ(field->text(), QStringLiteral("a+b"));

    // Once the transfer is over the window takes input as ever.
    field->clear();
    use();
    EXPECT_EQ(field->text(), QStringLiteral("a+b"));
  }
}

}  // namespace
}  // namespace jov
