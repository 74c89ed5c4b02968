/*
 * Checks the pure helpers behind node pages and page addresses. These are the panel script lines
 * built from a page document, the four print switches from one settings number and the JavaScript
 * login line. The rest are the checks on ids that name files and the splitting of key lists and
 * link texts. Each test is a table of inputs and expected outputs run through one function.
 */
#include <gtest/gtest.h>

#include "server/com/NodePage.h"
#include "server/com/PageAddresses.h"
#include "shared/framework/WorkflowPages.h"

namespace jov {
namespace {

using namespace nodepage;

// Parses a literal into the document PanelLines takes.
XmlDocument Page(const char* xml) { return XmlDocument::ParseMemory(QByteArray(xml)); }

TEST(NodePageTest, StatusPanelsAreNumberedOverTheHeadlinesInDocumentOrder) {
  const struct {
    const char* xml;
    QStringList lines;
  } cases[] = {
      {R"(<p><Controls><headlinepanel><panel type="1"/><panel type="2"/><panel type="2"/><panel type="1"/>
          </headlinepanel></Controls></p>)",
       {"var oldCheck_panel_2 = -1;", "var sameState_panel_2 = true;", "var oldCheck_panel_3 = -1;",
        "var sameState_panel_3 = true;", "var maxPanels = 5"}},
      {R"(<p><Controls><other/></Controls></p>)", {"var maxPanels = 1"}},
      // Following siblings of the first headline panel, whatever their names, continue the count.
      {R"(<p><Controls><headlinepanel><panel type="1"/></headlinepanel><x/><extra><PANEL type=" 2.0 "/></extra>
          </Controls></p>)",
       {"var oldCheck_panel_2 = -1;", "var sameState_panel_2 = true;", "var maxPanels = 3"}},
      // Only a headline panel directly under Controls counts; types that are no number are not 2.
      {R"(<p><headlinepanel><panel type="2"/></headlinepanel><Controls><headlinepanel>
          <panel type="two"/><node/><panel/></headlinepanel></Controls></p>)",
       {"var maxPanels = 3"}},
  };
  // In the first case the two type-2 panels at positions 2 and 3 get panel_2 and panel_3, and
  // maxPanels is the four panels plus one. A padded " 2.0 " type still counts as 2.
  for (const auto& c : cases) EXPECT_EQ(PanelLines(Page(c.xml)), c.lines) << c.xml;
  // An empty document behaves like one without headline panels.
  EXPECT_EQ(PanelLines(XmlDocument()), QStringList{"var maxPanels = 1"});
}

TEST(NodePageTest, PrintSettingsGiveTheFourSwitches) {
  const struct {
    int settings;
    bool selected, notSelected, notes, help;
  } cases[] = {
      {-1, true, true, false, false},   {-100, true, true, false, false}, {0, false, false, false, false},
      {5, true, false, true, false},    {10, false, true, false, true},   {15, true, true, true, true},
      {16, false, false, false, false},
  };
  // Settings act as flags: 1 selected, 2 not selected, 4 notes, 8 help. So 5 gives selected and
  // notes, 10 gives not selected and help, and 16 gives none. Any negative value gives both
  // selection switches and nothing else.
  for (const auto& c : cases) {
    const TPrintSwitches s = SwitchesFor(c.settings);
    EXPECT_EQ(s.showSelected, c.selected) << c.settings;
    EXPECT_EQ(s.showNotSelected, c.notSelected) << c.settings;
    EXPECT_EQ(s.showNotes, c.notes) << c.settings;
    EXPECT_EQ(s.showHelpText, c.help) << c.settings;
  }
}

TEST(NodePageTest, LoginSignIsAJavaScriptStringLiteral) {
  const struct {
    QString signature, line;
  } cases[] = {
      {"AB", R"(var loginSign = "AB";)"},
      {"Åsa B-ö", R"(var loginSign = "Åsa B-ö";)"},
      {"", R"(var loginSign = "";)"},
      {R"(A"B)", R"(var loginSign = "A\"B";)"},
      {R"(A\)", R"(var loginSign = "A\\";)"},
      {"A\nB\r\u2028", R"(var loginSign = "A\nB\r\u2028";)"},
      {"</script><script>x()", R"~(var loginSign = "\u003c/script\u003e\u003cscript\u003ex()";)~"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoginLine(c.signature), c.line) << c.signature.toStdString();
}

TEST(NodePageTest, IdsThatNameFilesAreGuidsOrPlainNames) {
  const QString guid = "0A1B2C3D-4E5F-6789-ABCD-ef0123456789";
  const struct {
    QString id;
    bool project, browser;
  } cases[] = {
      {guid, true, true},
      {"{" + guid + "}", false, true},
      {"", false, false},
      {"../../etc/passwd", false, false},
      {"0A1B2C3D-4E5F-6789-ABCD-ef012345678/", false, false},
      {"0A1B2C3D-4E5F-6789-ABCD-ef01234567890", false, false},
      {"0A1B2C3D/4E5F-6789-ABCD-ef0123456789", false, false},
      {"{" + guid, false, false},
      {"{{" + guid + "}}", false, false},
      {"0A1B2C3D-4E5F-6789-ABCD-ef012345678G", false, false},
      {"PrintOut", false, true},
      {QString(64, u'x'), false, true},
      {QString(65, u'x'), false, false},
      {"Print Out", false, false},
      {"..", false, false},
      {"a/b", false, false},
      {"Utskrift\u00c5", false, false},
  };
  // A project file id is a bare 36-character GUID in either letter case; a browser id also takes
  // it in braces, or a plain name of up to 64 characters. Blanks, slashes, dots and a non-ASCII
  // letter are refused.
  for (const auto& c : cases) {
    EXPECT_EQ(IsProjectFileId(c.id), c.project) << c.id.toStdString();
    EXPECT_EQ(IsBrowserId(c.id), c.browser) << c.id.toStdString();
  }
}

TEST(PageAddressesTest, KeyListFieldsAreSplitAtBarsOnly) {
  const struct {
    QString text, name, value;
  } cases[] = {
      {"BId={B}|PId=P 1|NId=n1", "PId", "P 1"},
      {"bid={B}|PID=P", "pid", "P"},
      {"Cmd=a|Cmd=b", "Cmd", "a"},
      {"Cmd=a", "Param", ""},
      {"Param=x=y", "Param", "x=y"},
      {"Param=a|b|Cmd=c", "Param", "a"},
      {"Param=a|b=c", "b", "c"},
      {R"(Cmd=c|"Param=a|""b""")", "Param", R"(a|"b")"},
      {" Cmd=c", "Cmd", ""},
      {"", "Cmd", ""},
  };
  // Fields split at bars and names at the first "=", matched without regard to case, with the
  // first match winning. A quoted field may hold bars, with doubled quotes for one quote. A
  // leading blank stays in the name, so " Cmd" does not match Cmd.
  for (const auto& c : cases)
    EXPECT_EQ(pageaddress::TKeyList(c.text).Value(c.name), c.value) << c.text.toStdString();
}

TEST(PageAddressesTest, LinkFieldsAreSeparatedByBlanksAndCommas) {
  const struct {
    QString text;
    QStringList fields;
  } cases[] = {
      {R"(P LINK l1 "https://a.se/?q=1" x)", {"P", "LINK", "l1", "https://a.se/?q=1", "x"}},
      {"P,LINK l1,https://a.se", {"P", "LINK", "l1", "https://a.se"}},
      {"P  LINK,,https://a.se", {"P", "", "LINK", "", "https://a.se"}},
      {"P LINK l1", {"P", "LINK", "l1"}},
  };
  // Blanks and commas both separate, and a quoted field keeps its commas. Adjacent separators give
  // empty fields: two blanks after P yield one empty field.
  for (const auto& c : cases) EXPECT_EQ(pageaddress::LinkFields(c.text), c.fields) << c.text.toStdString();
}

}  // namespace
}  // namespace jov
