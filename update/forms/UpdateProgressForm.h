#pragma once

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "update/install/UpdateRunFiles.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace jov {

class THttpDownloadController;
class TJovHttp;
class TServicePack;

// One pack to fetch: its address, what it is checked against, and the name it is saved under.
struct UpdateDownload {
  // Only its file name counts: the pack is fetched from the configured host and path.
  QString Url;
  QString Sha256;
  QString Signature;
  // Made by the program (TServicePack::LocalFileName); it decides how the updater gets the pack.
  QString LocalName;
  // The transfer fails as soon as more arrives (MaxPackBytes of the declared size).
  qint64 MaxBytes = 0;
  // Milliseconds the transfer may take (PackDeadlineMs of the declared size); 0 for none.
  qint64 DeadlineMs = 0;
};

// The download of a pack from the signed information file.
UpdateDownload DownloadOf(const TServicePack& pack);

// Downloads the chosen packs, checks and unpacks them into a fresh folder, writes the updater's
// command file and starts the updater. Ends with Accepted once the updater runs.
class TUpdateProgressForm : public QDialog {
  Q_OBJECT

 public:
  enum Outcome { Working = 0, Ok = 1, Cancel = 2 };

  explicit TUpdateProgressForm(QWidget* parent = nullptr);

  // The whole run; the form's first showing starts it.
  void RunUpdateProcess();
  // Moves the patch files (".upd" in the name) from files to patchFiles, the last download first.
  static void SplitPatchFiles(QStringList& files, QStringList& patchFiles);
  // Esc and the close box act as Cancel; the form closes only after the run.
  void reject() override;

  std::vector<UpdateDownload> Urls;
  bool Success = false;
  Outcome StoredResult = Working;
  bool AbortRequested = false;
  // Where the last run unpacked; empty when it unpacked nothing.
  QString UnpackFolder;
  // The run's backups, unpack folder and patches: removed with the form unless the updater started.
  UpdateRunFiles Files;

  QProgressBar* GetProgressBar;
  QProgressBar* GetAllProgressBar;
  QProgressBar* IntstallProgressBar;
  QPushButton* CancelButton;
  QTimer Timer;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CancelClick();
  void TimerTick();
  void Progress(THttpDownloadController& sender, quint32 totalBytes, quint32 bytesReceived, bool& abort);
  bool Run();

  bool started_ = false;
  bool running_ = false;
  // The transfer under way, so that Cancel stops it at once even when no block arrives.
  TJovHttp* transfer_ = nullptr;
};

}  // namespace jov
