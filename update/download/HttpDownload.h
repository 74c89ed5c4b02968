#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace jov {

// Result codes of a transfer.
enum HttpResult : int {
  kHttpDone = 0,
  kHttpAborted = 1,
  kHttpFileExists = 2,
  kHttpErrorStatus = 3,
  kHttpNotConnected = 4,
  kHttpFailed = 99,
};

// The connection policy that the publisher's programs share: 0 not connected, 1 ask before every
// automatic use of the Internet, 2 use it without asking.
class TInternetSettingsFrame {
 public:
  // "ConnectionType" under the current user's "Common settings\InternetConnection" of the settings
  // store's company; 2 when missing or any value but 0, 1 and 2. A value of another type raises.
  static uint8_t GetConnectionType();
  static bool IsValidConnectionType(int value);
};

struct TJOVHttproxySettingsRecord {
  bool Enabled = false;
  QString Server;
  int Port = 0;
  bool BasicAuthorisation = false;
  QString Username;
  // Plain text; never logged or shown.
  QString Password;
};

// The current user's "Common settings\HttpProxy" of the settings store's company; false when the key
// cannot be opened (it is never created). Missing values keep the record's defaults; a value of
// another type raises.
[[nodiscard]] bool ReadHttpProxySettings(TJOVHttproxySettingsRecord& record);

// The key the stored proxy password is scrambled with: the common setting
// "Security"/"ProxyPasswordKey", the publisher's built-in key when it is not set.
QByteArray ProxyPasswordKey();

// The proxy a transfer uses: the stored one when it is enabled, else a record that is not enabled
// (no proxy at all, not even one from the environment).
TJOVHttproxySettingsRecord TransferProxy();

class THttpDownloadController;

// Progress of a transfer; setting abort stops it at its next block.
using TJovHttpProgressEvent = std::function<void(THttpDownloadController& sender, quint32 totalBytes,
                                                 quint32 bytesReceived, bool& abort)>;

// The state of one transfer and its proxy.
class THttpDownloadController {
 public:
  THttpDownloadController();

  quint32 BytesReceived = 0;
  quint32 TotalBytes = 0;
  bool DownloadFinished = false;
  bool Terminated = false;
  TJovHttpProgressEvent OnProgress;
  TJOVHttproxySettingsRecord Proxy;

  // One block arrived; true when the handler asked to abort.
  bool Work(qint64 received, qint64 total);
};

class CurlTransfer;

// Fetches one address into one new local file (libcurl, on a thread of its own). The call returns
// when the transfer is over; the event loop runs meanwhile, so windows keep painting (user input
// only reaches them while a progress handler is set, as that handler's window offers Cancel; input
// made otherwise is kept and applied once the transfer is over, as after any wait). At
// the deadline, a cap (the file's, 4 MB of the other answers' bodies, or 64 KB of headers) or Cancel
// the connection is closed at once and the call returns. A host that sends less than 2 KB a second for the
// time-out without progress
// ("Update"/"TransferTimeout") is given up.
class TJovHttp {
 public:
  TJovHttp();
  ~TJovHttp();
  TJovHttp(const TJovHttp&) = delete;
  TJovHttp& operator=(const TJovHttp&) = delete;

  QString Url() const { return url_; }
  // "http://" is put in front of an address without a scheme.
  void SetUrl(const QString& value);
  QString LocalFilePath;
  void SetOnProgress(TJovHttpProgressEvent handler) { controller_->OnProgress = std::move(handler); }

  quint32 BytesRecived() const { return controller_->BytesReceived; }
  quint32 TotalBytes() const { return controller_->TotalBytes; }
  bool DownloadFinished() const { return controller_->DownloadFinished; }
  bool Terminated() const { return controller_->Terminated; }
  // The last HTTP status the server answered with; 0 when there was none.
  int HttpStatus() const { return status_; }
  // Why the last transfer failed, for the debug message.
  QString ErrorText() const { return errorText_; }

  // Most bytes the file may have: the transfer fails (99) as soon as more are announced or arrive.
  // 0 sets no cap. The answers that are not the file (an error, authentication or redirect page;
  // every answer to Exists) have 4 MB of body together, apart from this cap.
  qint64 MaxBytes = 0;
  // Milliseconds the whole transfer may take before it fails (99), however slowly bytes still
  // arrive. 0 sets no deadline; the time-out without progress holds in any case.
  qint64 DeadlineMs = 0;

  // Called once a transfer without a progress handler has run for kSlowAfterMs: the window it
  // returns (which may offer Cancel) lives until the transfer ends, and user input is let through
  // from then on.
  std::function<std::unique_ptr<QObject>(TJovHttp& http)> OnSlow;
  static constexpr int kSlowAfterMs = 700;

  // One of the result codes. The local file is created exclusively and removed again unless the
  // transfer ends with 0; raises EOSError when it cannot be created.
  int Download();

  // Whether the address answers with status 200 or 302 (after the redirects that can be followed),
  // within DeadlineMs; the body is not fetched. False when cancelled (Terminated).
  [[nodiscard]] bool Exists();

  // Stops the running transfer at once: Download returns 1. Nothing happens when none runs.
  void Cancel();
  // Stops every transfer that runs in this process (the program is ending); on the main thread, from
  // its event loop.
  static void CancelAll();

 private:
  int Transfer(int fd);
  // Runs the event loop until the transfer is over; Cancel reaches it meanwhile.
  void Wait(CurlTransfer& transfer);

  std::unique_ptr<THttpDownloadController> controller_;
  CurlTransfer* running_ = nullptr;
  QString url_;
  int status_ = 0;
  QString errorText_;
};

// Puts "http://" in front of an address that has no scheme.
QString WithHttpScheme(const QString& address);

// One transfer of Host + PathAndFile into LocalFile; 99 also when the file cannot be created.
int HTTPGetFile(const QString& host, const QString& pathAndFile, const QString& localFile,
                TJovHttpProgressEvent onProgress);

// Whether the address answers with status 200 or 302 (after the redirects that can be followed),
// within deadlineMs (0: the time-out without progress only).
bool UrlExists(const QString& address, qint64 deadlineMs = 0);

}  // namespace jov
