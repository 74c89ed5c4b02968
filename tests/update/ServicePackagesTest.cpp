/*
 * Tests TServicePackages::Check, which fetches the information file for this version and its
 * detached signature, checks signature, serial and the name the file is bound to, parses the XML
 * into packs and release fields, and shows numbered messages only when ReportFailures is set. The
 * fixture's loopback server serves info, infoResponse and signatureResponse, and records requests
 * and shown messages. After every check the temp folder must hold no downloads. The last tests
 * cover version text parsing, plain relative names and the comparison of pack file versions
 * against the built programs.
 */
#include <gtest/gtest.h>

#include <zlib.h>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "platform/Exception.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/framework/TempFiles.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/update/ReadmePublisher.h"
#include "tests/update/UpdateServerFixture.h"
#include "update/check/ServicePackages.h"

namespace jov {
namespace {

using test::HttpRequest;
using test::HttpResponse;
using test::InformationFile;
using test::LoopbackHttpServer;
using test::PackFor;

const QByteArray& kDeclaration = test::kXmlDeclaration;

// Extra attributes are pasted straight in before the closing bracket, so callers begin them with a
// space; size and release version are fixed at 120 and 1.4.
QByteArray Pack(int id, const QByteArray& extra = {}, const QByteArray& children = {}) {
  return "<servicepack id=\"" + QByteArray::number(id) + "\" size=\"120\" release-version=\"1.4\"" + extra +
         ">" + children + "</servicepack>";
}

QByteArray Workflow(const QByteArray& inner, const QByteArray& attributes = {}) {
  return "<application id=\"Workflow\"" + attributes + ">" + inner + "</application>";
}

// The default attributes give the file a plain version; an empty string leaves the version out.
QByteArray File(const QByteArray& name, const QByteArray& attributes = " version=\"1.4.0.1\"") {
  return "<servicepack-files><servicepack-file filename=\"" + name + "\"" + attributes +
         "/></servicepack-files>";
}

class ServicePackagesTest : public test::UpdateServerTest {
 protected:
  std::vector<int> Ids(const TServicePackages& packages) {
    std::vector<int> ids;
    for (const auto& pack : packages.Packs) ids.push_back(pack->Id);
    return ids;
  }

  QStringList TempLeftovers() {
    return QDir(GetTempFilePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  // An alias, so assigning response replaces what the server sends for the information file
  // itself.
  std::optional<HttpResponse>& response = infoResponse;
};

// Only packs directly inside an application whose id is exactly Workflow count, in document order;
// packs outside it or in another application are ignored. A bad id, size or version, a CRC outside
// the signed 32-bit range, malformed XML, an external entity, or a file name leaving the program
// folder makes Check return false.
TEST_F(ServicePackagesTest, InformationFilesAsPublished) {
  const QByteArray secret =
      test::WriteFile(test::MakeTempFolder("secret") + "/secret.txt", "TOP SECRET").toUtf8();
  const struct {
    const char* name;
    QByteArray file;
    bool result;
    std::vector<int> ids;
  } cases[] = {
      {"declaration with encoding", kDeclaration + "<root>" + Workflow(Pack(1)) + "</root>", true, {1}},
      {"byte-order mark", "\xEF\xBB\xBF" + kDeclaration + "<root>" + Workflow(Pack(1)) + "</root>", true, {}},
      {"pack before its application",
       kDeclaration + "<root>" + Pack(1) + Workflow(Pack(2)) + "</root>",
       true,
       {2}},
      {"two applications",
       kDeclaration + "<root><application id=\"Other\">" + Pack(5) + "</application>" + Workflow(Pack(6)) +
           "<application id=\"Other\"/>" + Pack(7) + "</root>",
       true,
       {6}},
      {"wrong id", kDeclaration + "<application id=\"workflow\">" + Pack(1) + "</application>", true, {}},
      {"several packs",
       kDeclaration + "<root>" + Workflow(Pack(3) + Pack(1) + Pack(2)) + "</root>",
       true,
       {3, 1, 2}},
      {"id not a number", kDeclaration + Workflow(Pack(1) + "<servicepack id=\"x\" size=\"1\"/>"), false, {}},
      {"size missing", kDeclaration + Workflow("<servicepack id=\"4\"/>"), false, {}},
      {"version missing", kDeclaration + Workflow(Pack(1, {}, File("a.dll", ""))), false, {}},
      {"empty part between dots",
       kDeclaration + Workflow(Pack(1, {}, File("a.dll", " version=\"1..2\""))),
       false,
       {}},
      {"CRC above the signed range",
       kDeclaration + Workflow(Pack(1, {}, File("a.dll", " version-type=\"vCrc\" version=\"4294967295\""))),
       false,
       {}},
      {"CRC as its negative twin",
       kDeclaration + Workflow(Pack(1, {}, File("a.dll", " version-type=\"vCrc\" version=\"-1\""))),
       true,
       {1}},
      {"malformed XML", kDeclaration + "<root>" + Workflow(Pack(1)), false, {}},
      {"entity reading a local file",
       kDeclaration + "<!DOCTYPE root [<!ENTITY s SYSTEM \"file://" + secret + "\">]><root>" +
           Workflow(Pack(1, " external-description=\"&s;\"")) + "</root>",
       false,
       {}},
      {"parent folder", kDeclaration + Workflow(Pack(1, {}, File("../evil.so"))), false, {}},
      {"absolute name", kDeclaration + Workflow(Pack(1, {}, File("/etc/profile"))), false, {}},
      {"drive name", kDeclaration + Workflow(Pack(1, {}, File("C:evil.dll"))), false, {}},
      {"backslash trick", kDeclaration + Workflow(Pack(1, {}, File("lang\\..\\..\\evil.so"))), false, {}},
      {"folder inside the program folder",
       kDeclaration + Workflow(Pack(1, {}, File("lang/Ploverk.SVE"))),
       true,
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    response = test::Ok(c.file);
    TServicePackages packages;
    EXPECT_EQ(packages.Check(false), c.result);
    EXPECT_EQ(Ids(packages), c.ids);
    // The entity case points at a local file; its text must never reach any pack's description.
    for (const auto& pack : packages.Packs) EXPECT_FALSE(pack->ExternalDescription.contains("SECRET"));
    // ReportFailures is left at its default here, and no case, failing or not, may show a message.
    EXPECT_TRUE(messages->shown.isEmpty()) << "the automatic check is silent";
    EXPECT_TRUE(TempLeftovers().isEmpty()) << TempLeftovers().join(", ").toStdString();
  }
}

TEST_F(ServicePackagesTest, AttributesAndFilesOfAPackAreRead) {
  // Pack 7 has two locations, two file containers and an item without attributes; pack 8 has no
  // files at all.
  response = test::Ok(
      kDeclaration + "<root>" +
      Workflow(
          Pack(7,
               " category=\"ucCritical\" external-description=\"Fixes &amp; more\""
               " internal-description=\"int\" sha256=\"ab12\" signature=\"c2ln\"",
               "<location url=\"http://a/first.zip\"/><location url=\"http://b/sp7.zip\"/>"
               "<servicepack-files><servicepack-file filename=\"Ploverk\" version=\"1.4.2.10\""
               " file-date-time=\"2026-01-01\"/><servicepack-file/></servicepack-files>"
               "<servicepack-files><servicepack-file filename=\"x.so\" version-type=\"vCrc\""
               " version=\"-2\"/><servicepack-file filename=\"y.so\" version-type=\"VCRC\""
               " version=\"2.0\"/></servicepack-files>") +
              Pack(8, " category=\"UCCRITICAL\""),
          " current-release-internal-version=\"1.5.0.0\" current-release-visual-version=\"2027\""
          " highest-internal-version-for-showing=\"1.4.9\" current-release-application-name=\"Ostrand\""
          " current-release-application-file-address=\"http://f\""
          " current-release-application-support-page-address=\"http://s\" new-year-visual-version=\"2028\""
          " new-year-application-file-address=\"http://n\""
          " new-year-application-installed-registry-value=\"Software\\X\\Installed\"") +
      "</root>");
  TServicePackages packages;
  ASSERT_TRUE(packages.Check(false));
  ASSERT_EQ(packages.Count(), 2);
  const TServicePack& pack = packages.Pack(0);
  EXPECT_FALSE(pack.Recommended);
  // Only the category value UCCRITICAL makes a pack recommended; ucCritical does not.
  EXPECT_TRUE(packages.Pack(1).Recommended) << "category matches exactly";
  EXPECT_EQ(pack.Size, 120);
  EXPECT_EQ(pack.ReleaseVersion, "1.4");
  EXPECT_EQ(pack.ExternalDescription, "Fixes & more");
  // With two location elements the later one is kept.
  EXPECT_EQ(pack.Location, "http://b/sp7.zip");
  EXPECT_EQ(pack.Sha256, "ab12");
  EXPECT_EQ(pack.Signature, "c2ln");
  ASSERT_TRUE(pack.Files);
  ASSERT_EQ(pack.Files->size(), 3u) << "an item without attributes is skipped; containers add up";
  EXPECT_EQ(GetServicePackFileNames(pack), QStringList({"Ploverk", "x.so", "y.so"}));
  EXPECT_EQ(VersionNumbersToText((*pack.Files)[0].Version), "1.4.2.10");
  EXPECT_EQ((*pack.Files)[0].FileDateTime, "2026-01-01");
  EXPECT_EQ((*pack.Files)[1].VersionType, VersionKind::vCrc);
  // The CRC text -2 is stored as its 32-bit two's complement, 0xFFFFFFFE.
  EXPECT_EQ((*pack.Files)[1].Version[0], 0xFFFFFFFEu);
  // Only the exact text vCrc selects a CRC; VCRC falls back to a standard version.
  EXPECT_EQ((*pack.Files)[2].VersionType, VersionKind::vStd) << "version-type matches exactly";
  // A pack without file containers has a null Files list, not an empty one.
  EXPECT_FALSE(packages.Pack(1).Files);
  EXPECT_EQ(packages.CurrentReleaseInternalVersion, "1.5.0.0");
  EXPECT_EQ(packages.CurrentReleaseVisualVersion, "2027");
  EXPECT_EQ(packages.HighestInternalVersionForShowing, "1.4.9");
  EXPECT_EQ(packages.CurrentReleaseApplicationName, "Ostrand");
  EXPECT_EQ(packages.CurrentReleaseApplicationFileAddress, "http://f");
  EXPECT_EQ(packages.CurrentReleaseApplicationSupportPageAddress, "http://s");
  EXPECT_EQ(packages.NewYearVisualVersion, "2028");
  EXPECT_EQ(packages.NewYearApplicationFileAddress, "http://n");
  EXPECT_EQ(packages.NewYearApplicationInstalledRegistryValue, "Software\\X\\Installed");
}

// Each response is checked quietly and then with ReportFailures set. A missing file (404) is no
// failure either way; a server error or a non-XML page passes quietly but fails a manual check
// with 2411; unparsable XML fails both, shown as 2414 only when manual; a lost connection fails
// both and shows 2411 even quietly.
TEST_F(ServicePackagesTest, AManualCheckSaysWhyItFoundNothing) {
  const struct {
    const char* name;
    HttpResponse response;
    bool automaticResult;
    bool manualResult;
    const char* automaticMessage;
    const char* manualMessage;
  } cases[] = {
      {"no file for this version", test::Status(404), true, true, "", ""},
      {"server error", test::Status(500), true, false, "", "2411"},
      {"not XML", test::Ok("<html>portal login</html>"), true, false, "", "2411"},
      {"does not parse", test::Ok(kDeclaration + "<root>"), false, false, "", "2414"},
      {"connection lost", {200, kDeclaration + "<root/>", {}, 10, false}, false, false, "2411", "2411"},
  };
  for (const auto& c : cases) {
    for (const bool manual : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (manual ? " manual" : " automatic"));
      response = c.response;
      messages->shown.clear();
      TServicePackages packages;
      packages.ReportFailures = manual;
      EXPECT_EQ(packages.Check(false), manual ? c.manualResult : c.automaticResult);
      const QString told = manual ? c.manualMessage : c.automaticMessage;
      EXPECT_EQ(messages->Numbers(), told.isEmpty() ? QStringList{} : QStringList{told});
      EXPECT_TRUE(TempLeftovers().isEmpty());
    }
  }
}

// Every refused case, quiet or manual, offers nothing, fills no release address and requests
// neither installer; a manual check shows 2414, even when the signature is simply missing.
TEST_F(ServicePackagesTest, OnlyAnInformationFileSignedByThePublisherOffersAnything) {
  const QByteArray offer =
      InformationFile("current-release-internal-version=\"1.5\" current-release-application-file-address=\"" +
                          server.Url("/setup.exe").toUtf8() + "\" new-year-application-file-address=\"" +
                          server.Url("/next.exe").toUtf8() + "\"",
                      PackFor(1, "a.so", 1));
  // The location carries encoded CR LF and a section header; it is properly signed and still
  // refused for its content.
  const QByteArray injected = InformationFile(
      {}, PackFor(1, "a.so", 1).replace("sp1.zip", "sp1.zip&#13;&#10;[replace]&#13;&#10;evil.so"));
  QByteArray swapped = offer;
  swapped.replace("sp1.zip", "sp1.upd");
  const struct {
    const char* name;
    QByteArray file;
    // Left unset, the fixture serves the publisher's signature of the served bytes.
    std::optional<HttpResponse> signature;  // the publisher's signature of the file when not set
  } refused[] = {
      {"no signature", offer, test::Status(404)},
      {"signed by another key", offer, test::Ok(test::SigningKey().Sign(offer))},
      {"changed after signing", swapped, test::Ok(publisher.Sign(offer))},
      {"signature of another length", offer, test::Ok(publisher.Sign(offer) + "\n")},
      {"base64 text for a signature", offer, test::Ok(publisher.SignBase64(offer))},
      {"a location that injects lines, signed", injected, std::nullopt},
  };
  for (const auto& c : refused) {
    for (const bool manual : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (manual ? " manual" : " automatic"));
      info = c.file;
      signatureResponse = c.signature;
      messages->shown.clear();
      server.requests.clear();
      TServicePackages packages;
      packages.ReportFailures = manual;
      EXPECT_FALSE(packages.Check(false));
      EXPECT_EQ(packages.Count(), 0);
      EXPECT_TRUE(packages.CurrentReleaseApplicationFileAddress.isEmpty());
      EXPECT_TRUE(packages.NewYearApplicationFileAddress.isEmpty());
      EXPECT_EQ(messages->Numbers(), manual ? QStringList{"2414"} : QStringList{})
          << "the automatic check stays silent";
      EXPECT_EQ(Requests("/setup.exe") + Requests("/next.exe"), 0);
      EXPECT_TRUE(TempLeftovers().isEmpty());
    }
  }
  info = offer;
  signatureResponse.reset();
  TServicePackages packages;
  ASSERT_TRUE(packages.Check(false));
  ASSERT_EQ(packages.Count(), 1);
  EXPECT_EQ(packages.Pack(0).RemoteFileName, "sp1.zip");
  EXPECT_EQ(packages.Pack(0).LocalFileName(), "sp1.zip");
  EXPECT_EQ(packages.CurrentReleaseApplicationFileAddress, server.Url("/setup.exe"));
}

// The highest accepted serial is kept per file name in the Update settings. A newer or equal
// serial is taken and stored; an older one, or none once one was stored, is refused; a serial
// beyond 32 bits is read in full; non-numeric or negative serials are refused and store nothing.
TEST_F(ServicePackagesTest, AnOlderSignedInformationFileCannotRollTheOfferBack) {
  const auto file = [&](const QByteArray& serial) {
    QByteArray bytes = InformationFile(
        "current-release-internal-version=\"1.5\" "
        "current-release-application-file-address=\"" +
            server.Url("/setup.exe").toUtf8() + "\"",
        PackFor(1, "a.so", 1));
    // A null serial leaves the root without the attribute; otherwise it is put on the root
    // element.
    if (!serial.isNull()) bytes.replace("<servicepacks>", "<servicepacks serial=\"" + serial + "\">");
    return bytes;
  };
  const struct {
    const char* name;
    qint64 kept;  // 0: nothing kept yet
    QByteArray served;
    bool accepted;
    qint64 keptAfter;
  } cases[] = {
      {"no serial, none kept", 0, QByteArray(), true, 0},
      {"the first serial", 0, "5", true, 5},
      {"the same file again", 5, "5", true, 5},
      {"a newer file", 5, "6", true, 6},
      {"an older file", 6, "5", false, 6},
      {"no serial after one was kept", 6, QByteArray(), false, 6},
      {"above 32 bits", 6, "2026121502301", true, 2026121502301},
      {"not a number", 0, "5a", false, 0},
      {"negative", 0, "-1", false, 0},
  };
  for (const auto& c : cases) {
    for (const bool manual : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (manual ? " manual" : " automatic"));
      // An empty setting stands for no serial kept yet.
      TJOVSettings::GetInstance().WriteString("Update", "Serial wf1_4.xml",
                                              c.kept > 0 ? QString::number(c.kept) : QString());
      info = file(c.served);
      messages->shown.clear();
      TServicePackages packages;
      packages.ReportFailures = manual;
      EXPECT_EQ(packages.Check(false), c.accepted);
      EXPECT_EQ(packages.Count(), c.accepted ? 1 : 0);
      EXPECT_EQ(packages.CurrentReleaseApplicationFileAddress.isEmpty(), !c.accepted);
      EXPECT_EQ(messages->Numbers(), manual && !c.accepted ? QStringList{"2414"} : QStringList{});
      EXPECT_EQ(GetAcceptedSerial("wf1_4.xml"), c.keptAfter);
      EXPECT_EQ(GetAcceptedSerial("wf1_5.xml"), 0) << "kept per file name";
      EXPECT_TRUE(TempLeftovers().isEmpty());
    }
  }
}

// The signature binds the bytes, not the name they are served under nor their age: the root names
// the file it was signed for, and an equal serial is only ever the same bytes again.
TEST_F(ServicePackagesTest, AnInformationFileIsTakenOnlyForItsOwnNameAndBytes) {
  const auto file = [&](const QByteArray& rootAttributes) {
    return QByteArray(InformationFile("current-release-internal-version=\"1.5\"", PackFor(1, "a.so", 1)))
        .replace("<servicepacks>", "<servicepacks" + rootAttributes + ">");
  };
  const auto sha256 = [](const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  };
  const QString other = sha256("another file");
  // This file names wf1_4.xml, the name it is served under in these tests.
  const QByteArray mine = file(" serial=\"5\" file=\"wf1_4.xml\"");
  const struct {
    const char* name;
    AcceptedInformationFile kept;
    QByteArray served;
    const char* reason;  // in the debug log; nullptr: taken
    // Each case sets the kept serial, digest and named flag, then expects either acceptance with
    // new kept values or a refusal whose reason appears in the debug log while the kept values
    // stay as they were.
    AcceptedInformationFile keptAfter;
  } cases[] = {
      {"names this file, nothing kept", {}, mine, nullptr, {5, sha256(mine), true}},
      {"names another file",
       {3, other, false},
       file(" serial=\"9\" file=\"wf1_5.xml\""),
       "was signed for wf1_5.xml",
       {3, other, false}},
      {"names another file, no serial", {}, file(" file=\"wf1_5.xml\""), "was signed for wf1_5.xml", {}},
      {"names none after a named one",
       {3, other, true},
       file(" serial=\"9\""),
       "names no file",
       {3, other, true}},
      {"names none, none named before",
       {3, other, false},
       file(" serial=\"9\""),
       nullptr,
       {9, sha256(file(" serial=\"9\"")), false}},
      {"the same bytes again", {5, sha256(mine), true}, mine, nullptr, {5, sha256(mine), true}},
      {"the same serial, other bytes",
       {5, other, true},
       mine,
       "like the file accepted before",
       {5, other, true}},
      {"the same serial, no digest kept yet", {5, {}, false}, mine, nullptr, {5, sha256(mine), true}},
      {"a serial below the root only",
       {5, other, false},
       QByteArray(file({})).replace("<application ", "<application serial=\"9\" "),
       "no serial on its root element <servicepacks>",
       {5, other, false}},
  };
  for (const auto& c : cases) {
    for (const bool manual : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (manual ? " manual" : " automatic"));
      SetAcceptedInformationFile("wf1_4.xml", c.kept);
      info = c.served;
      messages->shown.clear();
      debuglog::ScopedCapture log;
      TServicePackages packages;
      packages.ReportFailures = manual;
      EXPECT_EQ(packages.Check(false), c.reason == nullptr);
      EXPECT_EQ(packages.Count(), c.reason ? 0 : 1);
      if (c.reason) {
        EXPECT_TRUE(log.Contains(c.reason)) << log.Lines().join('\n').toStdString();
      }
      EXPECT_EQ(messages->Numbers(), manual && c.reason ? QStringList{"2414"} : QStringList{});
      const AcceptedInformationFile after = GetAcceptedInformationFile("wf1_4.xml");
      EXPECT_EQ(after.Serial, c.keptAfter.Serial);
      EXPECT_EQ(after.Sha256, c.keptAfter.Sha256);
      EXPECT_EQ(after.Named, c.keptAfter.Named);
    }
  }
}

// The README's command stamps whatever the root element is with the serial and the name the file is
// published under, in place of any it had; a file it cannot stamp is refused loudly, not left
// unstamped for every program to refuse. The publisher's file for another version, served under
// this name, is refused.
TEST_F(ServicePackagesTest, TheReadmesStampBindsTheFileToItsNameWhateverItsRoot) {
  test::ReadmePublisher readme;
  TJOVSettings::GetInstance().WriteString("Update", "PublicKey", readme.PublicKeyBase64());
  const QByteArray packs = "<application id=\"Workflow\">" + PackFor(1, "a.so", 1) + "</application>";
  const struct {
    const char* name;
    QByteArray file;
    bool stamped;
  } cases[] = {
      {"a root of another name", kDeclaration + "<updates>" + packs + "</updates>", true},
      {"other attributes first, a serial and name there",
       kDeclaration + "<servicepacks version=\"2\" serial=\"5\" file=\"wf1_3.xml\">" + packs +
           "</servicepacks>",
       true},
      {"single quotes",
       "<?xml version='1.0'?><servicepacks serial='5' note='it is' file='wf1_3.xml'>" + packs +
           "</servicepacks>",
       true},
      {"] in the DOCTYPE's internal subset",
       kDeclaration +
           "<!DOCTYPE servicepacks [<!ATTLIST servicepacks note CDATA \"a ] b\"><!-- ]> "
           "-->]>\n<servicepacks>" +
           packs + "</servicepacks>",
       true},
      {"a comment with > and a root over lines",
       kDeclaration + "<!-- a > b -->\n<servicepacks\n  serial = \"5\"\n>" + packs + "</servicepacks>", true},
      {"a byte-order mark", "\xEF\xBB\xBF" + kDeclaration + "<servicepacks>" + packs + "</servicepacks>",
       false},
      {"no XML", "servicepacks " + packs, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with nothing kept, so the stamped serial alone decides acceptance.
    SetAcceptedInformationFile("wf1_4.xml", {});
    if (!c.stamped) {
      // A file the command cannot stamp makes it exit non-zero, and its error text names the file
      // it was asked to publish.
      const auto [exitCode, errors] = readme.TrySignInformationFile(c.file, "wf1_4.xml");
      EXPECT_NE(exitCode, 0);
      EXPECT_TRUE(errors.contains("wf1_4.xml")) << errors.toStdString();
      continue;
    }
    QByteArray current = c.file;
    // The stamped bytes in current, not the case's original, are what the server then serves.
    signatureResponse = test::Ok(readme.SignInformationFile(current, "wf1_4.xml"));
    info = current;
    TServicePackages packages;
    packages.ReportFailures = true;
    EXPECT_TRUE(packages.Check(false)) << current.toStdString();
    EXPECT_EQ(packages.Count(), 1);
    const AcceptedInformationFile kept = GetAcceptedInformationFile("wf1_4.xml");
    // Even the files that already carried serial 5 must come out with a higher one, showing the
    // stamp replaced the old attribute.
    EXPECT_GT(kept.Serial, 5) << "the serial was stamped on the root: " << current.toStdString();
    EXPECT_TRUE(kept.Named);
  }

  const AcceptedInformationFile kept = GetAcceptedInformationFile("wf1_4.xml");
  QByteArray older = InformationFile({}, PackFor(2, "a.so", 1));
  // A properly signed file stamped for wf1_3.xml but served as wf1_4.xml is refused, and the kept
  // serial and digest stay as they were.
  signatureResponse = test::Ok(readme.SignInformationFile(older, "wf1_3.xml"));
  info = older;
  TServicePackages again;
  again.ReportFailures = true;
  EXPECT_FALSE(again.Check(false));
  EXPECT_EQ(messages->Numbers(), QStringList{"2414"});
  const AcceptedInformationFile after = GetAcceptedInformationFile("wf1_4.xml");
  EXPECT_EQ(after.Serial, kept.Serial);
  EXPECT_EQ(after.Sha256, kept.Sha256);
}

// A proxy that asks for credentials sends its page with the challenge: a page of a proxy's ordinary
// size before each file (far above the signature's own cap) is no reason to refuse, an endless one
// is cut off at the bound of such pages.
TEST_F(ServicePackagesTest, AProxyThatAsksForCredentialsIsAnsweredWithinTheBound) {
  // A generous time-out, so only the page bound, not the deadline, can end the endless case.
  TJOVSettings::GetInstance().WriteInteger("Update", "InfoFileTimeout", 60);
  info = InformationFile({}, PackFor(1, "a.so", 1));
  const auto page = [](qsizetype size) {
    return HttpResponse{
        407, QByteArray(size, 'p'), {{"Proxy-Authenticate", "Basic realm=\"office\""}}, -1, false};
  };
  HttpResponse endless = page(4096);
  endless.endless = true;
  endless.chunked = true;
  const struct {
    const char* name;
    HttpResponse challenge;
    bool accepted;
  } cases[] = {
      {"a page of a few kilobytes", page(4096), true},
      {"a page of 70 kilobytes", page(70 * 1024), true},
      {"a page of a megabyte", page(1024 * 1024), true},
      {"an endless page", endless, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The proxy answers with the challenge until a request carries Basic credentials for user
    // clerk with an empty password, then serves the file and the publisher's signature.
    LoopbackHttpServer proxy([&](const HttpRequest& r) {
      if (r.headers.value("proxy-authorization") != "Basic " + QByteArray("clerk:").toBase64())
        return c.challenge;
      if (r.path == "/Update/Workflow/wf1_4.xml") return test::Ok(info);
      if (r.path == "/Update/Workflow/wf1_4.xml.sig") return test::Ok(publisher.Sign(info));
      return test::Status(404);
    });
    test::WriteCommonInteger("HttpProxy", "Enabled", 1);
    test::WriteCommonString("HttpProxy", "Server", "127.0.0.1");
    test::WriteCommonInteger("HttpProxy", "Port", proxy.Port());
    test::WriteCommonInteger("HttpProxy", "BasicAuthorisation", 1);
    test::WriteCommonString("HttpProxy", "Username", "clerk");
    messages->shown.clear();
    TServicePackages packages;
    packages.ReportFailures = true;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(packages.Check(false), c.accepted);
    // Far below the deadline of a minute.
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(packages.Count(), c.accepted ? 1 : 0);
    EXPECT_EQ(messages->Numbers(), c.accepted ? QStringList{} : QStringList{"2411"});
    // Every request went through the proxy; the fixture server itself is never reached.
    EXPECT_TRUE(server.requests.isEmpty()) << "past the proxy";
    EXPECT_TRUE(TempLeftovers().isEmpty());
  }
}

// With an empty public key Check succeeds at once, offers nothing, shows nothing and sends no
// request.
TEST_F(ServicePackagesTest, WithoutAKeyNothingIsFetchedOrOffered) {
  info = InformationFile({}, PackFor(1, "a.so", 1));
  TJOVSettings::GetInstance().WriteString("Update", "PublicKey", "");
  TServicePackages packages;
  packages.ReportFailures = true;
  EXPECT_TRUE(packages.Check(false));
  EXPECT_EQ(packages.Count(), 0);
  EXPECT_TRUE(server.requests.isEmpty());
  EXPECT_TRUE(messages->shown.isEmpty());
}

TEST_F(ServicePackagesTest, AHostThatSendsTooMuchOrTooSlowlyIsLeftWithinTheDeadline) {
  // Two seconds for the whole check and a size cap the 100 KiB body exceeds; each case must fail
  // within ten seconds with 2411.
  TJOVSettings::GetInstance().WriteInteger("Update", "InfoFileTimeout", 2);
  TJOVSettings::GetInstance().WriteInteger("Update", "MaxInfoFileSize", 64);
  const QByteArray big = kDeclaration + "<servicepacks>" + QByteArray(100 * 1024, ' ') + "</servicepacks>";
  const struct {
    const char* name;
    HttpResponse response;
    bool signature;  // the signature is the slow part
  } cases[] = {
      {"endless information file", test::Endless(kDeclaration + "<servicepacks>"), false},
      {"information file above the cap", test::Ok(big), false},
      {"dripping information file", test::Dripping(kDeclaration + "<servicepacks/>", 300), false},
      {"dripping signature", test::Dripping(QByteArray(64, 's'), 300), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signature) {
      response.reset();
      // Here the information file is the fixture's normal one and only the signature drips.
      signatureResponse = c.response;
    } else {
      response = c.response;
      signatureResponse.reset();
    }
    messages->shown.clear();
    TServicePackages packages;
    packages.ReportFailures = true;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(packages.Check(false));
    // Two seconds for both files, with room for a busy machine; far below the time-out without
    // progress, which a dripping host never reaches.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(messages->Numbers(), QStringList{"2411"});
    EXPECT_TRUE(TempLeftovers().isEmpty());
  }
}

TEST_F(ServicePackagesTest, ASlowCheckShowsItsProgressAndTheUserCanStopIt) {
  response = HttpResponse{200, {}, {}, -1, true};
  // The fake interface presses Cancel on the progress window; the check must stop without a
  // message, having shown progress exactly once.
  ui.cancelCheck = true;
  TServicePackages packages;
  packages.ReportFailures = true;
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(packages.Check(false)) << "no offer after Cancel";
  EXPECT_LT(timer.elapsed(), 10000) << "long before the deadline";
  EXPECT_EQ(ui.checkProgressShown, 1);
  EXPECT_TRUE(messages->shown.isEmpty());
  EXPECT_TRUE(TempLeftovers().isEmpty());
}

TEST_F(ServicePackagesTest, DecliningTheQuestionFetchesNothing) {
  response = test::Ok(kDeclaration + Workflow(Pack(1)));
  messages->answer = TJOVAskResult::No;
  TServicePackages packages;
  // Check(true) asks first (message 2400); a No answer sends no request, and a Yes then fetches
  // and offers the pack.
  EXPECT_FALSE(packages.Check(true));
  EXPECT_EQ(messages->Numbers(), QStringList{"2400"});
  EXPECT_TRUE(messages->asked[0].contains("Tessdal Ostrand"));
  EXPECT_TRUE(server.requests.isEmpty());
  messages->answer = TJOVAskResult::Yes;
  EXPECT_TRUE(packages.Check(true));
  EXPECT_EQ(packages.Count(), 1);
}

TEST(ServicePackVersionText, ReadsUpToFourNumbers) {
  const struct {
    const char* text;
    const char* numbers;  // nullptr: refused
  } cases[] = {
      {"1.2.3.4", "1.2.3.4"},
      {"1.2", "1.2.0.0"},
      {"1.2.", "1.2.0.0"},
      {"1.2.3.4.x", "1.2.3.4"},
      {"7", "7.0.0.0"},
      {"1..2", nullptr},
      {"", nullptr},
      {"a.1", nullptr},
      {"-1.0", nullptr},
      {"1.2.3.99999999999", nullptr},
      {"4294967295", "4294967295.0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.numbers)
      EXPECT_EQ(VersionNumbersToText(ParseVersionText(c.text)), QString::fromLatin1(c.numbers));
    else
      EXPECT_THROW(ParseVersionText(c.text), EConvertError);
  }
}

// Forward-slash subfolders are allowed and a name merely starting with two dots is plain; empty or
// dot components, backslashes, a drive prefix, a leading slash and a trailing slash are not.
TEST(ServicePackFileNames, OnlyPlainNamesInsideTheFolder) {
  for (const char* good : {"Ploverk", "libjov.so.1", "lang/Ploverk.SVE", "..hidden"})
    EXPECT_TRUE(IsPlainRelativeName(good)) << good;
  for (const char* bad : {"", ".", "..", "../x", "a/../../x", "/abs", "a//b", "a\\b", "C:x", "a/./b", "dir/"})
    EXPECT_FALSE(IsPlainRelativeName(bad)) << bad;
}

class ServicePackNeedsUpdateTest : public test::UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    // The built programs' folder comes from JOV_BIN_DIR, so these tests compare against real
    // installed files.
    TJovUpdateSettings::GetInstance().ExeFolder = qEnvironmentVariable("JOV_BIN_DIR") + "/";
  }
  static TFileVersionListItem Std(const QString& name, const VersionNumbers& version) {
    return {name, {}, VersionKind::vStd, version};
  }
  // A CRC is carried in the first of the four version numbers.
  static TFileVersionListItem Crc(const QString& name, quint32 crc) {
    return {name, {}, VersionKind::vCrc, {crc, 0, 0, 0}};
  }
};

TEST_F(ServicePackNeedsUpdateTest, InstalledProgramsAgainstPackVersionsAndCrcs) {
  const QString bin = TJovUpdateSettings::GetInstance().ExeFolder;
  const VersionNumbers installed = GetFileVersionNumbers(bin + "Quillon");
  ASSERT_NE(VersionNumbersToText(installed), "0.0.0.0") << "the build stamps its programs";
  // A minor below 10 makes minorTen newer numerically, although 10 sorts before a single digit as
  // text.
  ASSERT_LT(installed[1], 10u);
  const QByteArray satellite = test::ReadFile(bin + "Quillon.NOR");
  ASSERT_FALSE(satellite.isEmpty());
  // The reference CRC comes from zlib over the whole file, starting from zlib's initial value.
  const quint32 crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(satellite.constData()),
                            static_cast<uInt>(satellite.size()));
  EXPECT_EQ(GetFileCrc32(bin + "Quillon.NOR"), crc);
  EXPECT_EQ(GetFileCrc32(bin + "no-such-file"), 0u);
  EXPECT_EQ(VersionNumbersToText(GetFileVersionNumbers(bin + "Quillon.NOR")), "0.0.0.0");

  VersionNumbers nextBuild = installed;
  ++nextBuild[3];
  const VersionNumbers minorTen{installed[0], 10, 0, 0};
  VersionNumbers older = installed;
  older[1] -= 1;
  const struct {
    const char* name;
    TFileVersionList files;
    bool needed;
  } cases[] = {
      {"same version", {Std("Quillon", installed)}, false},
      {"next build", {Std("Quillon", nextBuild)}, true},
      {"minor 10 is above a one-digit minor", {Std("Quillon", minorTen)}, true},
      {"older pack", {Std("Quillon", older)}, false},
      {"missing file", {Std("Quillon", installed), Std("NotInstalled.so", installed)}, true},
      {"same CRC", {Crc("Quillon.NOR", crc)}, false},
      {"other CRC", {Crc("Quillon.NOR", crc ^ 1)}, true},
      {"no version stamp, pack above zero", {Std("Quillon.NOR", {0, 0, 0, 1})}, true},
      {"no version stamp, pack zero", {Std("Quillon.NOR", {})}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServicePackNeedsUpdate(&c.files), c.needed);
  }
  // A null list needs no update.
  EXPECT_FALSE(ServicePackNeedsUpdate(nullptr));
}

}  // namespace
}  // namespace jov
