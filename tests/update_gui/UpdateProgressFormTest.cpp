/*
 * Exercises TUpdateProgressForm, which downloads the chosen packs and refuses any whose digest,
 * signature, size or names fail. It unpacks zips into a numbered unpack folder, writes an UpdCmds
 * list and starts the external updater. Tests hand the form UpdateDownload entries through Urls.
 * They either call RunUpdateProcess directly and read StoredResult and Success, or run exec so
 * that Cancel can be pressed during a transfer. The checks cover the messages shown, the UpdCmds
 * text, the requests the server saw, the files left in the temp folder and the process starts the
 * fixture's shell recorded.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include "tests/update_gui/PackServerFixture.h"
#include "update/check/ServicePackages.h"
#include "update/forms/UpdateProgressForm.h"

namespace jov {
namespace {

class UpdateProgressFormTest : public test::PackServerTest {
 protected:
  // Runs the whole process synchronously. Ok means the updater was handed whatever arrived, while
  // Success stays false once any pack failed.
  TUpdateProgressForm::Outcome Run(std::vector<UpdateDownload> urls) {
    form.Urls = std::move(urls);
    form.RunUpdateProcess();
    return form.StoredResult;
  }
  // One form per test; cases that need a fresh form build their own.
  TUpdateProgressForm form;
};

TEST_F(UpdateProgressFormTest, AFailedPackDoesNotStopTheOthers) {
  const UpdateDownload first = PublishZip("sp1.zip", {{"bin/a.so", "A"}});
  const UpdateDownload third = PublishZip("sp3.zip", {{"c.so", "C"}});
  // Has the first pack's digest and signature but is served from a host the fixture does not run,
  // so its transfer fails.
  const UpdateDownload second{"http://elsewhere.example/sp2.zip", first.Sha256, first.Signature, "sp2.zip",
                              first.MaxBytes};
  EXPECT_EQ(Run({first, second, third}), TUpdateProgressForm::Ok) << "the updater runs with what arrived";
  EXPECT_FALSE(form.Success);
  // 2408 is shown for the failed pack, then 2410, while the remaining packs still go on.
  EXPECT_EQ(messages->Numbers(), QStringList({"2408", "2410"}));
  // The message names the failed pack by its name without the .zip extension.
  EXPECT_TRUE(messages->shown[0].contains("sp2")) << messages->shown[0].toStdString();
  EXPECT_FALSE(messages->shown[0].contains("sp2.zip"));
  EXPECT_EQ(Requests("/Update/Workflow/sp1.zip"), 1) << "fetched from the configured host and path";
  const QString folder = UnpackFolder(1);
  EXPECT_EQ(form.UnpackFolder, folder);
  // Lines end in CRLF. A zip contributes the base names of its files under [replace], so bin/a.so
  // appears as a.so.
  EXPECT_EQ(test::ReadFile(folder + "UpdCmds"), "[replace]\r\na.so\r\nc.so\r\n");
  ASSERT_EQ(shell.starts.size(), 1u);
  const auto& settings = TJovUpdateSettings::GetInstance();
  // The updater starts in ExeFolder with four arguments: the title, the main program's path, the
  // command file and an empty last argument.
  EXPECT_EQ(shell.starts[0], (test::Start{settings.ExeFolder + "JovUpdate",
                                          {"Tessdal Ostrand", program + "Ploverk", folder + "UpdCmds", ""},
                                          settings.ExeFolder}));
  EXPECT_FALSE(QFile::exists(GetTempFilePath() + "sp1.zip")) << "zips are removed";
}

// Patches are not unpacked. They stay in the temp folder and are listed by full path under [patch]
// after the replaced files, the one given last first: sp7 before sp5.
TEST_F(UpdateProgressFormTest, PatchesAreHandedOverBesideTheReplacedFilesLastFirst) {
  const UpdateDownload patch = Publish("sp5.upd", "patch bytes");
  const UpdateDownload zip = PublishZip("sp6.zip", {{"a.dll", "A"}, {"B.exe", "B"}});
  const UpdateDownload later = Publish("sp7.upd", "later patch");
  EXPECT_EQ(Run({patch, zip, later}), TUpdateProgressForm::Ok);
  EXPECT_TRUE(form.Success);
  const QByteArray temp = GetTempFilePath().toUtf8();
  EXPECT_EQ(test::ReadFile(UnpackFolder(1) + "UpdCmds"),
            "[replace]\r\na.dll\r\nB.exe\r\n[patch]\r\n" + temp + "sp7.upd\r\n" + temp + "sp5.upd\r\n");
  // The zip is removed once unpacked, while the patch file stays for the updater.
  EXPECT_FALSE(QFile::exists(temp + "sp6.zip"));
  EXPECT_EQ(test::ReadFile(temp + "sp5.upd"), "patch bytes");
}

// Only a trailing .zip marks a zip, so sp8.update.zip is unpacked despite the .upd inside its
// name.
TEST_F(UpdateProgressFormTest, AZipWhoseNameHoldsUpdIsUnpackedAndNeverHandedOverAsAPatch) {
  const UpdateDownload zip = PublishZip("sp8.update.zip", {{"c.so", "C"}});
  EXPECT_EQ(Run({zip}), TUpdateProgressForm::Ok);
  EXPECT_EQ(test::ReadFile(UnpackFolder(1) + "UpdCmds"), "[replace]\r\nc.so\r\n");
}

TEST_F(UpdateProgressFormTest, UncheckedOrHostilePacksInstallNothingOfThemselves) {
  // Set to 1 so that the 2 MiB entry further down exceeds the limit, while the one-byte entries
  // stay below it.
  TJOVSettings::GetInstance().WriteInteger("Update", "MaxUnpackSize", 1);
  const UpdateDownload good = PublishZip("good.zip", {{"good.so", "G"}});
  UpdateDownload wrongDigest = PublishZip("digest.zip", {{"d.so", "D"}});
  wrongDigest.Sha256 = good.Sha256;
  UpdateDownload noSignature = PublishZip("unsigned.zip", {{"u.so", "U"}});
  noSignature.Signature.clear();
  UpdateDownload wrongSignature = PublishZip("forged.zip", {{"f.so", "F"}});
  wrongSignature.Signature = test::SigningKey().SignBase64("forged");
  // 3 MiB of patch against a bound from MaxPackBytes(1), so the transfer runs past what was
  // declared.
  UpdateDownload larger = Publish("sp9.upd", QByteArray(3 << 20, 'p'));
  larger.MaxBytes = MaxPackBytes(1);
  UpdateDownload injecting = good;
  // Line breaks in the address or in the saved name would add their own lines to UpdCmds if they
  // got through.
  injecting.Url += "\r\n[replace]\r\nevil.so";
  UpdateDownload badLocalName = good;
  badLocalName.LocalName = "good.zip\r\n[patch]\r\n/etc/passwd";
  const struct {
    const char* name;
    UpdateDownload pack;
    const char* message;
    const char* left;  // a file of the pack that must not be handed over
  } cases[] = {
      {"wrong digest", wrongDigest, "2414", "d.so"},
      {"no signature", noSignature, "2414", "u.so"},
      {"wrong signature", wrongSignature, "2414", "f.so"},
      {"more than declared", larger, "2408", ""},
      {"line breaks in the address", injecting, "2414", ""},
      {"line breaks in the saved name", badLocalName, "2414", ""},
      {"parent folder", PublishZip("up.zip", {{"x.so", "X"}, {"../evil.so", "E"}}), "2409", "x.so"},
      {"backslash path", PublishZip("bs.zip", {{"x.so", "X"}, {"..\\evil.so", "E"}}), "2409", "x.so"},
      {"absolute name", PublishZip("abs.zip", {{"x.so", "X"}, {"/tmp/evil.so", "E"}}), "2409", "x.so"},
      {"link item", PublishZip("link.zip", {{"x.so", "X"}, {"evil.so", "/etc/passwd", true}}), "2409",
       "x.so"},
      {"duplicate names", PublishZip("dup.zip", {{"a/x.so", "1"}, {"b/x.so", "2"}}), "2409", "x.so"},
      {"beyond the size limit", PublishZip("big.zip", {{"x.so", QByteArray(2 << 20, 'x')}}), "2409", "x.so"},
      {"download name", {"http://elsewhere.example/..", good.Sha256, good.Signature, "sp1.zip"}, "2414", ""},
  };
  // Each run takes the next unpack folder number, so run tells which folder this case wrote.
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages->shown.clear();
    shell.starts.clear();
    TUpdateProgressForm each;
    // The bad pack goes first and the good one after it: the good pack must still be handed over,
    // and alone.
    each.Urls = {c.pack, good};
    each.RunUpdateProcess();
    ++run;
    EXPECT_EQ(each.StoredResult, TUpdateProgressForm::Ok);
    EXPECT_FALSE(each.Success);
    // Each refusal shows its own message, followed by 2410.
    EXPECT_EQ(messages->Numbers(), QStringList({c.message, "2410"}));
    const QString folder = UnpackFolder(run);
    EXPECT_EQ(test::ReadFile(folder + "UpdCmds"), "[replace]\r\ngood.so\r\n");
    if (*c.left) {
      EXPECT_FALSE(QFile::exists(folder + c.left));
    }
    EXPECT_FALSE(QFile::exists(folder + "evil.so"));
    // Also covers the oversized patch: a refused download leaves no partial file behind.
    EXPECT_FALSE(QFile::exists(GetTempFilePath() + "sp9.upd")) << "nothing of a refused pack stays";
    EXPECT_EQ(shell.starts.size(), 1u);
  }
}

TEST_F(UpdateProgressFormTest, ASignedPackThatIsNeitherZipNorPatchIsRefusedBeforeItsTransfer) {
  // Both a .exe name and a name without extension give Kind Other, and no request may reach the
  // server for it.
  for (const char* remote : {"sp4.exe", "sp4"}) {
    SCOPED_TRACE(remote);
    const UpdateDownload good = PublishZip("good.zip", {{"good.so", "G"}});
    const UpdateDownload published = Publish(remote, "a program, not a pack");
    TServicePack pack;
    pack.Id = 4;
    pack.Location = published.Url;
    pack.RemoteFileName = QString::fromLatin1(remote);
    pack.Kind = ServicePackKind::Other;
    pack.Sha256 = published.Sha256;
    pack.Signature = published.Signature;
    messages->shown.clear();
    server.requests.clear();
    TUpdateProgressForm each;
    // DownloadOf turns the parsed pack into the entry the form consumes. The local name is sp4
    // without an extension, which is why sp4 is checked below.
    each.Urls = {DownloadOf(pack), good};
    each.RunUpdateProcess();
    EXPECT_FALSE(each.Success);
    EXPECT_EQ(messages->Numbers(), QStringList({"2409", "2410"}));
    EXPECT_EQ(Requests("/Update/Workflow/" + QByteArray(remote)), 0) << "not fetched at all";
    EXPECT_FALSE(QFile::exists(GetTempFilePath() + "sp4"));
    EXPECT_EQ(test::ReadFile(each.UnpackFolder + "UpdCmds"), "[replace]\r\ngood.so\r\n");
  }
}

// A host that keeps sending a byte now and then no longer holds the update for minutes: below the
// lowest rate for the time-out without progress the pack is given up.
TEST_F(UpdateProgressFormTest, ADrippingPackIsGivenUpAfterTheTimeOutWithoutProgress) {
  // A short time-out without progress, so the dripping pack is given up well inside the 10 s
  // checked below.
  TJOVSettings::GetInstance().WriteInteger("Update", "TransferTimeout", 2);
  UpdateDownload dripping = Publish("sp1.upd", QByteArray(1000, 'p'));
  // Digest and signature come from the plain publish; only the serving is replaced by a slow drip
  // of the same bytes.
  files["/Update/Workflow/sp1.upd"] = test::Dripping(QByteArray(1000, 'p'), 50);
  const UpdateDownload good = PublishZip("sp2.zip", {{"b.so", "B"}});
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(Run({dripping, good}), TUpdateProgressForm::Ok) << "the other pack still goes to the updater";
  EXPECT_LT(timer.elapsed(), 10000) << "long before the pack's deadline";
  EXPECT_EQ(messages->Numbers(), QStringList({"2408", "2410"}));
  EXPECT_FALSE(QFile::exists(GetTempFilePath() + "sp1.upd"));
  EXPECT_EQ(test::ReadFile(UnpackFolder(1) + "UpdCmds"), "[replace]\r\nb.so\r\n");
}

TEST_F(UpdateProgressFormTest, WithoutAKeyNothingIsInstalled) {
  TJOVSettings::GetInstance().WriteString("Update", "PublicKey", "");
  // With an empty key the run ends as Cancel after 2414, and the updater never starts.
  EXPECT_EQ(Run({PublishZip("sp1.zip", {{"a.so", "A"}})}), TUpdateProgressForm::Cancel);
  EXPECT_EQ(messages->Numbers(), QStringList{"2414"});
  EXPECT_TRUE(shell.starts.empty());
}

TEST_F(UpdateProgressFormTest, CancelDuringTheFirstTransferInstallsNothingAndClosesSoon) {
  // 8 MiB, so the first transfer is still running when the queued Cancel click reaches the form.
  const UpdateDownload first = Publish("sp1.zip", QByteArray(8 << 20, 'z'));
  const UpdateDownload second = PublishZip("sp2.zip", {{"b.so", "B"}});
  bool clicked = false;
  // A second server serving the same files. It queues a single Cancel click on the form from its
  // first request, and Host is pointed at it below.
  test::LoopbackHttpServer slow([&](const test::HttpRequest& r) {
    if (!clicked) {
      clicked = true;
      // Pressed while the first transfer runs.
      QTimer::singleShot(0, &form, [this] { form.CancelButton->click(); });
    }
    return files.value(r.path);
  });
  TJOVSettings::GetInstance().WriteString("Update", "Host", slow.HostPort());
  form.Urls = {first, second};
  QElapsedTimer timer;
  timer.start();
  // Cancel rejects the dialog instead of letting the run finish.
  EXPECT_EQ(form.exec(), QDialog::Rejected);
  // Far below the thirty seconds a stalled transfer would wait, far above a busy machine's time.
  EXPECT_LT(timer.elapsed(), 15000);
  EXPECT_EQ(messages->Numbers(), QStringList{"2406"});
  // No unpack folder was made, the second pack was never requested and the partial zip was
  // removed.
  EXPECT_TRUE(form.UnpackFolder.isEmpty());
  EXPECT_TRUE(shell.starts.empty());
  EXPECT_EQ(slow.requests.size(), 1) << "the second pack is not fetched";
  EXPECT_FALSE(QFile::exists(GetTempFilePath() + "sp1.zip"));
}

TEST_F(UpdateProgressFormTest, CancelStopsATransferOfAHostThatSendsNothing) {
  UpdateDownload silent = PublishZip("sp1.zip", {{"a.so", "A"}});
  files["/Update/Workflow/sp1.zip"] = test::HttpResponse{200, {}, {}, -1, true};
  form.Urls = {silent};
  // Pressed after half a second, while the silent host has sent nothing at all.
  QTimer::singleShot(500, &form, [this] { form.CancelButton->click(); });
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(form.exec(), QDialog::Rejected);
  EXPECT_LT(timer.elapsed(), 10000) << "not the thirty seconds without progress";
  EXPECT_EQ(messages->Numbers(), QStringList{"2406"});
  EXPECT_TRUE(shell.starts.empty());
}

TEST_F(UpdateProgressFormTest, AnUpdaterThatDoesNotStartIsTold) {
  // The start error text is passed on as a plain message, and the outcome becomes Cancel.
  shell.startError = QStringLiteral("No such file or directory");
  EXPECT_EQ(Run({PublishZip("sp1.zip", {{"a.so", "A"}})}), TUpdateProgressForm::Cancel);
  EXPECT_EQ(ui.plain, QStringList{"No such file or directory"});
  EXPECT_FALSE(form.Success);
}

TEST_F(UpdateProgressFormTest, CancelAfterTheDownloadsChangesNothing) {
  EXPECT_EQ(Run({PublishZip("sp1.zip", {{"a.so", "A"}})}), TUpdateProgressForm::Ok);
  // After a finished run Cancel is disabled, and neither its click nor reject changes the stored
  // Ok.
  EXPECT_FALSE(form.CancelButton->isEnabled());
  form.CancelButton->click();
  form.reject();
  EXPECT_EQ(form.StoredResult, TUpdateProgressForm::Ok);
}

}  // namespace
}  // namespace jov
