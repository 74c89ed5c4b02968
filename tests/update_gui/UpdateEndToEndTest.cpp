#include <gtest/gtest.h>

#include <zlib.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "tests/support/FakeUpdateHost.h"
#include "tests/support/WaitUntil.h"
#include "tests/update_gui/PackServerFixture.h"
#include "update/src/UpdateCheck.h"
#include "update/src/UpdateForm.h"
#include "update/src/UpdateOffer.h"

namespace jov {
namespace {

using test::InformationFile;
using test::PackFor;

quint32 Crc(const QByteArray& bytes) {
  return static_cast<quint32>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                                    static_cast<uInt>(bytes.size())));
}

// Acts on the update form once it is the modal window (it fetches its offer before it shows).
void WhenUpdateFormShown(std::function<void(TUpdateForm&)> act) {
  auto* poll = new QTimer(qApp);  // owned by the application until it has acted
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
    if (auto* form = qobject_cast<TUpdateForm*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      act(*form);
    }
  });
  poll->start();
}

class UpdateEndToEndTest : public test::PackServerTest {};

TEST_F(UpdateEndToEndTest, OfferedPacksReachTheProgramFolderThroughTheUpdater) {
  const QByteArray library = "new library";
  test::WriteFile(program + "libjov.so", "old library");
  test::WriteFile(program + "Ploverk", "#!/bin/sh\necho restarted > \"$(dirname \"$0\")/restarted\"\n");
  QFile::setPermissions(program + "Ploverk", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const TUpdateDownload zip = PublishZip("sp1.zip", {{"lib/libjov.so", library}});
  const TUpdateDownload patch = Publish("sp2.upd", "a patch");
  const auto signedPack = [&](int id, const TUpdateDownload& d, const QByteArray& location) {
    return PackFor(id, "libjov.so", Crc(library),
                   " sha256=\"" + d.Sha256.toUtf8() + "\" signature=\"" + d.Signature.toUtf8() + "\"")
        .replace("http://elsewhere.example/other/sp" + QByteArray::number(id) + ".zip", location);
  };
  info = InformationFile({}, signedPack(1, zip, "http://elsewhere.example/sp1.zip") +
                                 signedPack(2, patch, "http://elsewhere.example/sp2.upd"));
  TJOVSettings::GetInstance().WriteString("Update", "Updater",
                                          qEnvironmentVariable("JOV_BIN_DIR") + "/JovUpdate");
  SystemShell system;
  ScopedShell realStarts(system);
  ui.runForm = [] { return WidgetUpdateUi().RunUpdateForm(); };

  WhenUpdateFormShown([](TUpdateForm& form) {
    ASSERT_EQ(form.RecommendedList->count(), 2);
    form.RecommendedList->item(0)->setCheckState(Qt::Checked);
    form.RecommendedList->item(1)->setCheckState(Qt::Checked);
    form.DownloadButton->click();
    if (form.isVisible()) form.reject();
  });
  test::FakeUpdateHost server14;
  server14.version = QStringLiteral("1.4");
  EXPECT_TRUE(CheckForWorkflowUpdate(server14, /*preserveSettings=*/false, /*manual=*/true));
  EXPECT_EQ(ui.programEnds, 1);
  EXPECT_EQ(messages->Numbers(), QStringList{"2410"});
  EXPECT_EQ(test::ReadFile(UpdateBackupFolder() + "libjov.so"), "old library");

  const QString log = UnpackFolder(1) + "UpdLog";
  ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(log).contains("started"); }, 30000))
      << test::ReadFile(log).toStdString();
  ASSERT_TRUE(test::WaitUntil([&] { return QFile::exists(program + "restarted"); }, 30000));
  EXPECT_EQ(test::ReadFile(program + "libjov.so"), library);
  EXPECT_EQ(test::ReadFile(log), "title Tessdal Ostrand\nparameter \"\"\nreplaced libjov.so\npatch " +
                                     (GetTempFilePath() + "sp2.upd").toUtf8() + "\nstarted " +
                                     (program + "Ploverk").toUtf8() + "\n");

  UpdateOffer second;
  ASSERT_TRUE(second.Load(/*ask=*/false));
  EXPECT_TRUE(second.critical.empty());
  EXPECT_TRUE(second.recommended.empty()) << "nothing left to install";
}

}  // namespace
}  // namespace jov
