/*
 * Runs TBrumkorDllTalk against the engine that the fixture's factory loads, checking behaviour
 * rather than forwarding. Projects are created from a workflow definition, changed through clicks
 * and setters, saved and reopened, then compared through the page XML that GetXml writes. The
 * XPath helper turns that page into single values through a generated XSLT sheet. kDefinition
 * gives one node of each kind, with fixed ids the tests refer to. Further tests cover click and
 * definition errors, unreadable user data, years, several openings of one data file, save
 * conflicts, and registering the engine library with the JOV_REGSVR tool.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "platform/registry/Registry.h"
#include "platform/xml/Xml.h"
#include "platform/xml/Xslt.h"
#include "server/engine/BrumkorDllTalk.h"
#include "tests/support/StandInEngine.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

const QString kNullId = "00000000-0000-0000-0000-000000000000";
// A year is written as its first day and its last day joined by a dash, the form SetCurrentYear,
// GetCurrentYear and GetListOfYears use.
const QString kYear23 = "2023-01-01-2023-12-31";
const QString kYear24 = "2024-01-01-2024-12-31";

// Two headlines with panels of type 1 and 2; p1 holds one checkbox, radio group, note, command,
// link and group, and c2 sits inside g1 so GetNodeGroupName has a group to name.
const char kDefinition[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<workflow name="Test">
  <headline id="h1" title="Start">
    <panel id="p1" type="1" title="Uppdrag">
      <checkbox id="c1" text="Avtal klart" help="Se avtalet" files="true"/>
      <radiogroup id="r1" text="Revision"><option value="ja" text="Ja"/><option value="nej" text="Nej"/></radiogroup>
      <note id="n1" text="Anteckning"/>
      <command id="k1" text="Öppna bokslut" program="TessdalRavelin" command="OpenYear" param="std"/>
      <link id="l1" text="Verket" url="https://example.se/a"/>
      <group id="g1" text="Grupp"><checkbox id="c2" text="Inre"/></group>
    </panel>
  </headline>
  <headline id="h2" title="Slut">
    <panel id="p2" type="2" title="Status"><checkbox id="c3" text="X"/></panel>
  </headline>
</workflow>
)";

// The string value of an XPath expression over an XML file, through a one-line style sheet.
QString XPath(const QString& file, const QString& expression) {
  // The expression goes into a double-quoted attribute of the sheet, so &, < and " are escaped; &
  // goes first so the entities added after it are not escaped again, e.g. a<b becomes a&lt;b and
  // not a&amp;lt;b.
  QString select = expression;
  select.replace('&', "&amp;").replace('<', "&lt;").replace('"', "&quot;");
  const QString sheet =
      test::WriteFile(test::MakeTempFolder("xpath") + "/value.xsl",
                      ("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                       "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
                       "<xsl:template match=\"/\"><xsl:value-of select=\"" +
                       select + "\"/></xsl:template></xsl:stylesheet>")
                          .toUtf8());
  // A page that does not parse yields a marked text instead of an exception, so the failing
  // EXPECT_EQ shows the parser's reason.
  try {
    return QString::fromUtf8(XsltStylesheet::LoadFile(sheet).Transform(XmlDocument::ParseFile(file)));
  } catch (const EXmlError& e) {
    return "<unreadable: " + e.Message() + ">";
  }
}

// Each test gets a new temp folder, a copy of kDefinition in it and its own binding; folder is
// declared first because definition's initializer uses it.
class BrumkorEngine : public ::testing::Test {
 protected:
  QString folder = test::MakeTempFolder("engine");
  QString definition = test::WriteFile(folder + "/Data.xml", kDefinition);
  TBrumkorDllTalk talk{&test::LoadStandInEngine};

  // Writes the project's current page to <folder>/<id>.wfd with browser id {B1}, which the page
  // carries back as its browser-id attribute.
  QString Page(const QString& id) {
    const QString file = folder + "/" + id + ".wfd";
    talk.GetXml(id, file, "{B1}");
    return file;
  }
  // Selects a node element by its id anywhere in the page.
  QString Node(const QString& id) { return "//node[@id='" + id + "']"; }
};

TEST_F(BrumkorEngine, AnswersItsVersion) { EXPECT_EQ(talk.GetAssemblyVersion(), "1.2.0.0"); }

TEST_F(BrumkorEngine, EveryChangeSurvivesSavingAndOpeningAgain) {
  const QString id = talk.NewProject(definition, kYear23, "AB", "556000-0001");
  // A project id is 36 characters long, the length of a GUID written with dashes.
  ASSERT_EQ(id.size(), 36);
  talk.SetTemplate(id, "Bokslut");
  talk.SetCustomerName(id, "Ödmans Trä AB");
  talk.SetCustomerClientId(id, "K-17");
  // Addresses are the project id, a verb and a node id, with a value for CHECK and RADIO; NOTE
  // takes its text, and EXPANDED its node and state, from the second argument.
  EXPECT_EQ(talk.BrowserClick(id + " CHECK c1 1", "AB"), 0);
  EXPECT_EQ(talk.BrowserClick(id + " CHECK c1 1", "AB"), 1) << "an unchanged state needs no new page";
  EXPECT_EQ(talk.BrowserClick(id + " RADIO r1 ja", "AB"), 0);
  // The note holds a line break and XML special characters, which the page must return unchanged.
  EXPECT_EQ(talk.BrowserClick(id + " NOTE n1", "Rad ett\nRad två <&>"), 0);
  EXPECT_EQ(talk.BrowserClick(id + " EXPANDED", "g1 1"), 0);
  talk.SetNodeCommandParam(id, "k1", "/home/a/b.xls");
  // Only the first linked file survives: the second is added and then deleted by its returned id,
  // so c1 ends with one embedded file.
  const QString fileId = talk.SetNodeLinkedFile(id, "c1", "/home/a/avtal.pdf", "Avtalet", plugin::kTrue16);
  const QString dropped = talk.SetNodeLinkedFile(id, "c1", "/home/a/gammal.pdf", "Gammal", plugin::kFalse16);
  talk.DeleteNodeLinkedFile(id, "c1", dropped);
  talk.SetUsedFile(id, "/home/a/bokslut.rav", "TessdalRavelin");
  // c3 is ticked while kYear24 is current, and kYear23 is made current again, so the kYear23 page
  // shows c3 unticked and the kYear24 page shows it ticked.
  talk.SetCurrentYear(id, kYear24);
  EXPECT_EQ(talk.BrowserClick(id + " CHECK c3 1", "AB"), 0);
  talk.SetCurrentYear(id, kYear23);

  const QString saved = folder + "/user.xml";
  EXPECT_TRUE(plugin::IsTrue(talk.SaveDataToFile(id, saved)));
  // Closing an open project returns 0.
  EXPECT_EQ(talk.CloseProject(id), 0);

  // The year argument is empty, so the opening takes the year that was current when saved; it gets
  // a new id and the signature CD.
  const QString again = talk.OpenProject(saved, definition, "", "CD");
  ASSERT_NE(again, kNullId);
  EXPECT_NE(again, id);
  EXPECT_EQ(talk.GetCurrentYear(again), kYear23);
  // Years come one per line, kYear23 before kYear24.
  EXPECT_EQ(talk.GetListOfYears(again), kYear23 + "\n" + kYear24);
  EXPECT_EQ(talk.GetTemplateName(again), "Bokslut");
  EXPECT_EQ(talk.GetCustomerSSN(again), "556000-0001");
  EXPECT_EQ(talk.GetUserSignature(again), "CD");
  EXPECT_EQ(talk.GetUserDataFileName(again), saved);
  EXPECT_EQ(talk.GetUsedFile(again, "TessdalRavelin"), "/home/a/bokslut.rav");
  // The group name joins headline title, panel title and group text with backslashes, e.g.
  // Start\Uppdrag\Grupp for c2.
  EXPECT_EQ(talk.GetNodeGroupName(again, "c2"), "Start\\Uppdrag\\Grupp");

  const QString page = Page(again);
  // Each pair is an XPath expression over the reopened page and the string it must yield; a node's
  // address is the click address that reaches it.
  const struct {
    QString expression, expected;
  } cases[] = {
      {"/processsupport/@project-id", again},
      {"/processsupport/@browser-id", "{B1}"},
      {"/processsupport/@customer-name", "Ödmans Trä AB"},
      {"/processsupport/@customer-client-id", "K-17"},
      {"/processsupport/@year", kYear23},
      {"count(//Controls/headlinepanel)", "2"},
      {"//panel[@id='p2']/@type", "2"},
      {"//panel[@id='p2']/@number", "2"},
      {Node("c1") + "/@address", again + " CHECK c1"},
      {Node("c1") + "/@selected", "true"},
      {Node("c1") + "/@signed-by", "AB"},
      {Node("c1") + "/file/@id", fileId},
      {Node("c1") + "/file/@name", "avtal.pdf"},
      {Node("c1") + "/file/@embedded", "true"},
      {"count(" + Node("c1") + "/file)", "1"},
      {Node("r1") + "/@value", "ja"},
      {Node("r1") + "/option[@selected='true']/@value", "ja"},
      {Node("n1") + "/note", "Rad ett\nRad två <&>"},
      {Node("n1") + "/@address", again + " NOTE n1"},
      {Node("g1") + "/@address", again + " EXPANDED g1"},
      {Node("g1") + "/@expanded", "true"},
      {Node("k1") + "/@param", "/home/a/b.xls"},
      {Node("k1") + "/@program", "TessdalRavelin"},
      {Node("l1") + "/@url", "https://example.se/a"},
      {Node("c3") + "/@selected", "false"},
  };
  // The expression is printed with a failure, since every case runs on the same line.
  for (const auto& c : cases) EXPECT_EQ(XPath(page, c.expression), c.expected) << c.expression.toStdString();

  talk.SetCurrentYear(again, kYear24);
  // After switching to kYear24, c3 shows the tick made in that year and c1 an untouched state, as
  // ticks are kept per year.
  EXPECT_EQ(XPath(Page(again), Node("c3") + "/@selected"), "true") << "each year keeps its own states";
  EXPECT_EQ(XPath(Page(again), Node("c1") + "/@selected"), "false");
}

// Each click that does not fit must raise with the engine's text: unknown project or node, a verb
// the node kind does not take, a CHECK value other than 1 or 0, a radio value outside the options,
// EXPANDED without a state, an unknown verb, or no verb at all.
TEST_F(BrumkorEngine, ClicksThatDoNotFitRaiseTheEnginesText) {
  const QString id = talk.NewProject(definition, kYear23, "AB", "1");
  const struct {
    QString address, data, message;
  } cases[] = {
      {"00000000-0000-0000-0000-0000000000FF CHECK c1 1", "", "Unknown project id"},
      {id + " CHECK nix 1", "", "Unknown node \"nix\""},
      {id + " CHECK r1 1", "", "does not take this change"},
      {id + " NOTE c1", "text", "does not take this change"},
      {id + " NOTE nix", "text", "Unknown node \"nix\""},
      {id + " CHECK c1 ja", "", "is neither 1 nor 0"},
      {id + " RADIO r1 kanske", "", "is not an option"},
      {id + " EXPANDED", "g1", "Unknown expansion"},
      {id + " JUMP c1", "", "Unknown page address"},
      {id, "", "Unknown page address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    try {
      talk.BrowserClick(c.address, c.data);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_TRUE(e.Message().contains(c.message)) << e.Message().toStdString();
    }
    // GetCurrentYear would raise here if the failed click's error stayed set.
    EXPECT_EQ(talk.GetCurrentYear(id), kYear23) << "the next call starts without the old error";
  }
}

// Every broken definition must be refused with a message that starts with the file path, and the
// out-parameter is emptied although it held old text; the cases include a DOCTYPE with an entity,
// a link to a local program and groups nested 40 deep.
TEST_F(BrumkorEngine, AMalformedDefinitionGivesAClearError) {
  const struct {
    const char* what;
    QByteArray xml;
  } cases[] = {
      {"not XML", "<workflow><headline id='h'>"},
      {"other root", "<process/>"},
      {"unknown node",
       "<workflow><headline id='h'><panel id='p'><slider id='s'/></panel></headline></workflow>"},
      {"twice the same id", "<workflow><headline id='h'><panel id='h'/></headline></workflow>"},
      {"id with blank", "<workflow><headline id='a b'/></workflow>"},
      {"bad panel type", "<workflow><headline id='h'><panel id='p' type='3'/></headline></workflow>"},
      {"radio without option",
       "<workflow><headline id='h'><panel id='p'><radiogroup id='r'/></panel></headline></workflow>"},
      {"link to a program",
       "<workflow><headline id='h'><panel id='p'><link id='l' "
       "url='file:///bin/sh'/></panel></headline></workflow>"},
      {"document type", "<!DOCTYPE workflow [<!ENTITY x 'y'>]><workflow/>"},
      {"nested too deep", "<workflow><headline id='h'><panel id='p'>" + QByteArray("<group id='g0'>") +
                              [] {
                                // Opens g1 to g39 and closes them again; with g0 around them, the
                                // panel holds 40 nested groups.
                                QByteArray s;
                                for (int i = 1; i < 40; ++i)
                                  s += "<group id='g" + QByteArray::number(i) + "'>";
                                for (int i = 1; i < 40; ++i) s += "</group>";
                                return s;
                              }() +
                              "</group></panel></headline></workflow>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = test::WriteFile(folder + "/bad.xml", c.xml);
    QString id = "old";
    try {
      talk.NewProject(file, kYear23, "AB", "1", id);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_TRUE(e.Message().startsWith("The workflow definition " + file + " is not valid"))
          << e.Message().toStdString();
    }
    EXPECT_EQ(id, QString());
  }
  // A missing definition file also raises, though its message is not checked.
  EXPECT_THROW(talk.NewProject(folder + "/missing.xml", kYear23, "AB", "1"), Exception);
}

// Bad user data opens and loads nothing: OpenProject returns kNullId, and LoadFile returns 2 for a
// missing file and 3 for one it cannot use.
TEST_F(BrumkorEngine, UnreadableUserDataOpensNothingAndLoadsNothing) {
  const QString id = talk.NewProject(definition, kYear23, "AB", "1");
  const struct {
    const char* what;
    QByteArray contents;
    int loadResult;
  } cases[] = {
      {"missing", QByteArray(), 2},
      {"not XML", "<brumkor-userdata version='1'><year", 3},
      {"foreign XML", "<workflow/>", 3},
      {"no year", "<brumkor-userdata version='1'><project current-year='x'/></brumkor-userdata>", 3},
      {"bad year",
       "<brumkor-userdata version='1'><project current-year='2023'/><year period='2023'/></brumkor-userdata>",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = folder + "/user-" + c.what + ".xml";
    // The missing case has a null byte array, so no file is written for it.
    if (!c.contents.isNull()) test::WriteFile(file, c.contents);
    EXPECT_EQ(talk.OpenProject(file, definition, kYear23, "AB"), kNullId);
    EXPECT_EQ(talk.LoadFile(id, file, ""), c.loadResult);
  }
  EXPECT_EQ(talk.GetCurrentYear(id), kYear23) << "a failed load leaves the project as it was";
}

TEST_F(BrumkorEngine, YearsCanBeReplacedAndDeletedButNotTheLastOne) {
  const QString id = talk.NewProject(definition, kYear23, "AB", "1");
  // A year not in first-day-last-day form is refused; setting kYear24 then adds it as a second
  // year and makes it current.
  EXPECT_THROW(talk.SetCurrentYear(id, "2023"), Exception);
  talk.SetCurrentYear(id, kYear24);
  // Replacing changes the current year's period in place, keeping its position in the list.
  talk.ReplaceCurrentYear(id, "2024-01-01-2024-06-30");
  EXPECT_EQ(talk.GetListOfYears(id), kYear23 + "\n2024-01-01-2024-06-30");
  EXPECT_THROW(talk.ReplaceCurrentYear(id, kYear23), Exception) << "two years of the same period";
  // Deleting the current year returns true and makes the remaining one current; the last year
  // cannot be deleted, and a year not in the list gives false.
  EXPECT_TRUE(plugin::IsTrue(talk.DeleteYear(id, "2024-01-01-2024-06-30")));
  EXPECT_EQ(talk.GetCurrentYear(id), kYear23);
  EXPECT_FALSE(plugin::IsTrue(talk.DeleteYear(id, kYear23)));
  EXPECT_FALSE(plugin::IsTrue(talk.DeleteYear(id, kYear24)));
}

TEST_F(BrumkorEngine, OpenProjectsAreFoundByTheirDataFile) {
  const QString id = talk.NewProject(definition, kYear23, "AB", "1");
  const QString saved = folder + "/u.xml";
  talk.SaveDataToFile(id, saved);
  // IsProjectOpen matches the saved file together with one of the project's years; another year or
  // another file gives false.
  EXPECT_TRUE(plugin::IsTrue(talk.IsProjectOpen(saved, kYear23)));
  EXPECT_FALSE(plugin::IsTrue(talk.IsProjectOpen(saved, kYear24)));
  EXPECT_FALSE(plugin::IsTrue(talk.IsProjectOpen(folder + "/other.xml", "")));
  // A hooked program gets an opening of its own on the same state, which it closes alone.
  const QString hooked = talk.HookOntoProject(saved);
  ASSERT_EQ(hooked.size(), 36);
  EXPECT_NE(hooked, id);
  // The tick through the hooked id returns 0, so the same tick through the opener's id returns 1
  // because the state is already there.
  EXPECT_EQ(talk.BrowserClick(hooked + " CHECK c1 1", "AB"), 0);
  EXPECT_EQ(talk.BrowserClick(id + " CHECK c1 1", "AB"), 1) << "the hooked program's tick is the project's";
  EXPECT_EQ(talk.CloseProject(hooked), 0);
  EXPECT_EQ(talk.GetCurrentYear(id), kYear23) << "the opener's id still works";
  EXPECT_EQ(talk.CloseProject(id), 0);
  // A second close of the same id returns 1; once every opening is closed, hooking returns an
  // empty id and the file no longer counts as open.
  EXPECT_EQ(talk.CloseProject(id), 1);
  EXPECT_EQ(talk.HookOntoProject(saved), QString());
  EXPECT_FALSE(plugin::IsTrue(talk.IsProjectOpen(saved, "")));
}

TEST_F(BrumkorEngine, OpeningsOfOneDataFileShareTheirChangesButKeepTheirYearAndSignature) {
  const QString first = talk.NewProject(definition, kYear23, "AB", "1");
  const QString saved = folder + "/u.xml";
  talk.SaveDataToFile(first, saved);
  // The second opening of the same file takes its year from the file and keeps its own signature,
  // CD.
  const QString second = talk.OpenProject(saved, definition, "", "CD");
  ASSERT_EQ(second.size(), 36);
  EXPECT_EQ(talk.BrowserClick(first + " CHECK c1 1", "AB"), 0);
  EXPECT_EQ(talk.BrowserClick(second + " NOTE n1", "Från den andra"), 0);
  talk.SetCustomerName(second, "Nytt AB");
  EXPECT_EQ(talk.GetCustomerName(first), "Nytt AB");
  EXPECT_EQ(XPath(Page(first), Node("n1") + "/note"), "Från den andra");
  EXPECT_EQ(XPath(Page(second), Node("c1") + "/@selected"), "true");
  EXPECT_EQ(talk.GetUserSignature(first), "AB");
  EXPECT_EQ(talk.GetUserSignature(second), "CD");

  // Another year for one opening leaves the other where it works.
  talk.SetCurrentYear(second, kYear24);
  EXPECT_EQ(talk.GetCurrentYear(first), kYear23);
  EXPECT_EQ(talk.GetListOfYears(first), kYear23 + "\n" + kYear24);
  EXPECT_EQ(talk.BrowserClick(first + " CHECK c3 1", "AB"), 0) << "a tick lands in the year its page shows";
  // second shows kYear24, where c3 was never ticked.
  EXPECT_EQ(XPath(Page(second), Node("c3") + "/@selected"), "false");
  // The year an opening works in goes away: it goes on in another, not in none.
  EXPECT_TRUE(plugin::IsTrue(talk.DeleteYear(first, kYear24)));
  EXPECT_EQ(talk.GetCurrentYear(second), kYear23);
  // Replacing first's current year changes the period itself, so second, which works in that same
  // year, sees the new period too.
  talk.ReplaceCurrentYear(first, "2023-01-01-2023-06-30");
  EXPECT_EQ(talk.GetCurrentYear(second), "2023-01-01-2023-06-30");

  // Either opening's save holds both changes, whichever saves last.
  for (const QString& saver : {first, second}) {
    SCOPED_TRACE(saver.toStdString());
    // Each opening saves in turn; a fresh project loading the file finds both changes, shown by
    // the clicks returning 1 for states already set.
    talk.SaveDataToFile(saver, saved);
    const QString reader = talk.NewProject(definition, kYear23, "EF", "2");
    ASSERT_EQ(talk.LoadFile(reader, saved, ""), 0);
    EXPECT_EQ(talk.GetCustomerName(reader), "Nytt AB");
    EXPECT_EQ(talk.BrowserClick(reader + " CHECK c1 1", "EF"), 1);
    EXPECT_EQ(talk.BrowserClick(reader + " NOTE n1", "Från den andra"), 1);
    talk.CloseProject(reader);
  }
  talk.CloseProject(first);
  EXPECT_EQ(talk.GetCustomerName(second), "Nytt AB") << "the state lives while one opening does";
}

// Saving another project to a file an open project uses is refused with a message and leaves the
// file's bytes as they were; the same project still saves elsewhere.
TEST_F(BrumkorEngine, AnotherProjectIsNotSavedOverAnOpenProjectsData) {
  const QString open = talk.NewProject(definition, kYear23, "AB", "1");
  const QString saved = folder + "/u.xml";
  talk.SaveDataToFile(open, saved);
  const QByteArray before = test::ReadFile(saved);
  const QString other = talk.NewProject(definition, kYear24, "CD", "2");
  try {
    talk.SaveDataToFile(other, saved);
    ADD_FAILURE() << "saved over the open project";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().contains("belongs to another open project")) << e.Message().toStdString();
  }
  EXPECT_EQ(test::ReadFile(saved), before);
  EXPECT_TRUE(plugin::IsTrue(talk.SaveDataToFile(other, folder + "/v.xml")));
}

TEST_F(BrumkorEngine, SavingToAnUnwritablePlaceIsAnError) {
  const QString id = talk.NewProject(definition, kYear23, "AB", "1");
  // The parent folders do not exist, so the save must raise rather than report false.
  EXPECT_THROW(talk.SaveDataToFile(id, folder + "/no/such/folder/u.xml"), Exception);
}

// SetTemplate given a definition file path loads that definition into the project while keeping
// the template name it had, so the page shows c9 from the newer file.
TEST_F(BrumkorEngine, ANewerDefinitionIsTakenDuringAChangeOfYear) {
  const QString id = talk.NewProject(definition, kYear23, "AB", "1");
  talk.SetTemplate(id, "Bokslut");
  const QString newer = test::WriteFile(
      folder + "/Newer.xml",
      "<workflow><headline id='h9'><panel id='p9'><checkbox id='c9'/></panel></headline></workflow>");
  talk.SetTemplate(id, newer);
  EXPECT_EQ(talk.GetTemplateName(id), "Bokslut");
  EXPECT_EQ(XPath(Page(id), "count(//node[@id='c9'])"), "1");
}

TEST_F(BrumkorEngine, TheDemoTemplateIsAValidWorkflow) {
  // The demo definition is read from the source tree named by JOV_SOURCE_TREE.
  const QString demo = QString(JOV_SOURCE_TREE) + "/data/demo/Data.xml";
  const QString id = talk.NewProject(demo, kYear23, "AB", "556000-0001");
  EXPECT_EQ(talk.BrowserClick(id + " CHECK bank 1", "AB"), 0);
  // bank sits under a headline, a panel and a group whose titles are joined with backslashes.
  EXPECT_EQ(talk.GetNodeGroupName(id, "bank"), "2. Bokslut\\Avstämningar\\Balansposter");
  EXPECT_EQ(XPath(Page(id), "count(//panel[@type='2'])"), "2");
}

// Runs the registration tool with args and waits up to 30 seconds; returns its exit code, or -1
// when it did not end normally.
int RunRegsvr(const QStringList& args) {
  QProcess p;
  p.start(JOV_REGSVR, args);
  p.waitForFinished(30000);
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Starts from an unregistered engine class and registers the library. It checks that the class
// key's InprocServer32 default value names the library and that a default-constructed binding then
// reaches the engine. Finally it unregisters, expects the key gone and expects the
// class-not-registered message with the class id.
TEST(BrumkorRegistration, RegsvrWritesAndRemovesTheClassKeys) {
  EXPECT_THROW(TBrumkorDllTalk::CreateRegisteredEngine(), EPluginError);
  ASSERT_EQ(RunRegsvr({JOV_BRUMKOR_LIBRARY}), 0);
  {
    TRegistry reg(HKey::ClassesRoot, TRegistry::ReadOnly);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QString("\\CLSID\\") + kBrumkorClassId + "\\InprocServer32"));
    EXPECT_EQ(reg.ReadString(""), JOV_BRUMKOR_LIBRARY);
  }
  TBrumkorDllTalk talk;
  EXPECT_EQ(talk.GetAssemblyVersion(), "1.2.0.0");

  ASSERT_EQ(RunRegsvr({"-u", JOV_BRUMKOR_LIBRARY}), 0);
  EXPECT_FALSE(
      TRegistry(HKey::ClassesRoot, TRegistry::ReadOnly).KeyExists(QString("\\CLSID\\") + kBrumkorClassId));
  try {
    TBrumkorDllTalk::CreateRegisteredEngine();
    ADD_FAILURE() << "no error";
  } catch (const EPluginError& e) {
    EXPECT_EQ(e.Message(), QString("Class not registered, ClassID: ") + kBrumkorClassId);
  }
}

// The tool exits with 1 for a file that is not a loadable library and with 2 when no file is
// given; loading that file directly raises EPluginError.
TEST(BrumkorRegistration, ALibraryWithoutTheEntryPointsIsRefused) {
  const QString notALibrary = test::WriteFile(test::MakeTempFolder() + "/lib.so", "nothing");
  EXPECT_EQ(RunRegsvr({notALibrary}), 1);
  EXPECT_EQ(RunRegsvr({}), 2);
  EXPECT_THROW(TPluginLibrary::Load(notALibrary), EPluginError);
}

}  // namespace
}  // namespace jov
