/*
 * Loads stylesheets written to temporary files and runs them on parsed documents, checking that
 * parameters arrive as plain strings, that broken sheets raise, and that an extension element
 * cannot write a file.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "platform/xml/Xslt.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// Wraps body in a text-output stylesheet that declares the parameters a and b; extra goes into the
// root tag, for namespace declarations.
QString Sheet(const QString& body, const QString& extra = {}) {
  return test::WriteFile(
      test::MakeTempFolder("xslt") + "/sheet.xsl",
      (R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" )" + extra +
       R"(><xsl:output method="text"/><xsl:param name="a"/><xsl:param name="b"/>)" + body +
       "</xsl:stylesheet>")
          .toUtf8());
}

TEST(XsltTest, ParametersArriveAsStringsInTheirOrder) {
  const XsltStylesheet sheet = XsltStylesheet::LoadFile(Sheet(
      R"~(<xsl:template match="/"><xsl:value-of select="concat($a, '|', $b, '|', /r/@x)"/></xsl:template>)~"));
  const XmlDocument input = XmlDocument::ParseMemory(R"(<r x="1"/>)");
  const struct {
    QString a, b, out;
  } cases[] = {
      {"1+1", "/r/@x", "1+1|/r/@x|1"},
      {R"(it's "quoted")", "Åsa", R"(it's "quoted"|Åsa|1)"},
      {"", "", "||1"},
  };
  // The value /r/@x given as b comes out literally, while the same path in the select yields 1, so
  // values are never evaluated as XPath; mixed quotes and empty strings pass through unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(QString::fromUtf8(sheet.Transform(input, {{"a", c.a}, {"b", c.b}})), c.out);
}

TEST(XsltTest, BrokenSheetsRaise) {
  EXPECT_THROW(XsltStylesheet::LoadFile(test::MakeTempFolder("none") + "/missing.xsl"), EXmlError);
  EXPECT_THROW(XsltStylesheet::LoadFile(Sheet("<xsl:template match=")), EXmlError);
  EXPECT_THROW(XsltStylesheet::LoadFile(
                   Sheet(R"(<xsl:template match="/"><xsl:value-of select="((("/></xsl:template>)")),
               EXmlError);
}

TEST(XsltTest, ATransformationWritesNoFiles) {
  const QString target = test::MakeTempFolder("out") + "/written.txt";
  const XsltStylesheet sheet = XsltStylesheet::LoadFile(
      Sheet(R"(<xsl:template match="/"><exsl:document href=")" + target +
                R"(" method="text">x</exsl:document></xsl:template>)",
            R"(xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl")"));
  // exsl:document would write target; instead the transform raises and the file never appears.
  EXPECT_THROW(sheet.Transform(XmlDocument::ParseMemory("<r/>")), EXmlError);
  EXPECT_FALSE(QFileInfo::exists(target));
}

}  // namespace
}  // namespace jov
