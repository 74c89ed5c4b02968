/*
 * Runs the screen and print XSLT style sheets over a page XML written by the engine and checks the
 * HTML they produce. SetUp writes a workflow definition to a temporary folder and creates a
 * project from it through TBrumkorDllTalk. It then sets a checkbox, a radio, a note, a command
 * parameter and a linked file, and has GetXml write the page file that every test transforms.
 * Params supplies the string parameters the server would pass, so tests can vary the print
 * switches and the application line.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <map>

#include "platform/xml/Xslt.h"
#include "server/engine/BrumkorDllTalk.h"
#include "tests/support/StandInEngine.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// Each element kind the pages render appears: a checkbox with help and files, a radio group, a
// note, commands with and without a program, a link whose address holds commas, a group, and a
// second panel of type 2.
const char kDefinition[] = R"(<workflow name="Test">
  <headline id="h1" title="Start">
    <panel id="p1" type="1" title="Uppdrag">
      <checkbox id="c1" text="Avtal klart" help="Se avtalet &amp; bilagan" files="true"/>
      <radiogroup id="r1" text="Revision"><option value="ja" text="Ja"/><option value="nej" text="Nej"/></radiogroup>
      <note id="n1" text="Anteckning"/>
      <command id="k1" text="Öppna bokslut" program="TessdalRavelin" command="OpenYear" param="std"/>
      <command id="k2" text="Öppna fil" command="AssociatedToFile"/>
      <link id="l1" text="Verket" url="https://example.se/a?b=1,2"/>
      <group id="g1" text="Grupp"><checkbox id="c2" text="Inre steg"/></group>
    </panel>
  </headline>
  <headline id="h2" title="Slut">
    <panel id="p2" type="2" title="Status"><checkbox id="c3" text="Sista steget"/></panel>
  </headline>
</workflow>)";

// Runs a style sheet of the data files over a page XML file, parameters passed as strings.
QString Transform(const QString& sheetName, const QString& pageFile,
                  const std::map<QByteArray, QByteArray>& params) {
  XsltStylesheet::Parameters list;
  // Names and values are decoded as UTF-8 so non-ASCII parameter text reaches the sheet unchanged.
  for (const auto& [name, value] : params) list.append({QString::fromUtf8(name), QString::fromUtf8(value)});
  // Sheets come from the program directory; only the page lives in the temp folder.
  const XsltStylesheet sheet = XsltStylesheet::LoadFile(JOV_PROGRAM_DIR "/" + sheetName);
  return QString::fromUtf8(sheet.Transform(XmlDocument::ParseFile(pageFile), list));
}

class PageStyleSheets : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString definition = test::WriteFile(folder + "/Data.xml", kDefinition);
    id = talk.NewProject(definition, "2023-01-01-2023-12-31", "AB", "556000-0001");
    // Addresses are project id, verb and node, plus a value for checks and radios; the second
    // argument is the sign, or the note's text for NOTE.
    talk.BrowserClick(id + " CHECK c1 1", "AB");
    talk.BrowserClick(id + " RADIO r1 nej", "AB");
    talk.BrowserClick(id + " NOTE n1", "Ring <revisorn> & banken");
    // A bar and quotes in the parameter drive the quoted key-list field checked below.
    talk.SetNodeCommandParam(id, "k2", "C:\\Docs\\a|b \"c\".xls");
    // The returned file id reappears as FId in the expected key lists.
    fileId = talk.SetNodeLinkedFile(id, "c1", "/home/a/avtal.pdf", "Avtalet", plugin::kTrue16);
    page = folder + "/page.xml";
    // The browser id {B1} reappears as BId in the command key lists.
    talk.GetXml(id, page, "{B1}");
  }

  std::map<QByteArray, QByteArray> Params(const char* selected, const char* notSelected, const char* notes,
                                          const char* help,
                                          const char* application = "5560000001 - 2023-01-01-2023-12-31") {
    // Values with <, >, & and quotes show whether the sheets escape parameter text.
    return {{"active-user", "Ödmans Trä <AB>"},
            {"active-application", application},
            {"template-name", "Bokslut"},
            {"project-name", "556000-0001 Ödmans.wfd"},
            {"script-data", "var loginSign = \"AB\";\r\nvar oldCheck_panel_2 = -1;\r\nvar maxPanels = 3\r\n"},
            {"template-description", "Aktiebolag 'K2'"},
            {"showselected", selected},
            {"shownotselected", notSelected},
            {"shownotes", notes},
            {"showhelptext", help}};
  }

  // Members initialise in declaration order, so folder exists before talk and SetUp, and talk gets
  // its engine loader from the test support.
  QString folder = test::MakeTempFolder("page");
  TBrumkorDllTalk talk{&test::LoadStandInEngine};
  QString id, fileId, page;
};

TEST_F(PageStyleSheets, TheScreenPageHandsTheExternalObjectTheTextsItParses) {
  const QString html = Transform("processsupport.xsl", page, Params("true", "true", "false", "false"));
  const QString expected[] = {
      // engine addresses, passed on unchanged
      "data-address=\"" + id + " CHECK c1\"",
      "data-address=\"" + id + " RADIO r1\"",
      "data-address=\"" + id + " NOTE n1\"",
      "data-address=\"" + id + " EXPANDED g1\"",
      // key lists: a value with a bar or a quote travels as one quoted field (the HTML writer
      // then puts the attribute in single quotes)
      "data-keys=\"BId={B1}|PId=" + id + "|NId=k1|Prog=TessdalRavelin|Cmd=OpenYear|Param=std\"",
      "data-keys='BId={B1}|PId=" + id +
          "|NId=k2|Prog=|Cmd=AssociatedToFile|\"Param=C:\\Docs\\a|b \"\"c\"\".xls\"'",
      "data-keys=\"BId={B1}|PId=" + id + "|NId=c1\"",
      "data-keys=\"PId=" + id + "|FId=" + fileId + "\"",
      "data-keys=\"PId=" + id + "|FId=" + fileId + "|NId=c1\"",
      // link list: the fourth field is the address, quoted because commas separate too
      "data-link='" + id + " LINK l1 \"https://example.se/a?b=1,2\"'",
      // the calls
      "OnClickStatusCheckbox(box.dataset.address, box.checked ? \"1\" : \"0\", sign())",
      "OnClickStatusRadioButton(button.dataset.address, button.value, sign())",
      "OnChangeNotes(area.dataset.address, area.value)",
      "OnClickCommand(button.dataset.keys)",
      "OnClickLink(anchor.dataset.link)",
      "OnAddFile(button.dataset.keys)",
      "OnShowFile(anchor.dataset.keys)",
      "OnDeleteFile(button.dataset.keys)",
      "OnExpandNode(group.dataset.address, expanded)",
      // the server's script variables and parameters
      "var loginSign = \"AB\";\r\nvar oldCheck_panel_2 = -1;",
      "Ödmans Trä &lt;AB&gt;",
      "<span class=\"number\">556000-0001</span> | <span class=\"period\">2023-01-01 – 2023-12-31</span>",
      "Aktiebolag 'K2'",
      "Ring &lt;revisorn&gt; &amp; banken",
      "id=\"all_panel_2\"",
      "title=\"Se avtalet &amp; bilagan\"",
  };
  // Plain substring checks; checked states use regexes that allow other attributes in between.
  for (const QString& text : expected) EXPECT_TRUE(html.contains(text)) << text.toStdString();
  EXPECT_FALSE(html.contains("class=\"help\"")) << "help texts only as tips";
  // c1 was set to 1 in SetUp and c3 never was.
  EXPECT_TRUE(html.contains(QRegularExpression("wf-check\"[^>]*CHECK c1\"[^>]*checked")));
  EXPECT_FALSE(html.contains(QRegularExpression("wf-check\"[^>]*CHECK c3\"[^>]*checked")));
  // The radio group was set to nej in SetUp.
  EXPECT_TRUE(html.contains(QRegularExpression("value=\"nej\"[^>]*checked")));
  // Group g1 was never expanded, so it renders collapsed.
  EXPECT_TRUE(html.contains("class=\"node group collapsed\""));
}

TEST_F(PageStyleSheets, ThePrintPageFollowsThePrintSwitches) {
  const struct {
    const char *selected, *notSelected, *notes, *help;
    bool done, open, note, helpText;
  } cases[] = {
      {"true", "true", "false", "false", true, true, false, false},
      {"true", "false", "true", "false", true, false, true, false},
      {"false", "true", "false", "true", false, true, false, true},
      {"false", "false", "true", "true", false, false, true, true},
  };
  // Done steps (c1 and its file) follow showselected, and open steps (c3 and c2 in the group)
  // follow shownotselected. The note follows shownotes, and c1's help text needs both help and
  // selected because it belongs to a done step.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.selected) + c.notSelected + c.notes + c.help);
    const QString html =
        Transform("print-processsupport.xsl", page, Params(c.selected, c.notSelected, c.notes, c.help));
    EXPECT_TRUE(html.contains("Ödmans Trä &lt;AB&gt;"));
    EXPECT_EQ(html.contains("Avtal klart"), c.done);
    EXPECT_EQ(html.contains("avtal.pdf"), c.done);
    EXPECT_EQ(html.contains("Sista steget"), c.open);
    EXPECT_EQ(html.contains("Inre steg"), c.open);
    EXPECT_EQ(html.contains("Ring &lt;revisorn&gt; &amp; banken"), c.note);
    EXPECT_EQ(html.contains("Se avtalet &amp; bilagan"), c.helpText && c.done);
    EXPECT_FALSE(html.contains("<script")) << "the printed page has no script";
    EXPECT_FALSE(html.contains("Öppna bokslut")) << "commands are not printed";
  }
}

// The server hands the number and the period as stored; both pages show them as the office writes them.
TEST_F(PageStyleSheets, NumberAndPeriodAreShownTheWayTheOfficeWritesThem) {
  const struct {
    const char *application, *number, *period;
  } cases[] = {
      {"5560360793 - 2025-01-01-2025-12-31", "556036-0793", "2025-01-01 – 2025-12-31"},
      {"556036-0793 - 2025-05-01-2026-04-30", "556036-0793", "2025-05-01 – 2026-04-30"},
      {"195501011234 - 2025-01-01-2025-12-31", "19550101-1234", "2025-01-01 – 2025-12-31"},
      {"55603607 - 2025", "55603607", "2025"},
      {"utan nummer", "", "utan nummer"},
  };
  // Ten and twelve digit numbers get a hyphen before the last four, as 5560360793 becomes
  // 556036-0793; other numbers stay as given. The period's two dates are joined with " – ", and
  // text without " - " becomes the period with no number.
  for (const char* sheet : {"processsupport.xsl", "print-processsupport.xsl"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sheet) + " " + c.application);
      const QString html = Transform(sheet, page, Params("true", "true", "false", "false", c.application));
      const QString number = QString("<span class=\"number\">%1</span>").arg(c.number);
      // An empty expected number means the number span must be absent.
      EXPECT_EQ(html.contains(number), *c.number != 0);
      EXPECT_TRUE(html.contains(QString::fromUtf8(c.period)));
    }
  }
}

}  // namespace
}  // namespace jov
