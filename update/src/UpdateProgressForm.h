#pragma once

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace jov {

class THttpDownloadController;

// One pack to fetch: its address and what it is checked against.
struct TUpdateDownload {
  QString Url;
  QString Sha256;
  QString Signature;
};

// Downloads the chosen packs, checks and unpacks them into a fresh folder, writes the updater's
// command file and starts the updater. Ends with Accepted once the updater runs.
class TUpdateProgressForm : public QDialog {
  Q_OBJECT

 public:
  enum TStoredResult { Working = 0, Ok = 1, Cancel = 2 };

  explicit TUpdateProgressForm(QWidget* parent = nullptr);

  // The whole run; the form's first showing starts it.
  void RunUpdateProcess();
  // Moves the patch files (".upd" in the name) from files to patchFiles, the last download first.
  static void SplitPatchFiles(QStringList& files, QStringList& patchFiles);
  // Esc and the close box act as Cancel; the form closes only after the run.
  void reject() override;

  std::vector<TUpdateDownload> Urls;
  bool Success = false;
  TStoredResult StoredResult = Working;
  bool AbortRequested = false;
  // Where the last run unpacked; empty when it unpacked nothing.
  QString UnpackFolder;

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
};

}  // namespace jov
