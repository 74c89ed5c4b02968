#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

namespace jov::test {

struct HttpRequest {
  QByteArray method;
  QByteArray target;                     // as sent: a path, or an absolute address when sent to a proxy
  QByteArray path;                       // the path alone
  QMap<QByteArray, QByteArray> headers;  // names in lower case
};

struct HttpResponse {
  int status = 200;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  // Announce the whole body but close after this many bytes.
  int cutAfter = -1;
  // Accept and read the request, never answer.
  bool silent = false;
  // Send the body one byte every dripMs milliseconds.
  int dripMs = -1;
  // Send the body again and again for ever, without a length, as fast as the reader takes it.
  bool endless = false;
  // After the status line, send header lines for ever, as fast as the reader takes them.
  bool headerFlood = false;
  // With endless: the body in chunks on a connection kept open, as a host sends a page the reader
  // is to skip before its next request.
  bool chunked = false;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

inline HttpResponse Ok(QByteArray body) { return {200, std::move(body), {}, -1, false}; }
inline HttpResponse Status(int status) { return {status, "error page", {}, -1, false}; }
inline HttpResponse Redirect(const QByteArray& location) {
  return {302, {}, {{"Location", location}}, -1, false};
}
inline HttpResponse Dripping(QByteArray body, int everyMs) {
  return {200, std::move(body), {}, -1, false, everyMs};
}
inline HttpResponse Endless(QByteArray block) { return {200, std::move(block), {}, -1, false, -1, true}; }
inline HttpResponse HeaderFlood() { return {200, {}, {}, -1, false, -1, false, true}; }

// An HTTP/1.1 server on 127.0.0.1 in this thread: it answers while the code under test runs its
// event loop. With a certificate and key it speaks TLS.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(HttpHandler handler) : handler_(std::move(handler)) {
    server_ = std::make_unique<QTcpServer>();
    Listen();
  }
  LoopbackHttpServer(HttpHandler handler, const QSslCertificate& certificate, const QSslKey& key)
      : handler_(std::move(handler)) {
    auto ssl = std::make_unique<QSslServer>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    ssl->setSslConfiguration(configuration);
    server_ = std::move(ssl);
    Listen();
  }

  quint16 Port() const { return server_->serverPort(); }
  // host:port, as a host setting holds it.
  QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }
  QString Url(const QString& path) const { return QStringLiteral("http://") + HostPort() + path; }

  QList<HttpRequest> requests;
  // Connections the reader has closed, and every byte the server got rid of (written to a socket).
  int closed = 0;
  qint64 sent = 0;

 private:
  void Listen() {
    server_->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) Serve(socket);
    });
  }

  void Serve(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
      ++closed;
      socket->deleteLater();
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this](qint64 n) { sent += n; });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      // Requests without a body only: one per header block.
      qsizetype end = 0;
      while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = buffer->left(end);
        buffer->remove(0, end + 4);
        Answer(socket, Parse(head));
      }
    });
  }

  static HttpRequest Parse(const QByteArray& head) {
    HttpRequest request;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    request.path = request.target;
    if (request.path.startsWith("http://") || request.path.startsWith("https://")) {
      const qsizetype slash = request.path.indexOf('/', request.path.indexOf("//") + 2);
      request.path = slash < 0 ? QByteArray("/") : request.path.mid(slash);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    return request;
  }

  void Answer(QTcpSocket* socket, const HttpRequest& request) {
    requests << request;
    const HttpResponse response = handler_(request);
    if (response.silent) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    if (response.headerFlood) {
      socket->write(out);
      const QByteArray lines = QByteArray("X-Flood: " + QByteArray(100, 'h') + "\r\n").repeated(64);
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, lines] {
        if (socket->bytesToWrite() < lines.size()) socket->write(lines);
      });
      socket->write(lines);
      return;
    }
    if (response.endless && response.chunked)
      out += "Transfer-Encoding: chunked\r\n";
    else if (response.endless)
      out += "Connection: close\r\n";
    else
      out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (response.endless) {
      socket->write(out);
      const QByteArray block =
          response.chunked
              ? (QByteArray::number(response.body.size(), 16) + "\r\n" + response.body + "\r\n").repeated(64)
              : response.body.repeated(64);
      // Refilled as the reader drains it, until the reader goes away.
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, block] {
        if (socket->bytesToWrite() < block.size()) socket->write(block);
      });
      socket->write(block);
      return;
    }
    if (response.dripMs >= 0) {
      socket->write(out);
      auto* timer = new QTimer(socket);  // owned by the socket, ends with it
      auto sent = std::make_shared<qsizetype>(0);
      QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = response.body] {
        if (*sent >= body.size()) return timer->stop();
        socket->write(body.mid((*sent)++, 1));
      });
      timer->start(response.dripMs);
      return;
    }
    const bool cut = response.cutAfter >= 0;
    out += cut ? response.body.left(response.cutAfter) : response.body;
    socket->write(out);
    if (cut) {
      socket->flush();
      socket->disconnectFromHost();
    }
  }

  HttpHandler handler_;
  std::unique_ptr<QTcpServer> server_;
};

}  // namespace jov::test
