/*
 * Loads UpdateOffer against the loopback server and checks how packs are split into critical and
 * recommended lists, how the new-release and next-year panels are built, and when Load fails. Each
 * test sets the fixture's info and files, calls Load without asking, and reads the offer's lists
 * and panel fields. SetUp serves /setup.exe so that a panel link can find a file that answers.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/update/UpdateServerFixture.h"
#include "update/check/ServicePackages.h"
#include "update/check/UpdateOffer.h"

namespace jov {
namespace {

using test::HttpResponse;
using test::InformationFile;
using test::PackFor;

class UpdateOfferTest : public test::UpdateServerTest {
 protected:
  void SetUp() override {
    UpdateServerTest::SetUp();
    TJovUpdateSettings::GetInstance().Title = "Tessdal Ostrand";
    files["/setup.exe"] = test::Ok("installer");
  }
  // Gives the full loopback URL for a path, for use inside information file attributes.
  QByteArray Address(const char* path) { return server.Url(path).toUtf8(); }
};

// Packs 1 and 3 carry CRCs other than the installed file's, pack 2 carries the current CRC and so
// is up to date, pack 4 targets release 1.3, and pack 5 names a file that is absent. Only the
// ucCritical pack goes to critical, and the recommended ones are ordered by text, so "A first"
// comes before "Pack 1".
TEST_F(UpdateOfferTest, PacksThatApplyAreListedByCategoryAndText) {
  test::WriteFile(program + "Ploverk", "installed");
  const quint32 current = GetFileCrc32(program + "Ploverk");
  info = InformationFile({}, PackFor(3, "Ploverk", 1, " category=\"ucCritical\"") + PackFor(1, "Ploverk", 2) +
                                 PackFor(2, "Ploverk", current) + PackFor(4, "Ploverk", 3, {}, "1.3") +
                                 PackFor(5, "Missing.so", 4).replace("Pack 5", "A first"));
  UpdateOffer offer;
  ASSERT_TRUE(offer.Load(/*ask=*/false));
  ASSERT_EQ(offer.critical.size(), 1u);
  // The text joins the description, "SP" plus the id and the size; PackFor gives pack 3 a size of
  // 3 × 10 = 30, hence "30 kb".
  EXPECT_EQ(offer.critical[0].text, "Pack 3 (SP3, 30 kb)");
  EXPECT_EQ(offer.critical[0].pack->Id, 3);
  ASSERT_EQ(offer.recommended.size(), 2u) << "up to date and other releases are left out";
  EXPECT_EQ(offer.recommended[0].text, "A first (SP5, 50 kb)");
  EXPECT_EQ(offer.recommended[1].text, "Pack 1 (SP1, 10 kb)");
  EXPECT_TRUE(offer.listed);
  EXPECT_FALSE(offer.newRelease.visible);
  EXPECT_FALSE(offer.nextYear.visible);
  EXPECT_TRUE(offer.setUp);
  // Without a public key, a second Load leaves setUp false and both pack lists empty.
  TJOVSettings::GetInstance().WriteString("Update", "PublicKey", "");
  ASSERT_TRUE(offer.Load(/*ask=*/false));
  EXPECT_FALSE(offer.setUp) << "no key to check updates with";
  EXPECT_TRUE(offer.recommended.empty() && offer.critical.empty()) << "nothing unchecked is offered";
}

// Link kind 1 points at the file when it answers, and kind 2 falls back to the support page when
// it does not. With neither, the panel stays hidden with kind 0 and empty text.
TEST_F(UpdateOfferTest, NewReleasePanelLinksToTheFileWhenItAnswers) {
  const struct {
    const char* name;
    QByteArray attributes;
    bool visible;
    int kind;
    const char* link;
  } cases[] = {
      {"file answers",
       "current-release-application-name=\"Ostrand\" current-release-visual-version=\"2027\" "
       "current-release-application-file-address=\"" +
           Address("/setup.exe") + "\"",
       true, 1, "Ostrand 2027"},
      {"file missing, support page",
       "current-release-visual-version=\"2027\" current-release-application-file-address=\"" +
           Address("/gone.exe") + "\" current-release-application-support-page-address=\"http://s\"",
       true, 2, "The support"},
      {"file missing, no support page",
       "current-release-application-file-address=\"" + Address("/gone.exe") + "\"", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    info = InformationFile("current-release-internal-version=\"1.5\" " + c.attributes);
    UpdateOffer offer;
    ASSERT_TRUE(offer.Load(/*ask=*/false));
    EXPECT_EQ(offer.newRelease.visible, c.visible);
    EXPECT_EQ(offer.newRelease.linkKind, c.kind);
    EXPECT_EQ(offer.newRelease.linkText, c.link);
    if (c.visible) {
      EXPECT_TRUE(offer.newRelease.header.startsWith("A new version, "))
          << offer.newRelease.header.toStdString();
      EXPECT_FALSE(offer.newRelease.message.contains("We recommend")) << "no pack is listed";
    }
  }
  // Without an application name or visual version, the link text is the title followed by a single
  // space.
  info =
      InformationFile("current-release-internal-version=\"1.5\" current-release-application-file-address=\"" +
                      Address("/setup.exe") + "\"");
  UpdateOffer offer;
  ASSERT_TRUE(offer.Load(/*ask=*/false));
  EXPECT_EQ(offer.newRelease.linkText, "Tessdal Ostrand ") << "the title when the file names no application";
}

// The panel appears on every Load and sets the shown flag, and it disappears only once the
// registry value it names exists.
TEST_F(UpdateOfferTest, NextYearPanelIsShownEveryTimeUntilInstalled) {
  info = InformationFile(
      "current-release-application-name=\"Ostrand\" new-year-visual-version=\"2028\" "
      "new-year-application-file-address=\"" +
      Address("/setup.exe") +
      "\" new-year-application-installed-registry-value=\"Software\\Ostrand 2028\\Installed\"");
  for (int time = 0; time < 2; ++time) {
    UpdateOffer offer;
    ASSERT_TRUE(offer.Load(/*ask=*/false));
    EXPECT_TRUE(offer.nextYear.visible);
    EXPECT_EQ(offer.nextYear.linkKind, 1);
    EXPECT_EQ(offer.nextYear.linkText, "Ostrand 2028");
    EXPECT_TRUE(GetNewYearApplicationMessageShown());
  }
  TRegistry registry(HKey::CurrentUser);
  ASSERT_TRUE(registry.OpenKey("Software\\Ostrand 2028", true));
  registry.WriteString("Installed", "yes");
  UpdateOffer offer;
  ASSERT_TRUE(offer.Load(/*ask=*/false));
  EXPECT_FALSE(offer.nextYear.visible);
}

TEST_F(UpdateOfferTest, AnInformationFileThatDoesNotParseIsAFailedCheck) {
  info = test::kXmlDeclaration + "<servicepacks>";
  UpdateOffer offer;
  EXPECT_FALSE(offer.Load(/*ask=*/false));
  // An unclosed servicepacks element fails Load with message 2414 alone.
  EXPECT_EQ(messages->Numbers(), QStringList{"2414"}) << "not the publisher's file, whatever the host";
}

// With a 5-second timeout, /silent.exe is answered with the special response below, and the check
// window's Cancel makes Load return false well under 4 seconds. The window is shown once and no
// message follows.
TEST_F(UpdateOfferTest, ASlowLinkShowsTheCheckWindowWhoseCancelStopsTheCheck) {
  TJOVSettings::GetInstance().WriteInteger("Update", "InfoFileTimeout", 5);
  files["/silent.exe"] = HttpResponse{200, {}, {}, -1, true};
  info = InformationFile(
      "current-release-internal-version=\"1.5\" current-release-application-file-address=\"" +
      Address("/silent.exe") + "\" current-release-application-support-page-address=\"http://s\"");
  ui.cancelCheck = true;
  UpdateOffer offer;
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(offer.Load(/*ask=*/false)) << "no offer after Cancel";
  EXPECT_LT(timer.elapsed(), 4000) << "long before the deadline";
  EXPECT_EQ(ui.checkProgressShown, 1);
  EXPECT_TRUE(messages->shown.isEmpty());
}

}  // namespace
}  // namespace jov
