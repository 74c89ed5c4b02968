#include "update/download/HttpDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "platform/automation/InputDuringWaits.h"
#include "platform/files/TempFileGuard.h"
#include "platform/registry/Registry.h"
#include "platform/text/Windows1252.h"
#include "shared/framework/JOVGlobal.h"
#include "shared/framework/JOVSettings.h"
#include "shared/storage/JOVCrypt.h"
#include "update/common/UpdateSettings.h"
#include "update/common/UpdateUi.h"

namespace jov {
namespace {

QString CommonSettingsKey(const QString& name) {
  return "Software\\" + TJOVSettings::GetInstance().Company() + "\\Common settings\\" + name;
}

// The transfers that run now, so that the program's end can stop them all.
std::vector<TJovHttp*>& Running() {
  static std::vector<TJovHttp*> running;
  return running;
}

quint32 Clamp32(qint64 value) {
  if (value < 0) return 0;
  return value > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<quint32>(value);
}

// Header lines of all the answers of one transfer (redirects included) together; a real server
// sends a few kilobytes.
constexpr qint64 kMaxHeaderBytes = 64 * 1024;
// The bodies of the answers that are not the file (an authentication page, a redirect's, an error
// page; every answer to the probe) together, apart from the file's own cap: room for a proxy's
// largest ordinary pages, and still an end to an endless one.
constexpr qint64 kMaxOtherAnswersBytes = 4 * 1024 * 1024;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// One transfer on a thread of its own, so that the window keeps answering; the caller polls it from
// its event loop. Whatever ends it (the deadline, a cap, Cancel) ends it there: the connection is
// closed at once and no byte more is read.
class CurlTransfer {
 public:
  enum class Mode { File, Probe };

  CurlTransfer(const QString& url, const TJOVHttproxySettingsRecord& proxy, int fd, Mode mode,
               qint64 maxBytes, qint64 deadlineMs)
      : fd_(fd), mode_(mode), maxBytes_(maxBytes), deadlineMs_(deadlineMs) {
    GlobalInit();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (!multi_ || !easy_) throw EOSError(QStringLiteral("Cannot start a transfer"));
    url_ = url.toUtf8();
    curl_easy_setopt(easy_, CURLOPT_URL, url_.constData());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    // Never from https to plain http.
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR,
                     url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ? "https" : "http,https");
    // The system's certificates; SSL_CERT_FILE names others, as it does for OpenSSL's own programs.
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, caFile.constData());
    const long stall = TransferTimeoutSeconds();
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, stall);
    // A host that drips gives up as one that stalls.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(kMinBytesPerSecond));
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, stall);
    if (deadlineMs_ > 0) curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(deadlineMs_));
    // Not the library's own cap on the announced size: it holds for every answer, a proxy's
    // challenge page too, which has a bound of its own (OnHeader checks the file's answer).
    if (proxy.Enabled) {
      proxy_ = "http://" + proxy.Server.toUtf8() + ":" + QByteArray::number(proxy.Port);
      curl_easy_setopt(easy_, CURLOPT_PROXY, proxy_.constData());
      if (proxy.BasicAuthorisation) {
        user_ = proxy.Username.toUtf8();
        password_ = proxy.Password.toUtf8();
        curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, user_.constData());
        curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, password_.constData());
        // The credentials go only to a proxy that asks for them.
        curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, CURLAUTH_BASIC | CURLAUTH_ONLY);
      }
    } else {
      // No proxy, not even one from the environment.
      curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    }
    // libcurl reads no_proxy and NO_PROXY itself unless told otherwise: the environment must not
    // send a request past the proxy the settings name.
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &CurlTransfer::OnDebug);
    curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
    curl_multi_add_handle(multi_, easy_);
  }

  ~CurlTransfer() {
    Cancel();
    if (thread_.joinable()) thread_.join();
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
  }
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }

  // From any thread; the transfer's thread wakes at once.
  void Cancel() {
    if (finished_) return;
    cancelled_ = true;
    curl_multi_wakeup(multi_);
  }

  bool Finished() const { return finished_; }
  bool Cancelled() const { return cancelled_; }
  qint64 Received() const { return received_; }
  qint64 Total() const { return total_; }

  // Once finished.
  CURLcode Result() const { return result_; }
  int Status() const { return status_; }
  // Why the transfer was cut off by a limit of ours; empty otherwise.
  QString Limit() const { return limit_; }
  QString ErrorText() const { return QString::fromUtf8(error_[0] ? error_ : curl_easy_strerror(result_)); }

  // Bytes a second below which, held for the time-out without progress, a transfer gives up.
  static constexpr qint64 kMinBytesPerSecond = 2048;

 private:
  void Run() {
    QElapsedTimer elapsed;
    elapsed.start();
    int running = 1;
    while (running && !cancelled_) {
      if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
      if (!running || cancelled_) break;
      // Also here, should the library's own clock be late: the caller is promised the deadline.
      if (deadlineMs_ > 0 && elapsed.elapsed() >= deadlineMs_) {
        limit_ = QStringLiteral("The transfer took longer than %1 ms").arg(deadlineMs_);
        break;
      }
      curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued))
      if (message->msg == CURLMSG_DONE) result_ = message->data.result;
    if (result_ == CURLE_OPERATION_TIMEDOUT && limit_.isEmpty() && deadlineMs_ > 0 &&
        elapsed.elapsed() >= deadlineMs_)
      limit_ = QStringLiteral("The transfer took longer than %1 ms").arg(deadlineMs_);
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    status_ = static_cast<int>(status);
    // Removing the handle closes its connection: a transfer cut off leaves nothing to reuse.
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
    finished_ = true;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const size_t n = size * count;
    if (t->cancelled_) return 0;
    t->headerBytes_ += static_cast<qint64>(n);
    if (t->headerBytes_ > kMaxHeaderBytes) {
      t->limit_ = QStringLiteral("The host sent more than %1 bytes of headers").arg(kMaxHeaderBytes);
      return 0;
    }
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    static const QByteArray kLength = "content-length:";
    if (line.startsWith("HTTP/")) {
      t->announced_ = -1;
    } else if (line.size() > kLength.size() && line.left(kLength.size()).toLower() == kLength) {
      bool ok = false;
      const qint64 announced = line.mid(kLength.size()).trimmed().toLongLong(&ok);
      if (ok) t->announced_ = announced;
    } else if (line.isEmpty() && t->IsFileAnswer() && t->maxBytes_ > 0 && t->announced_ > t->maxBytes_) {
      // A file announced above its cap is refused before a byte of it is read.
      t->limit_ = QStringLiteral("The file is larger than the %1 bytes allowed").arg(t->maxBytes_);
      return 0;
    }
    return n;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const size_t n = size * count;
    if (t->cancelled_) return 0;
    if (t->OverBound()) return 0;
    // The probe learns all it needs from the headers; an error page is not kept either. An
    // authentication page is read (within its bound) so that credentials can follow.
    if (!t->IsFileAnswer()) {
      const int status = t->AnswerStatus();
      return status == 401 || status == 407 ? n : 0;
    }
    if (t->maxBytes_ > 0 && t->received_ + static_cast<qint64>(n) > t->maxBytes_) {
      t->limit_ = QStringLiteral("The file is larger than the %1 bytes allowed").arg(t->maxBytes_);
      return 0;
    }
    for (size_t done = 0; done < n;) {
      const ssize_t w = ::write(t->fd_, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        t->limit_ = QString::fromLocal8Bit(strerror(errno));
        return 0;
      }
      done += static_cast<size_t>(w);
    }
    t->received_ += static_cast<qint64>(n);
    return n;
  }

  static int OnProgress(void* self, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<CurlTransfer*>(self);
    if (total > 0) t->total_ = total;
    return t->cancelled_ || t->OverBound() ? 1 : 0;
  }

  // Every byte of every answer's body as it arrives, also the pages the library skips itself (a
  // challenge's, before it sends the credentials), which never reach OnBody. The file's own bytes
  // are held to its cap in OnBody.
  static int OnDebug(CURL*, curl_infotype type, char*, size_t size, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    if (type != CURLINFO_DATA_IN || t->IsFileAnswer()) return 0;
    t->otherBodyBytes_ += static_cast<qint64>(size);
    if (t->OverBound() && t->limit_.isEmpty())
      t->limit_ = QStringLiteral("The answers that are not the file are larger than the %1 bytes allowed")
                      .arg(kMaxOtherAnswersBytes);
    return 0;
  }

  // The status of the answer whose headers or body arrive now (0 for a proxy's answer to a tunnel).
  int AnswerStatus() const {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
  }
  // Whether the answer arriving now is the file the transfer fetches.
  bool IsFileAnswer() const {
    const int status = AnswerStatus();
    return mode_ == Mode::File && status >= 200 && status <= 299;
  }
  // An endless error, authentication or redirect page must not run until the deadline.
  bool OverBound() const { return otherBodyBytes_ > kMaxOtherAnswersBytes; }

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  std::thread thread_;
  int fd_;
  Mode mode_;
  qint64 maxBytes_;
  qint64 deadlineMs_;
  QByteArray url_, proxy_, user_, password_;
  char error_[CURL_ERROR_SIZE] = {};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
  std::atomic<qint64> received_{0};
  std::atomic<qint64> total_{-1};
  qint64 headerBytes_ = 0;
  // The size the answer whose headers arrive announces; -1 when it announces none.
  qint64 announced_ = -1;
  // Body bytes of the answers of this transfer that are not the file, as they arrived.
  qint64 otherBodyBytes_ = 0;
  CURLcode result_ = CURLE_OK;
  int status_ = 0;
  QString limit_;
};

uint8_t TInternetSettingsFrame::GetConnectionType() {
  TRegistry registry(HKey::CurrentUser, TRegistry::ReadOnly);
  const QString name = QStringLiteral("ConnectionType");
  if (!registry.OpenKeyReadOnly(CommonSettingsKey(QStringLiteral("InternetConnection"))) ||
      !registry.ValueExists(name))
    return 2;
  const int value = registry.ReadInteger(name);
  return value == 0 || value == 1 ? static_cast<uint8_t>(value) : 2;
}

bool TInternetSettingsFrame::IsValidConnectionType(int value) { return value >= -1 && value <= 2; }

QByteArray ProxyPasswordKey() {
  // The publisher's key; programs that store the password scramble it with the same one.
  const QString builtIn = QStringLiteral("Tl5kFr8sQx");
  if (!TJovCommonSettings::IsInitialized()) return ToWindows1252(builtIn);
  const QString key = TJovCommonSettings::GetInstance().ReadString(
      QStringLiteral("Security"), QStringLiteral("ProxyPasswordKey"), builtIn);
  return ToWindows1252(key.isEmpty() ? builtIn : key);
}

bool ReadHttpProxySettings(TJOVHttproxySettingsRecord& record) {
  TRegistry registry(HKey::CurrentUser);
  if (!registry.OpenKey(CommonSettingsKey(QStringLiteral("HttpProxy")), false)) return false;
  if (registry.ValueExists(QStringLiteral("Enabled"))) record.Enabled = registry.ReadInteger("Enabled") != 0;
  if (registry.ValueExists(QStringLiteral("Server"))) record.Server = registry.ReadString("Server");
  if (registry.ValueExists(QStringLiteral("Port"))) record.Port = registry.ReadInteger("Port");
  if (registry.ValueExists(QStringLiteral("BasicAuthorisation")))
    record.BasicAuthorisation = registry.ReadInteger("BasicAuthorisation") != 0;
  if (registry.ValueExists(QStringLiteral("Username"))) record.Username = registry.ReadString("Username");
  if (registry.ValueExists(QStringLiteral("Password")))
    record.Password = FromWindows1252(
        TCrypt::XorWithKey(ToWindows1252(registry.ReadString("Password")), ProxyPasswordKey()));
  return true;
}

TJOVHttproxySettingsRecord TransferProxy() {
  TJOVHttproxySettingsRecord record;
  if (!ReadHttpProxySettings(record) || !record.Enabled) return {};
  return record;
}

THttpDownloadController::THttpDownloadController() : Proxy(TransferProxy()) {}

bool THttpDownloadController::Work(qint64 received, qint64 total) {
  TotalBytes = Clamp32(total);
  BytesReceived = Clamp32(received);
  if (OnProgress) OnProgress(*this, TotalBytes, BytesReceived, Terminated);
  return Terminated;
}

QString WithHttpScheme(const QString& address) {
  // A scheme is letters, digits, "+", "-" or "." before "://".
  const qsizetype colon = address.indexOf(QLatin1String("://"));
  if (colon > 0) {
    bool scheme = address.at(0).isLetter();
    for (qsizetype i = 0; i < colon && scheme; ++i) {
      const QChar c = address.at(i);
      scheme = c.unicode() < 128 && (c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.');
    }
    if (scheme) return address;
  }
  return QStringLiteral("http://") + address;
}

TJovHttp::TJovHttp() : controller_(std::make_unique<THttpDownloadController>()) {}

TJovHttp::~TJovHttp() = default;

void TJovHttp::SetUrl(const QString& value) { url_ = WithHttpScheme(value); }

int TJovHttp::Download() {
  status_ = 0;
  errorText_.clear();
  if (TInternetSettingsFrame::GetConnectionType() == 0) return kHttpNotConnected;
  const QByteArray native = QFile::encodeName(LocalFilePath);
  struct stat st {};
  if (::lstat(native.constData(), &st) == 0) return kHttpFileExists;
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw EOSError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(LocalFilePath, FormatSystemError(errno)));
  int result = kHttpFailed;
  {
    // Nothing half-written stays behind to be taken for the whole file later.
    TempFileGuard partial(LocalFilePath);
    QFile out;
    out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    result = Transfer(out.handle());
    if (result == kHttpDone && ::fsync(out.handle()) != 0) {
      errorText_ = FormatSystemError(errno);
      result = kHttpFailed;
    }
    if (result == kHttpDone) partial.Release();
  }
  if (result == kHttpFailed && !errorText_.isEmpty() && TJOVGlobal::GetInstance().DebugMode())
    UpdateUi().ShowPlainMessage(QStringLiteral("TJovHttp debugmessage: ") + errorText_);
  return result;
}

void TJovHttp::Cancel() {
  if (!running_) return;
  controller_->Terminated = true;
  running_->Cancel();
}

void TJovHttp::CancelAll() {
  // A copy: a cancelled transfer leaves the list as its call returns.
  const std::vector<TJovHttp*> running = Running();
  for (TJovHttp* http : running) http->Cancel();
}

int TJovHttp::Transfer(int fd) {
  CurlTransfer transfer(url_, controller_->Proxy, fd, CurlTransfer::Mode::File, MaxBytes, DeadlineMs);
  Wait(transfer);
  status_ = transfer.Status();
  if (controller_->Terminated) return kHttpAborted;
  if (!transfer.Limit().isEmpty()) {
    errorText_ = transfer.Limit();
    return kHttpFailed;
  }
  if (status_ >= 400) return kHttpErrorStatus;
  if (transfer.Result() != CURLE_OK) {
    errorText_ = transfer.ErrorText();
    return kHttpFailed;
  }
  if (status_ < 200 || status_ > 299) {
    errorText_ = QStringLiteral("HTTP status %1").arg(status_);
    return kHttpFailed;
  }
  return kHttpDone;
}

void TJovHttp::Wait(CurlTransfer& transfer) {
  running_ = &transfer;
  Running().push_back(this);
  struct Unregister {
    TJovHttp* http;
    ~Unregister() {
      http->running_ = nullptr;
      std::erase(Running(), http);
    }
  } unregister{this};
  transfer.Start();
  QEventLoop loop;
  // Without a window of its own, the transfer is a wait like a bus call's for the person's input.
  std::optional<automation::InputDuringWaits::Wait> noInput;
  if (!controller_->OnProgress) noInput.emplace();
  // The handler hears of every change, once more at the end; asking to abort there still counts.
  qint64 reported = -1;
  const auto report = [&] {
    const qint64 received = transfer.Received();
    if (received == reported || controller_->Terminated) return;
    reported = received;
    if (controller_->Work(received, transfer.Total() >= 0 ? transfer.Total() : received)) transfer.Cancel();
  };
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    report();
    if (transfer.Finished()) loop.quit();
  });
  poll.start();
  // A transfer that takes a while gets its window; from then on user input reaches it.
  std::unique_ptr<QObject> slowWindow;
  QTimer slow;
  if (OnSlow && !controller_->OnProgress) {
    slow.setSingleShot(true);
    QObject::connect(&slow, &QTimer::timeout, &loop, [&] {
      slowWindow = OnSlow(*this);
      noInput.reset();
      loop.quit();
    });
    slow.start(kSlowAfterMs);
  }
  while (!transfer.Finished()) loop.exec();
  if (transfer.Received() > 0) report();
  controller_->DownloadFinished = true;
}

int HTTPGetFile(const QString& host, const QString& pathAndFile, const QString& localFile,
                TJovHttpProgressEvent onProgress) {
  try {
    TJovHttp http;
    http.SetOnProgress(std::move(onProgress));
    http.LocalFilePath = localFile;
    http.SetUrl(host + pathAndFile);
    return http.Download();
  } catch (const Exception& e) {
    if (TJovUpdateSettings::GetInstance().Debug)
      UpdateUi().ShowPlainMessage(QStringLiteral("ServivePackages.HTTPGetFile: ") + e.Message());
    return kHttpFailed;
  }
}

bool TJovHttp::Exists() {
  status_ = 0;
  controller_->Terminated = false;
  // The answer is in the headers: the body (an installation program, say) is not fetched.
  CurlTransfer transfer(url_, controller_->Proxy, -1, CurlTransfer::Mode::Probe, 0, DeadlineMs);
  Wait(transfer);
  status_ = transfer.Status();
  // A probe cut off by a limit (a redirect's page above the cap, say) did not learn where it ends.
  return !controller_->Terminated && transfer.Limit().isEmpty() && (status_ == 200 || status_ == 302);
}

bool UrlExists(const QString& address, qint64 deadlineMs) {
  TJovHttp http;
  http.SetUrl(address);
  http.DeadlineMs = deadlineMs;
  return http.Exists();
}

}  // namespace jov
