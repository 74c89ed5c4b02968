#pragma once

#include <QCryptographicHash>
#include <QDir>

#include "platform/shell/Shell.h"
#include "shared/framework/TempFiles.h"
#include "tests/support/FakeShell.h"
#include "tests/update/CryptoFixtures.h"
#include "tests/update/UpdateServerFixture.h"
#include "tests/update/ZipFixtures.h"
#include "update/common/UpdateFolders.h"
#include "update/forms/UpdateProgressForm.h"

namespace jov::test {

// The update server with signed packs, a publisher's key in the settings, and a shell that records
// the updater's start.
class PackServerTest : public UpdateServerTest {
 protected:
  void SetUp() override {
    UpdateServerTest::SetUp();
    TJovUpdateSettings::GetInstance().Title = QStringLiteral("Tessdal Ostrand");
  }

  // Serves bytes as a pack under the configured path; the pack's own address names another host.
  UpdateDownload Publish(const QByteArray& name, const QByteArray& bytes) {
    files["/Update/Workflow/" + name] = Ok(bytes);
    return {QStringLiteral("http://elsewhere.example/other/") + QString::fromUtf8(name),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
            QString::fromLatin1(publisher.SignBase64(bytes)),
            QString::fromUtf8(name),
            MaxPackBytes(static_cast<int>(bytes.size() / 1024) + 1),
            PackDeadlineMs(static_cast<int>(bytes.size() / 1024) + 1)};
  }

  UpdateDownload PublishZip(const QByteArray& name, const std::vector<ZipItem>& items) {
    return Publish(name, MakeZip(MakeTempFolder("zip") + "/" + QString::fromUtf8(name), items));
  }

  QString UnpackFolder(int n) { return UpdateBackupFolder() + QStringLiteral("upd%1/").arg(n); }

  FakeShell shell;
  ScopedShell shellScope{shell};
};

}  // namespace jov::test
