// The program's windows while a transfer without a window of its own runs (the automatic update
// check): they paint, but what the user clicks or types meanwhile is not applied afterwards.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/download/HttpDownload.h"

namespace jov {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::LoopbackHttpServer;

class TransferWaitTest : public test::UpdateTest {};

TEST_F(TransferWaitTest, InputMadeWhileATransferWithoutItsWindowRunsIsDropped) {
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
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  field->setFocus();
  bool usedDuringTransfer = false;
  TJovHttp http;
  QTimer::singleShot(50, &window, [&] {
    usedDuringTransfer = !http.DownloadFinished();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("ab"));
  });
  http.SetUrl(server.Url("/wf1_5.xml"));
  http.LocalFilePath = test::MakeTempFolder("transfer-wait") + "/wf1_5.xml";
  ASSERT_EQ(http.Download(), kHttpDone) << http.ErrorText().toStdString();
  ASSERT_TRUE(usedDuringTransfer);
  // Whatever kept input would do, it would do now.
  QTest::qWait(200);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(field->text(), QString());

  // Once the transfer is over the window takes input as ever.
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClicks(field, QStringLiteral("ab"));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(field->text(), QStringLiteral("ab"));
}

}  // namespace
}  // namespace jov
