#include "update/download/HttpDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/Exception.h"
#include "platform/files/TempFileGuard.h"
#include "platform/registry/Registry.h"
#include "platform/text/Windows1252.h"
#include "shared/framework/JOVGlobal.h"
#include "shared/framework/JOVSettings.h"
#include "shared/storage/JOVCrypt.h"
#include "update/check/UpdateSettings.h"
#include "update/check/UpdateUi.h"

namespace jov {
namespace {

QString CommonSettingsKey(const QString& name) {
  return "Software\\" + TJOVSettings::GetInstance().Company() + "\\Common settings\\" + name;
}

// A reply that is freed with its transfer, whatever path leaves it.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

QNetworkRequest MakeRequest(const QString& url) {
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // The bytes as the server holds them, so that the announced length is the length received.
  request.setRawHeader("Accept-Encoding", "identity");
  // Qt waits for ever by default: a silent host would hold the window.
  request.setTransferTimeout(TransferTimeoutSeconds() * 1000);
  return request;
}

// The transfers that run now, so that the program's end can stop them all.
std::vector<TJovHttp*>& Running() {
  static std::vector<TJovHttp*> running;
  return running;
}

// Aborts the reply when the deadline passes; true afterwards.
class Deadline {
 public:
  Deadline(QNetworkReply* reply, qint64 ms) {
    if (ms <= 0) return;
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, reply, [this, reply] {
      passed_ = true;
      reply->abort();
    });
    timer_.start(std::chrono::milliseconds(ms));
  }
  bool Passed() const { return passed_; }

 private:
  QTimer timer_;
  bool passed_ = false;
};

quint32 Clamp32(qint64 value) {
  if (value < 0) return 0;
  return value > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<quint32>(value);
}

}  // namespace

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

QNetworkProxy TransferProxy() {
  TJOVHttproxySettingsRecord record;
  if (!ReadHttpProxySettings(record) || !record.Enabled) return QNetworkProxy(QNetworkProxy::NoProxy);
  QNetworkProxy proxy(QNetworkProxy::HttpProxy, record.Server, static_cast<quint16>(record.Port));
  if (record.BasicAuthorisation) {
    proxy.setUser(record.Username);
    proxy.setPassword(record.Password);
  }
  return proxy;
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
    result = Transfer(out);
    if (result == kHttpDone && (!out.flush() || ::fsync(out.handle()) != 0)) {
      errorText_ = out.errorString();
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
  running_->abort();
}

void TJovHttp::CancelAll() {
  // A copy: a cancelled transfer leaves the list as its call returns.
  const std::vector<TJovHttp*> running = Running();
  for (TJovHttp* http : running) http->Cancel();
}

int TJovHttp::Transfer(QFile& out) {
  QNetworkAccessManager manager;
  manager.setProxy(controller_->Proxy);
  ReplyPtr reply(manager.get(MakeRequest(url_)));
  QNetworkReply* r = reply.get();
  // Blocks wait in the socket, not in memory, when the handler is slow to take them.
  r->setReadBufferSize(256 * 1024);
  const Deadline deadline(r, DeadlineMs);
  bool writeFailed = false;
  const auto fail = [&](const QString& why) {
    writeFailed = true;
    errorText_ = why;
    r->abort();
  };
  const auto tooLarge = [&](qint64 size) {
    return MaxBytes > 0 && size > MaxBytes
               ? QStringLiteral("The file is larger than the %1 bytes allowed").arg(MaxBytes)
               : QString();
  };
  QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&] {
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    if (status >= 200 && status <= 299 && length.isValid() && !writeFailed) {
      const QString why = tooLarge(length.toLongLong());
      if (!why.isEmpty()) fail(why);
    }
  });
  const auto write = [&] {
    if (writeFailed) return;
    const QByteArray chunk = r->readAll();
    const QString why = tooLarge(out.size() + chunk.size());
    if (!why.isEmpty())
      fail(why);
    else if (out.write(chunk) != chunk.size())
      fail(out.errorString());
  };
  QObject::connect(r, &QNetworkReply::readyRead, r, write);
  // The length the server announced for the body that arrives; a redirect's empty answer can report
  // its own length late, so only reports with bytes count.
  qint64 announced = -1;
  QObject::connect(r, &QNetworkReply::downloadProgress, r, [&](qint64 received, qint64 total) {
    if (received > 0) announced = total;
    if (!controller_->Terminated && controller_->Work(received, total)) r->abort();
  });
  Wait(r);
  controller_->DownloadFinished = true;
  status_ = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (controller_->Terminated) return kHttpAborted;
  if (writeFailed) return kHttpFailed;
  if (deadline.Passed()) {
    errorText_ = QStringLiteral("The transfer took longer than %1 ms").arg(DeadlineMs);
    return kHttpFailed;
  }
  if (r->error() == QNetworkReply::NoError) {
    write();
    if (writeFailed) return kHttpFailed;
    if (status_ < 200 || status_ > 299) {
      errorText_ = QStringLiteral("HTTP status %1").arg(status_);
      return kHttpFailed;
    }
    if (announced > out.size()) {
      errorText_ = QStringLiteral("The transfer ended after %1 of %2 bytes").arg(out.size()).arg(announced);
      return kHttpFailed;
    }
    return kHttpDone;
  }
  if (status_ >= 400) return kHttpErrorStatus;
  errorText_ = r->errorString();
  return kHttpFailed;
}

void TJovHttp::Wait(QNetworkReply* r) {
  running_ = r;
  Running().push_back(this);
  struct Unregister {
    TJovHttp* http;
    ~Unregister() {
      http->running_ = nullptr;
      std::erase(Running(), http);
    }
  } unregister{this};
  if (r->isFinished()) return;
  QEventLoop loop;
  QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QEventLoop::ProcessEventsFlags flags =
      controller_->OnProgress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
  // A transfer that takes a while gets its window; from then on user input reaches it.
  std::unique_ptr<QObject> slowWindow;
  QTimer slow;
  if (OnSlow && !controller_->OnProgress) {
    slow.setSingleShot(true);
    QObject::connect(&slow, &QTimer::timeout, &loop, [&] {
      slowWindow = OnSlow(*this);
      flags = QEventLoop::AllEvents;
      loop.quit();
    });
    slow.start(kSlowAfterMs);
  }
  while (!r->isFinished()) loop.exec(flags);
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
  QNetworkAccessManager manager;
  manager.setProxy(controller_->Proxy);
  ReplyPtr reply(manager.get(MakeRequest(url_)));
  QNetworkReply* r = reply.get();
  r->setReadBufferSize(64 * 1024);
  const Deadline deadline(r, DeadlineMs);
  // The answer is in the headers: the body (an installation program, say) is not fetched.
  QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&] {
    const int s = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (s != 0 && (s < 300 || s > 399)) {
      status_ = s;
      r->abort();
    }
  });
  Wait(r);
  if (status_ == 0) status_ = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return !controller_->Terminated && (status_ == 200 || status_ == 302);
}

bool UrlExists(const QString& address, qint64 deadlineMs) {
  TJovHttp http;
  http.SetUrl(address);
  http.DeadlineMs = deadlineMs;
  return http.Exists();
}

}  // namespace jov
