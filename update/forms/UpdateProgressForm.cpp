/*
 * The dialog's first showing queues RunUpdateProcess, which runs Run while running_ is set and
 * then turns its result into StoredResult. A one-second timer closes the dialog with Accepted or
 * Rejected once the run is over and an outcome is stored. Run fetches the entries of Urls one by
 * one and checks each file's hash and signature, dropping refused or failed packs from Urls. It
 * unpacks the zips into a fresh folder under one shared byte budget, writes the updater's command
 * and wait files, then starts the updater and hands the run's files over. Cancel sets
 * AbortRequested, which the progress callback passes to the download, and stops the transfer under
 * way through transfer_.
 */
#include "update/forms/UpdateProgressForm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>

#include "platform/debuglog/DebugLog.h"
#include "platform/shell/ProcessIdentity.h"
#include "platform/shell/Shell.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ProgramEnd.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"
#include "update/common/UpdateFolders.h"
#include "update/common/UpdateSettings.h"
#include "update/common/UpdateUi.h"
#include "update/download/HttpDownload.h"
#include "update/install/ServicePackFiles.h"

namespace jov {
namespace {

const QString kDebugPrefix = QStringLiteral("TUpdateProgressForm.RunUpdateProcess: ");

// Always goes to the debug output; when the update settings' Debug is set, the same text is also
// shown to the user as a plain message.
void DebugMessage(const QString& text) {
  OutputDebugString(kDebugPrefix + text);
  if (TJovUpdateSettings::GetInstance().Debug) UpdateUi().ShowPlainMessage(kDebugPrefix + text);
}

// The test ignores case, so "PACK.ZIP" counts as a zip as well.
bool IsZip(const QString& path) { return path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive); }

}  // namespace

// Hash, signature and local name are passed through unchanged; the byte cap and the deadline are
// derived from the pack's declared size.
UpdateDownload DownloadOf(const TServicePack& pack) {
  return {pack.Location,           pack.Sha256,
          pack.Signature,          pack.LocalFileName(),
          MaxPackBytes(pack.Size), PackDeadlineMs(pack.Size)};
}

// The timer starts here and polls every second, so the dialog closes at most about a second after
// the run has settled its outcome.
TUpdateProgressForm::TUpdateProgressForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ResStr("SUpdateProcessCaption", "Update process"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);  // owned by this form
  // Each call adds a caption label and a bar without text below it, then returns the bar.
  const auto bar = [&](const char* id, const char* text) {
    layout->addWidget(new QLabel(ResStr(id, text), this));
    auto* progress = new QProgressBar(this);
    progress->setTextVisible(false);
    layout->addWidget(progress);
    return progress;
  };
  GetProgressBar = bar("SUpdateDownloadingProcess", "Downloading process");
  GetAllProgressBar = bar("SUpdateTotalDownloadingProcess", "Total downloading process");
  IntstallProgressBar = bar("SUpdateExtractionProcess", "Extraction process");
  CancelButton = new QPushButton(ResStr("SCancelButton", "Cancel"), this);
  layout->addWidget(CancelButton, 0, Qt::AlignRight);
  connect(CancelButton, &QPushButton::clicked, this, &TUpdateProgressForm::CancelClick);
  Timer.setInterval(1000);
  connect(&Timer, &QTimer::timeout, this, &TUpdateProgressForm::TimerTick);
  Timer.start();
  resize(360, sizeHint().height());
}

void TUpdateProgressForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // started_ makes sure the run starts only once, even when the form is hidden and shown again.
  if (!started_) {
    started_ = true;
    // From the event loop, once the form is on the screen.
    QTimer::singleShot(0, this, &TUpdateProgressForm::RunUpdateProcess);
  }
}

void TUpdateProgressForm::reject() { CancelClick(); }

void TUpdateProgressForm::closeEvent(QCloseEvent* event) {
  // The close is refused here; TimerTick ends the dialog once StoredResult is settled.
  event->ignore();
  CancelClick();
}

void TUpdateProgressForm::CancelClick() {
  // The button is disabled once downloading is over, so a late Cancel is ignored from then on.
  // While the run goes on, only the flag and the transfer's Cancel take effect, and Run's result
  // decides StoredResult.
  if (!CancelButton->isEnabled()) return;
  AbortRequested = true;
  if (transfer_) transfer_->Cancel();
  if (!running_) StoredResult = Cancel;
}

void TUpdateProgressForm::TimerTick() {
  // Ok becomes Accepted; Cancel becomes Rejected.
  if (running_ || StoredResult == Working) return;
  done(StoredResult == Ok ? QDialog::Accepted : QDialog::Rejected);
}

void TUpdateProgressForm::Progress(THttpDownloadController&, quint32 totalBytes, quint32 bytesReceived,
                                   bool& abort) {
  // The abort flag is handed back with every block, so a Cancel also stops the transfer at its
  // next block.
  abort = AbortRequested;
  // QProgressBar takes int, so the value is clamped: a total of 3,000,000,000 becomes
  // 2,147,483,647. The maximum is only set when it changes.
  const int total = static_cast<int>(std::min<quint32>(totalBytes, INT32_MAX));
  if (total != GetProgressBar->maximum()) GetProgressBar->setMaximum(total);
  GetProgressBar->setValue(static_cast<int>(std::min<quint32>(bytesReceived, INT32_MAX)));
}

void TUpdateProgressForm::SplitPatchFiles(QStringList& files, QStringList& patchFiles) {
  // Walks from the end, so takeAt never shifts an entry that is still to be visited. As a result,
  // patches reach patchFiles in reverse order. Only the file name is tested, so a ".upd" in a
  // folder name does not count.
  for (qsizetype i = files.size() - 1; i >= 0; --i)
    // A zip is unpacked and then removed: the updater must never be sent to it.
    if (QFileInfo(files[i]).fileName().contains(QLatin1String(".upd")) && !IsZip(files[i]))
      patchFiles << files.takeAt(i);
}

void TUpdateProgressForm::RunUpdateProcess() {
  // While running_ is set, CancelClick and TimerTick leave StoredResult to this method.
  running_ = true;
  bool started = false;
  try {
    started = Run();
  } catch (const Exception& e) {
    Success = false;
    UpdateUi().ShowPlainMessage(e.Message());
  }
  running_ = false;
  // The outcome is Ok only when the updater was started. Every other end, a partly successful run
  // included, gives Cancel, so the dialog is rejected.
  StoredResult = started ? Ok : Cancel;
}

bool TUpdateProgressForm::Run() {
  const TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  // Starts true; any dropped pack, failed unpack or unstarted updater clears it, even when the run
  // goes on.
  Success = true;
  UnpackFolder.clear();
  struct Downloaded {
    QString path;
    QString name;
  };
  std::vector<Downloaded> downloaded;
  // Zips are removed on every path; patches and other downloads stay for the updater.
  struct ZipRemover {
    std::vector<Downloaded>& files;
    ~ZipRemover() {
      for (const Downloaded& d : files)
        if (IsZip(d.path)) QFile::remove(d.path);
    }
  } remover{downloaded};

  const QString temp = GetTempFilePath();
  const QString publicKey = UpdatePublicKey();
  // The maximum is the count of packs at the start; the value shown is the number of verified
  // downloads.
  GetAllProgressBar->setMaximum(static_cast<int>(Urls.size()));
  bool stopped = false;
  size_t index = 0;
  // index only advances after a verified download. Every other branch erases the entry at index or
  // clears Urls, so each pass shrinks the work left.
  while (index < Urls.size()) {
    // This range holds until Progress reports the transfer's real total.
    GetProgressBar->setRange(0, 1000);
    GetProgressBar->setValue(0);
    GetAllProgressBar->setValue(static_cast<int>(downloaded.size()));
    // The entry is copied because the branches below may erase it from Urls.
    const UpdateDownload download = Urls[index];
    QString host, path, fileName;
    SplitUrl(download.Url, host, path, fileName);
    // A second pack with a local name already downloaded would overwrite the first one's file.
    const bool usedName = std::any_of(downloaded.begin(), downloaded.end(),
                                      [&](const Downloaded& d) { return d.name == download.LocalName; });
    // The pack is left out: it is not the publisher's, and nothing of it is installed.
    const auto refuse = [&](const QString& reason) {
      DebugMessage(reason);
      TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kUpdateNotVerified, msg::UpdateNotVerified());
      // index is not advanced, so the next pack moves into this slot and is handled on the next
      // pass.
      Urls.erase(Urls.begin() + static_cast<std::ptrdiff_t>(index));
      Success = false;
    };
    // The signed information file cannot name such a pack.
    if (!IsPlainFileName(fileName) || !IsPlainFileName(download.LocalName) || usedName) {
      refuse(QStringLiteral("\"%1\" is no service pack to save as \"%2\"")
                 .arg(download.Url, download.LocalName));
      continue;
    }
    // The updater only takes zips and patches: any other pack would be fetched for nothing.
    if (!IsZip(download.LocalName) && !download.LocalName.contains(QLatin1String(".upd"))) {
      DebugMessage(QStringLiteral("\"%1\" is neither a zip nor a patch").arg(download.Url));
      TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kExtractFailed, msg::ExtractFailed(), fileName);
      Urls.erase(Urls.begin() + static_cast<std::ptrdiff_t>(index));
      Success = false;
      continue;
    }
    const QString local = temp + download.LocalName;
    const QByteArray native = QFile::encodeName(local);
    struct stat st {};
    // lstat finds a link itself rather than its target, and unlink removes the link, not what it
    // points to. If unlink fails, the error is shown but the download is still tried.
    if (::lstat(native.constData(), &st) == 0 && ::unlink(native.constData()) != 0) {
      const int error = errno;
      TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kDeleteFileFailed, msg::DeleteFileFailed(local));
      DebugMessage(FormatSystemError(error));
    }
    // An exception from the transfer leaves this value, so it is handled like an ordinary failed
    // download.
    int code = kHttpFailed;
    try {
      TJovHttp http;
      http.SetOnProgress([this](THttpDownloadController& sender, quint32 total, quint32 received,
                                bool& abort) { Progress(sender, total, received, abort); });
      http.LocalFilePath = local;
      // Only the file name of the pack's address is used, percent-encoded and appended to the
      // configured host and path.
      http.SetUrl(settings.GetHost() + settings.GetPath() +
                  QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
      http.MaxBytes = download.MaxBytes;
      http.DeadlineMs = download.DeadlineMs;
      // Forget is declared after http, so it clears transfer_ before http is destroyed, on a
      // normal exit and on an exception alike.
      transfer_ = &http;
      struct Forget {
        TJovHttp*& transfer;
        ~Forget() { transfer = nullptr; }
      } forget{transfer_};
      code = http.Download();
      if (code == kHttpFailed) OutputDebugString(kDebugPrefix + http.ErrorText());
    } catch (const Exception& e) {
      DebugMessage(e.Message());
    }
    if (code == kHttpDone) {
      try {
        VerifyServicePack(local, download.Sha256, download.Signature, publicKey);
        downloaded.push_back({local, download.LocalName});
        // Non-zip downloads are registered with Files, so they are removed with the form unless
        // the updater starts. Zips are left to ZipRemover.
        if (!IsZip(local)) Files.AddDownload(local);
        ++index;
        continue;
      } catch (const EServicePackRejected& e) {
        // A rejected file is deleted at once.
        QFile::remove(local);
        refuse(e.Message());
        continue;
      }
    }
    // An abort or a missing connection ends the whole download phase. The remaining packs are
    // dropped and nothing is installed, not even the packs already fetched.
    if (code == kHttpAborted || code == kHttpNotConnected) {
      if (code == kHttpAborted)
        TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kDownloadTerminated,
                              msg::DownloadTerminated());
      else
        TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kNoInternetConnection,
                              msg::NoInternetConnection());
      Urls.clear();
      Success = false;
      stopped = true;
      break;
    }
    // Any other failure drops only this pack, and the loop goes on with the next one.
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kDownloadFailed,
                          msg::DownloadFailed(QFileInfo(fileName).completeBaseName()));
    Urls.erase(Urls.begin() + static_cast<std::ptrdiff_t>(index));
    Success = false;
  }
  GetProgressBar->setValue(GetProgressBar->maximum());
  GetAllProgressBar->setValue(GetAllProgressBar->maximum());
  // The run can no longer end half-way.
  CancelButton->setEnabled(false);
  // The user was told that nothing will be installed.
  if (stopped || downloaded.empty()) return false;

  QStringList files;
  for (const Downloaded& d : downloaded) files << d.path;
  QStringList patches;
  SplitPatchFiles(files, patches);
  // The folder comes from Files, so it is removed with the form unless it is handed over.
  UnpackFolder = Files.NewUnpackFolder();
  IntstallProgressBar->setMaximum(static_cast<int>(downloaded.size()));
  // One budget covers every zip of the run: each unpack lowers it by what it extracted. For
  // example, a budget of 100 MB and packs of 30 MB and 50 MB leave 20 MB for a third pack.
  qint64 budget = MaxUnpackBytes();
  for (size_t i = 0; i < downloaded.size(); ++i) {
    IntstallProgressBar->setValue(static_cast<int>(i));
    // Patches are skipped here but still advance the bar.
    if (!IsZip(downloaded[i].path)) continue;
    try {
      UnpackServicePack(downloaded[i].path, UnpackFolder, budget);
    } catch (const EServicePackRejected& e) {
      // That pack fails as a whole; the others go on.
      TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kExtractFailed, msg::ExtractFailed(),
                            downloaded[i].name);
      DebugMessage(e.Message());
      Success = false;
    }
  }
  IntstallProgressBar->setValue(IntstallProgressBar->maximum());

  QStringList names;
  // Only the top level of the folder is listed, so only what the unpacks placed there is named in
  // the commands.
  FindFiles(UnpackFolder, QStringLiteral("*.*"), QString(), names, /*fullPath=*/false, /*recursive=*/false);
  // Nothing is left to do when no zip gave an item and no patch was fetched.
  if (names.isEmpty() && patches.isEmpty()) return false;
  const QString commands = UnpackFolder + kUpdateCommandsFile;
  WriteUpdateCommands(commands, names, patches);
  // The updater waits for this very process, whatever becomes of the program file meanwhile.
  const std::optional<ProcessIdentity> self = IdentifyProcess(QCoreApplication::applicationPid());
  // This throws out of Run; RunUpdateProcess shows the message and the run ends as not started.
  if (!self) throw EOSError(QStringLiteral("This program's process cannot be told to the updater"));
  WriteUpdaterWait(UnpackFolder + kUpdaterWaitFile, *self);
  TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kRestartForUpdate,
                        msg::RestartForUpdate(settings.Title));
  // Asked to end meanwhile (the session ends): the program ends without an updater to start it
  // again.
  if (ProgramEnd::Ending()) {
    OutputDebugString(kDebugPrefix + QStringLiteral("the program is ending: the updater is not started"));
    Success = false;
    return false;
  }
  try {
    // Arguments: title, full path of the program, the command file and the updater parameter. The
    // updater runs in the program folder.
    Shell().StartProcess(
        UpdaterProgram(),
        {settings.Title, settings.ExeFolder + settings.ExeName, commands, settings.UpdaterParameter},
        settings.ExeFolder);
  } catch (const EOSError& e) {
    UpdateUi().ShowPlainMessage(e.Message());
    Success = false;
    return false;
  }
  // Only reached after a successful start; the files now outlive the form.
  Files.HandOver();
  return true;
}

}  // namespace jov
