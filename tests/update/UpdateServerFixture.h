#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

#include "platform/registry/Registry.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/update/CryptoFixtures.h"
#include "tests/update/UpdateTestSupport.h"

namespace jov::test {

inline const QByteArray kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// An information file: one "Workflow" application with these attributes and packs.
inline QByteArray InformationFile(const QByteArray& applicationAttributes, const QByteArray& packs = {}) {
  return kXmlDeclaration + "<servicepacks><application id=\"Workflow\" " + applicationAttributes + ">" +
         packs + "</application></servicepacks>";
}

// A pack for release 1.4 that replaces one file, recognised by its CRC.
inline QByteArray PackFor(int id, const QByteArray& file, quint32 crc, const QByteArray& extra = {},
                          const QByteArray& release = "1.4") {
  return "<servicepack id=\"" + QByteArray::number(id) + "\" size=\"" + QByteArray::number(id * 10) +
         "\" release-version=\"" + release + "\" external-description=\"Pack " + QByteArray::number(id) +
         "\"" + extra + "><location url=\"http://elsewhere.example/other/sp" + QByteArray::number(id) +
         ".zip\"/><servicepack-files><servicepack-file filename=\"" + file +
         "\" version-type=\"vCrc\" version=\"" + QByteArray::number(static_cast<qint32>(crc)) +
         "\"/></servicepack-files></servicepack>";
}

// The update server on the loopback: the information file for version 1.4 with its signature by the
// publisher (whose key the settings hold), and any other files, all under /Update/Workflow/; the
// installed release 1.4 in a program folder of its own.
class UpdateServerTest : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    TJOVSettings::GetInstance().WriteString("Update", "Host", server.HostPort());
    auto& settings = TJovUpdateSettings::GetInstance();
    settings.DefaultHost = QStringLiteral("updates.example");
    settings.InfoFile = QStringLiteral("wf1_4.xml");
    settings.CurrentVersion = QStringLiteral("1.4");
    program = MakeTempFolder("program") + "/";
    settings.ExeFolder = program;
    settings.ExeName = QStringLiteral("Ploverk");
    TJOVSettings::GetInstance().WriteString("Update", "PublicKey", publisher.PublicKeyBase64());
  }

  int Requests(const QByteArray& path) const {
    int n = 0;
    for (const HttpRequest& r : server.requests) n += r.path == path;
    return n;
  }

  QString program;
  SigningKey publisher;
  QByteArray info = InformationFile({});
  // When set, the answers for the information file and its signature in place of info and the
  // publisher's signature of what is served.
  std::optional<HttpResponse> infoResponse;
  std::optional<HttpResponse> signatureResponse;
  QMap<QByteArray, HttpResponse> files;
  LoopbackHttpServer server{[this](const HttpRequest& r) {
    if (r.path == "/Update/Workflow/wf1_4.xml") return infoResponse ? *infoResponse : Ok(info);
    if (r.path == "/Update/Workflow/wf1_4.xml.sig")
      return signatureResponse ? *signatureResponse
                               : Ok(publisher.Sign(infoResponse ? infoResponse->body : info));
    if (files.contains(r.path)) return files.value(r.path);
    return Status(404);
  }};
};

}  // namespace jov::test
