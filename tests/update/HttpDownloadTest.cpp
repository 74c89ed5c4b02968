/*
 * Tests TJovHttp and the helpers around it against LoopbackHttpServer instances, each of which
 * answers every request with a scripted HttpResponse and counts requests, sent bytes and closed
 * connections. The fixture adds a fresh downloads folder to UpdateTest's settings and recorded UI,
 * and Fetch runs one download and keeps its error text. The cases cover result codes and check
 * that failed, capped or cancelled transfers leave no file. They check that MaxBytes, DeadlineMs,
 * the header cap, TransferTimeout and Cancel end misbehaving hosts promptly and close the
 * connection. They also cover proxy routing and credentials taken from the settings rather than
 * the environment, and HTTPS certificate trust.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "platform/registry/Registry.h"
#include "platform/text/Windows1252.h"
#include "shared/storage/JOVCrypt.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/WaitUntil.h"
#include "tests/update/CryptoFixtures.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/download/HttpDownload.h"

namespace jov {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::LoopbackHttpServer;

// The phrase is 19 bytes, so the body is 95,000 bytes.
const QByteArray kBody = QByteArray("service pack bytes ").repeated(5000);

class HttpDownloadTest : public test::UpdateTest {
 protected:
  QString Local(const QString& name) { return folder + "/" + name; }

  // The error text is copied out because http is destroyed on return; the default progress handler
  // is empty.
  int Fetch(const QString& url, const QString& local, TJovHttpProgressEvent progress = {}) {
    TJovHttp http;
    http.SetUrl(url);
    http.LocalFilePath = local;
    http.SetOnProgress(std::move(progress));
    const int code = http.Download();
    lastError = http.ErrorText();
    return code;
  }

  // Each test gets a folder of its own, since MakeTempFolder never reuses an existing name.
  QString folder = test::MakeTempFolder("downloads");
  QString lastError;
};

// Only a stored 0 or 1 is kept; a missing key or any other integer reads as 2, and a string value
// raises even when its text is "2".
TEST_F(HttpDownloadTest, ConnectionTypeIsTwoUnlessZeroOrOneIsStored) {
  EXPECT_EQ(TInternetSettingsFrame::GetConnectionType(), 2) << "missing key";
  const struct {
    int stored;
    int read;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-1, 2}, {255, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    test::WriteCommonInteger("InternetConnection", "ConnectionType", c.stored);
    EXPECT_EQ(TInternetSettingsFrame::GetConnectionType(), c.read);
  }
  test::WriteCommonString("InternetConnection", "ConnectionType", "2");
  EXPECT_THROW(TInternetSettingsFrame::GetConnectionType(), ERegistryException);
}

TEST_F(HttpDownloadTest, UrlSetterAddsHttpOnlyWithoutAScheme) {
  const struct {
    const char* given;
    const char* used;
  } cases[] = {
      {"HTTP://Host/a.xml", "HTTP://Host/a.xml"},
      {"host/a.xml", "http://host/a.xml"},
      {"https://host/a.xml", "https://host/a.xml"},
      {"host:8080/a.xml", "http://host:8080/a.xml"},
      {"/a://b", "http:///a://b"},
  };
  for (const auto& c : cases) {
    TJovHttp http;
    http.SetUrl(c.given);
    EXPECT_EQ(http.Url(), QString::fromLatin1(c.used)) << c.given;
  }
}

// The last progress call reports a total equal to the body size and a received count equal to that
// total.
TEST_F(HttpDownloadTest, OkWritesTheExactBytesAndReportsProgress) {
  LoopbackHttpServer server([](const HttpRequest&) { return test::Ok(kBody); });
  quint32 lastReceived = 0, lastTotal = 0;
  const int code = Fetch(server.HostPort() + "/sp1.zip", Local("sp1.zip"),
                         [&](THttpDownloadController&, quint32 total, quint32 received, bool&) {
                           lastTotal = total;
                           lastReceived = received;
                         });
  EXPECT_EQ(code, kHttpDone);
  EXPECT_EQ(test::ReadFile(Local("sp1.zip")), kBody);
  EXPECT_EQ(lastTotal, static_cast<quint32>(kBody.size()));
  EXPECT_EQ(lastReceived, lastTotal);
  ASSERT_EQ(server.requests.size(), 1);
  EXPECT_EQ(server.requests[0].path, "/sp1.zip");
}

TEST_F(HttpDownloadTest, FailuresLeaveNoFileBehind) {
  const struct {
    const char* name;
    HttpResponse response;
    int code;
  } cases[] = {
      {"status 404", test::Status(404), kHttpErrorStatus},
      {"status 500", test::Status(500), kHttpErrorStatus},
      {"body cut mid-way", {200, kBody, {}, 1000, false}, kHttpFailed},
      {"silent host", {200, {}, {}, -1, true}, kHttpFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the silent host waits for the time-out; the others end on their own.
    TJOVSettings::GetInstance().WriteInteger("Update", "TransferTimeout", c.response.silent ? 1 : 30);
    // A new server for each case, so requests of one case do not reach another.
    LoopbackHttpServer server([&](const HttpRequest&) { return c.response; });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Fetch(server.Url("/x.zip"), Local("x.zip")), c.code);
    // A failed transfer leaves no partial file behind.
    EXPECT_FALSE(QFile::exists(Local("x.zip")));
    // Far below the default of thirty seconds, far above one on a busy machine.
    EXPECT_LT(timer.elapsed(), 15000) << "the one-second time-out ends a silent transfer";
  }
}

TEST_F(HttpDownloadTest, AHostSendingTooMuchOrTooSlowlyIsCutOffAtItsLimit) {
  const struct {
    const char* name;
    HttpResponse response;
  } cases[] = {
      {"endless body", test::Endless(QByteArray(4096, 'x'))},
      {"announced length above the cap", test::Ok(QByteArray(512 * 1024, 'x'))},
      // Each byte comes well within the time-out without progress.
      {"one byte at a time", test::Dripping(QByteArray(1000, 'x'), 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](const HttpRequest&) { return c.response; });
    TJovHttp http;
    http.SetUrl(server.Url("/x.zip"));
    http.LocalFilePath = Local("x.zip");
    // A 64 KiB cap and a 1.5 s deadline; each case must hit one of them.
    http.MaxBytes = 64 * 1024;
    http.DeadlineMs = 1500;
    qint64 mostOnDisk = 0;
    http.SetOnProgress([&](THttpDownloadController&, quint32, quint32 received, bool&) {
      mostOnDisk = std::max<qint64>(mostOnDisk, received);
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(http.Download(), kHttpFailed);
    // The deadline, with room for a busy machine; the time-out without progress is thirty seconds.
    EXPECT_LT(timer.elapsed(), 10000);
    // The bound is 65,536 + 262,144 = 327,680 bytes.
    EXPECT_LE(mostOnDisk, 64 * 1024 + 256 * 1024) << "no more than the cap and one read";
    EXPECT_FALSE(QFile::exists(Local("x.zip")));
    EXPECT_FALSE(http.ErrorText().isEmpty());
  }
}

// A host that floods header lines (or a body) is let go at the header cap, the deadline, the cap or
// Cancel: the call is back within a second of it and the connection is closed, so nothing more is
// read.
TEST_F(HttpDownloadTest, AFloodingHostIsLetGoAtOnceAndItsConnectionClosed) {
  const struct {
    const char* name;
    HttpResponse response;
    qint64 maxBytes;
    qint64 deadlineMs;
    int cancelAfterMs;  // -1: no Cancel
    int code;
    // A due time of 0 marks the cases ended by the header cap or the byte cap, e.g. "body for
    // ever, deadline" must be back before 1500 + 1000 = 2500 ms.
    qint64 dueMs;  // when the transfer is to end
  } cases[] = {
      {"headers for ever", test::HeaderFlood(), 0, 0, -1, kHttpFailed, 0},
      {"headers for ever, with a deadline", test::HeaderFlood(), 0, 1500, -1, kHttpFailed, 0},
      {"body for ever, deadline", test::Endless(QByteArray(4096, 'x')), 0, 1500, -1, kHttpFailed, 1500},
      {"body for ever, cap", test::Endless(QByteArray(4096, 'x')), 64 * 1024, 0, -1, kHttpFailed, 0},
      {"body for ever, cancel", test::Endless(QByteArray(4096, 'x')), 0, 0, 1000, kHttpAborted, 1000},
      {"silent host, cancel", {200, {}, {}, -1, true}, 0, 0, 1000, kHttpAborted, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](const HttpRequest&) { return c.response; });
    TJovHttp http;
    http.SetUrl(server.Url("/x.zip"));
    http.LocalFilePath = Local("x.zip");
    http.MaxBytes = c.maxBytes;
    http.DeadlineMs = c.deadlineMs;
    // The timer can only fire if Download processes events while it waits, which this case relies
    // on.
    if (c.cancelAfterMs >= 0) QTimer::singleShot(c.cancelAfterMs, [&] { http.Cancel(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(http.Download(), c.code);
    const qint64 took = timer.elapsed();
    // Printed for information only; the assertion below is the limit.
    std::cout << c.name << ": back " << took - c.dueMs << " ms after it was due\n";
    EXPECT_LT(took, c.dueMs + 1000) << "back within a second";
    EXPECT_FALSE(QFile::exists(Local("x.zip")));
    EXPECT_TRUE(test::WaitUntil([&] { return server.closed == 1; }, 2000)) << "the connection was left open";
    // The sent count is taken as a snapshot, then events run for 300 ms; an unchanged count shows
    // the client read nothing more after closing.
    const qint64 sent = server.sent;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(server.sent, sent) << "bytes were still read";
  }
}

// Header lines well below the library's own limit: only our cap can end them.
TEST_F(HttpDownloadTest, HeadersAboveOurCapAreRefusedWithItsOwnWord) {
  HttpResponse flood = test::Ok(kBody);
  // 150 header lines of about 1,000 bytes each come to roughly 150,000 bytes, well above the
  // 65,536-byte cap named in the message.
  for (int i = 0; i < 150; ++i)
    flood.headers.append({"X-Flood-" + QByteArray::number(i), QByteArray(1000, 'h')});
  LoopbackHttpServer server([&](const HttpRequest&) { return flood; });
  EXPECT_EQ(Fetch(server.Url("/x.zip"), Local("x.zip")), kHttpFailed);
  // The exact wording is checked, so it identifies this cap rather than a library error.
  EXPECT_EQ(lastError, "The host sent more than 65536 bytes of headers");
  EXPECT_FALSE(QFile::exists(Local("x.zip")));
}

// Every answer's body has a bound, also an authentication page (read rather than refused at once,
// as credentials may follow) and the pages the library skips itself: none of them runs until the
// deadline.
TEST_F(HttpDownloadTest, EveryAnswersBodyHasABoundWhateverItsStatus) {
  const HttpResponse endless401{401, QByteArray(4096, 'x'), {}, -1, false, -1, true};
  const HttpResponse endless407{
      407, QByteArray(4096, 'x'), {{"Proxy-Authenticate", "Basic realm=\"office\""}}, -1, false, -1, true};
  // The library skips a challenge's page itself before it sends the credentials on that connection.
  HttpResponse challenge = endless407;
  challenge.chunked = true;
  // And a redirect's page before it follows the redirect.
  HttpResponse redirect{302, QByteArray(4096, 'x'), {{"Location", "/elsewhere"}}, -1, false, -1, true};
  redirect.chunked = true;
  const struct {
    const char* name;
    HttpResponse response;
    bool proxy;  // the answer comes from the proxy of the settings
    bool probe;
  } cases[] = {
      {"401 of the host", endless401, false, false},
      {"407 of the proxy", endless407, true, false},
      {"401 of the host to the probe", endless401, false, true},
      {"407 of the proxy to the probe", endless407, true, true},
      {"407 of the proxy, a page skipped for the credentials", challenge, true, false},
      {"407 of the proxy to the probe, a page skipped for the credentials", challenge, true, true},
      {"a redirect's page", redirect, false, false},
      {"a redirect's page to the probe", redirect, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](const HttpRequest&) { return c.response; });
    // The proxy settings point at this same server, so in proxy cases the scripted answer arrives
    // as the proxy's answer.
    test::WriteCommonInteger("HttpProxy", "Enabled", c.proxy ? 1 : 0);
    test::WriteCommonString("HttpProxy", "Server", "127.0.0.1");
    test::WriteCommonInteger("HttpProxy", "Port", server.Port());
    test::WriteCommonInteger("HttpProxy", "BasicAuthorisation", 1);
    test::WriteCommonString("HttpProxy", "Username", "clerk");
    TJovHttp http;
    // In proxy cases the host is under the reserved .example domain; the request reaches the
    // server only because it goes through the proxy.
    http.SetUrl(c.proxy ? QStringLiteral("updates.example/wf1_4.xml") : server.Url("/wf1_4.xml"));
    http.LocalFilePath = Local("wf1_4.xml");
    http.MaxBytes = 64 * 1024;
    // Far beyond the time the test allows: only the cap can end the transfer in time.
    http.DeadlineMs = 60000;
    QElapsedTimer timer;
    timer.start();
    // A probe (Exists) must answer false for every one of these answers.
    if (c.probe)
      EXPECT_FALSE(http.Exists());
    else
      EXPECT_EQ(http.Download(), kHttpFailed);
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_FALSE(QFile::exists(Local("wf1_4.xml")));
    EXPECT_TRUE(test::WaitUntil([&] { return server.closed >= 1; }, 5000)) << "the connection was left open";
    // The cap and what the connection's buffers hold; a transfer left to run reads gigabytes.
    EXPECT_LT(server.sent, 16 * 1024 * 1024);
  }
}

TEST_F(HttpDownloadTest, CancelStopsATransferThatReceivesNothing) {
  LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse{200, {}, {}, -1, true}; });
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "every transfer" : "this transfer");
    TJovHttp http;
    http.SetUrl(server.Url("/x.zip"));
    http.LocalFilePath = Local("x.zip");
    // Fires 200 ms into the transfer; CancelAll must stop this transfer as Cancel does.
    QTimer::singleShot(200, [&] { all ? TJovHttp::CancelAll() : http.Cancel(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(http.Download(), kHttpAborted);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_FALSE(QFile::exists(Local("x.zip")));
  }
  // Cancel and CancelAll with no running transfer must simply return.
  TJovHttp idle;
  idle.Cancel();
  TJovHttp::CancelAll();
}

TEST_F(HttpDownloadTest, AnExistingFileStaysUntouchedAndNothingIsAsked) {
  LoopbackHttpServer server([](const HttpRequest&) { return test::Ok(kBody); });
  test::WriteFile(Local("sp1.zip"), "mine");
  // An existing local file gives kHttpFileExists before any request is sent, and its contents stay
  // as they were.
  EXPECT_EQ(Fetch(server.Url("/sp1.zip"), Local("sp1.zip")), kHttpFileExists);
  EXPECT_EQ(test::ReadFile(Local("sp1.zip")), "mine");
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(HttpDownloadTest, NotConnectedAsksNothing) {
  LoopbackHttpServer server([](const HttpRequest&) { return test::Ok(kBody); });
  // A stored connection type of 0 reads as 0 (see the first test) and stops Download before any
  // request.
  test::WriteCommonInteger("InternetConnection", "ConnectionType", 0);
  EXPECT_EQ(Fetch(server.Url("/sp1.zip"), Local("sp1.zip")), kHttpNotConnected);
  EXPECT_TRUE(server.requests.isEmpty());
  EXPECT_FALSE(QFile::exists(Local("sp1.zip")));
}

TEST_F(HttpDownloadTest, AbortFromTheProgressHandlerEndsWithOne) {
  LoopbackHttpServer server([](const HttpRequest&) { return test::Ok(kBody); });
  int calls = 0;
  const int code = Fetch(server.Url("/sp1.zip"), Local("sp1.zip"),
                         [&](THttpDownloadController&, quint32, quint32, bool& abort) {
                           ++calls;
                           abort = true;
                         });
  EXPECT_EQ(code, kHttpAborted);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(QFile::exists(Local("sp1.zip")));
}

TEST_F(HttpDownloadTest, RedirectIsFollowed) {
  // Both paths are on the same server, so the redirect stays on it.
  LoopbackHttpServer server([](const HttpRequest& r) {
    return r.path == "/old.zip" ? test::Redirect("/new.zip") : test::Ok(kBody);
  });
  EXPECT_EQ(Fetch(server.Url("/old.zip"), Local("sp.zip")), kHttpDone) << lastError.toStdString();
  EXPECT_EQ(test::ReadFile(Local("sp.zip")), kBody);
}

TEST_F(HttpDownloadTest, AFileThatCannotBeCreatedRaisesAndHttpGetFileGivesNinetyNine) {
  LoopbackHttpServer server([](const HttpRequest&) { return test::Ok(kBody); });
  // Download raises when the parent folder does not exist, whereas HTTPGetFile turns the same
  // failure into kHttpFailed and, with Debug set, reports exactly one plain message.
  EXPECT_THROW(Fetch(server.Url("/a.zip"), Local("missing/a.zip")), EOSError);
  TJovUpdateSettings::GetInstance().Debug = true;
  EXPECT_EQ(HTTPGetFile(server.HostPort(), "/a.zip", Local("missing/a.zip"), {}), kHttpFailed);
  ASSERT_EQ(ui.plain.size(), 1);
  EXPECT_TRUE(ui.plain[0].startsWith("ServivePackages.HTTPGetFile: ")) << ui.plain[0].toStdString();
}

// A proxy that wants basic credentials: 407 until they match, then it answers itself.
HttpResponse ProxyAnswer(const HttpRequest& r) {
  // Answers 407 to any request without the matching credentials. Once they match, it echoes the
  // request target, which for a proxied request is the absolute URL.
  if (r.headers.value("proxy-authorization") != "Basic " + QByteArray("clerk:s3cret-Pw9").toBase64())
    return {407, {}, {{"Proxy-Authenticate", "Basic realm=\"office\""}}, -1, false};
  return test::Ok("through the proxy " + r.target);
}

// Writes the proxy settings with the password XOR-ed with ProxyPasswordKey; ReadHttpProxySettings
// must give back the plain text, as the next test checks.
void StoreProxy(quint16 port, bool enabled) {
  test::WriteCommonInteger("HttpProxy", "Enabled", enabled ? 1 : 0);
  test::WriteCommonString("HttpProxy", "Server", "127.0.0.1");
  test::WriteCommonInteger("HttpProxy", "Port", port);
  test::WriteCommonInteger("HttpProxy", "BasicAuthorisation", 1);
  test::WriteCommonString("HttpProxy", "Username", "clerk");
  // Stored the way the publisher's other programs store it.
  test::WriteCommonString(
      "HttpProxy", "Password",
      FromWindows1252(TCrypt::XorWithKey(ToWindows1252("s3cret-Pw9"), ProxyPasswordKey())));
}

TEST_F(HttpDownloadTest, ProxyGetsTheStoredCredentialsAfterItsChallenge) {
  LoopbackHttpServer proxy(ProxyAnswer);
  StoreProxy(proxy.Port(), true);
  TJOVHttproxySettingsRecord record;
  ASSERT_TRUE(ReadHttpProxySettings(record));
  EXPECT_EQ(record.Password, "s3cret-Pw9");
  EXPECT_EQ(Fetch("updates.example/Update/wf1_4.xml", Local("spinfo")), kHttpDone);
  EXPECT_EQ(test::ReadFile(Local("spinfo")), "through the proxy http://updates.example/Update/wf1_4.xml");
  EXPECT_GE(proxy.requests.size(), 2) << "challenged first";
}

// The key is a 10-byte built-in value unless the Security/ProxyPasswordKey common setting replaces
// it; Init and Finalize bracket the common settings.
TEST_F(HttpDownloadTest, ProxyKeyIsACommonSetting) {
  TJovCommonSettings::Init(test::kCompany);
  const QByteArray builtIn = ProxyPasswordKey();
  EXPECT_EQ(builtIn.size(), 10);
  test::WriteCommonString("Security", "ProxyPasswordKey", "OtherKey12");
  EXPECT_EQ(ProxyPasswordKey(), "OtherKey12");
  TJovCommonSettings::Finalize();
}

// The environment's proxy variables change nothing about where a request goes: the proxy of the
// settings or none.
TEST_F(HttpDownloadTest, WhereARequestGoesFollowsTheSettingsNotTheEnvironment) {
  LoopbackHttpServer proxy(ProxyAnswer);
  LoopbackHttpServer origin([](const HttpRequest&) { return test::Ok("direct"); });
  const QByteArray proxyAddress = ("http://" + proxy.HostPort()).toLatin1();
  const struct {
    const char* name;
    bool proxyEnabled;
    // Environment variables set only while this case runs.
    std::vector<std::pair<const char*, QByteArray>> environment;
    QByteArray answer;
  } cases[] = {
      {"proxy off, environment proxy",
       false,
       {{"http_proxy", proxyAddress}, {"HTTP_PROXY", proxyAddress}},
       "direct"},
      {"proxy off, all_proxy", false, {{"ALL_PROXY", proxyAddress}, {"all_proxy", proxyAddress}}, "direct"},
      {"proxy on, no_proxy for every host",
       true,
       {{"no_proxy", "*"}, {"NO_PROXY", "*"}},
       "through the proxy " + origin.Url("/a.xml").toLatin1()},
      {"proxy on, no_proxy for the host",
       true,
       {{"no_proxy", "127.0.0.1"}},
       "through the proxy " + origin.Url("/a.xml").toLatin1()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreProxy(proxy.Port(), c.proxyEnabled);
    // Set for this case only, also when it fails half-way.
    struct Environment {
      const std::vector<std::pair<const char*, QByteArray>>& values;
      explicit Environment(const std::vector<std::pair<const char*, QByteArray>>& v) : values(v) {
        for (const auto& [name, value] : values) setenv(name, value.constData(), 1);
      }
      ~Environment() {
        for (const auto& [name, value] : values) unsetenv(name);
      }
    } environment(c.environment);
    // Removes the previous case's file; otherwise Fetch would return kHttpFileExists without
    // asking.
    QFile::remove(Local("a.xml"));
    EXPECT_EQ(Fetch(origin.Url("/a.xml"), Local("a.xml")), kHttpDone) << lastError.toStdString();
    // With the proxy off, http_proxy and ALL_PROXY do not divert the request; with it on, no_proxy
    // does not bypass the proxy.
    EXPECT_EQ(test::ReadFile(Local("a.xml")), c.answer);
  }
}

TEST_F(HttpDownloadTest, ProbeAnswersForTwoHundredAndThreeHundredTwoOnly) {
  LoopbackHttpServer server([](const HttpRequest& r) {
    if (r.path == "/setup.exe") return test::Ok(kBody);
    if (r.path == "/moved") return test::Redirect("/setup.exe");
    if (r.path == "/moved-away") return test::Redirect("/gone");
    return test::Status(404);
  });
  // 200 and a 302 to a 200 count as existing; 404, a 302 to a 404, and port 1 with nothing
  // listening do not.
  EXPECT_TRUE(UrlExists(server.Url("/setup.exe")));
  EXPECT_TRUE(UrlExists(server.HostPort() + "/moved"));
  EXPECT_FALSE(UrlExists(server.Url("/gone")));
  EXPECT_FALSE(UrlExists(server.Url("/moved-away")));
  EXPECT_FALSE(UrlExists("127.0.0.1:1/nothing-listens"));
}

TEST_F(HttpDownloadTest, HttpsChecksTheCertificate) {
  const auto [certificate, key] = test::MakeLocalhostCertificate();
  LoopbackHttpServer server([](const HttpRequest&) { return test::Ok(kBody); }, certificate, key);
  const QString url = QStringLiteral("https://localhost:%1/sp1.zip").arg(server.Port());

  // The self-signed certificate is not trusted by default, so the transfer fails and leaves no
  // file.
  EXPECT_EQ(Fetch(url, Local("untrusted.zip")), kHttpFailed);
  EXPECT_FALSE(QFile::exists(Local("untrusted.zip")));

  // Trusted as OpenSSL's own programs are told to trust a certificate.
  const QString trusted = test::WriteFile(folder + "/ca.pem", certificate.toPem());
  setenv("SSL_CERT_FILE", QFile::encodeName(trusted).constData(), 1);
  EXPECT_EQ(Fetch(url, Local("trusted.zip")), kHttpDone) << lastError.toStdString();
  unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(test::ReadFile(Local("trusted.zip")), kBody);
  // Once SSL_CERT_FILE is unset the certificate is no longer trusted, so trust is not kept from
  // the previous transfer.
  EXPECT_EQ(Fetch(url, Local("again.zip")), kHttpFailed) << "not trusted without it";
}

}  // namespace
}  // namespace jov
