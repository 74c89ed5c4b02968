/*
 * Exercises the XML wrapper: saving under its three switches, deep copies across documents,
 * parsing with declared encodings, blanks and CDATA, literal text, positioned errors, refusal of
 * entity declarations and whole-file saves. Edits made through element handles show up in the
 * owning document's saved text.
 */
#include "platform/xml/Xml.h"

#include <gtest/gtest.h>

#include <QFile>

#include "tests/support/TestEnv.h"

namespace jov {
namespace {

TEST(Xml, BuildAndSaveWithAndWithoutDeclarationAndIndent) {
  XmlDocument doc;
  XmlElement root = doc.CreateRoot("file");
  XmlElement entry = root.AddChild("entry");
  entry.SetAttribute("type", "T&<\"");
  entry.AddChild("descr", QString::fromUtf8("Årsbokslut <1> & \"x\""));
  entry.GetOrAddChild("info");
  // Asking again for an existing child returns that child instead of adding a second one, so the
  // count stays at one.
  EXPECT_EQ(entry.GetOrAddChild("info"), entry.FirstChild("info"));
  EXPECT_EQ(entry.ChildCount("info"), 1);

  struct Case {
    XmlSaveOptions options;
    QByteArray text;
  };
  // Attribute values escape the double quote as &quot;, while element text keeps it literal; both
  // escape & and <, and text also escapes >.
  const QByteArray body = QString::fromUtf8(
                              "<file><entry type=\"T&amp;&lt;&quot;\"><descr>Årsbokslut &lt;1&gt; &amp; "
                              "\"x\"</descr><info/></entry></file>\n")
                              .toUtf8();
  // The switches read as declaration, encoding, indent: the defaults write a bare declaration, all
  // false drops it, and the encoding shows only with its switch on.
  const Case cases[] = {
      {{}, "<?xml version=\"1.0\"?>\n" + body},
      {{false, false, false}, body},
      {{true, true, false}, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body},
  };
  for (const Case& c : cases) EXPECT_EQ(doc.Save(c.options), c.text);

  const QByteArray indented = doc.Save({true, false, true});
  EXPECT_TRUE(indented.contains("\n  <entry")) << indented.toStdString();
}

// Copies outlive their source document and carry everything below the element.
TEST(Xml, CopiesOfElementsAreDeepAndBelongToTheirNewDocument) {
  XmlDocument target;
  target.CreateRoot("old");
  XmlElement holder;
  {
    // Parsed with blanks dropped; the source goes out of scope before the save, so the copies
    // cannot depend on it.
    const XmlDocument source =
        XmlDocument::ParseMemory(R"(<a><meta kind="x">text<sub n="1"/></meta></a>)", {false});
    const XmlElement meta = source.Root().FirstChild("meta");
    EXPECT_EQ(target.SetRootCopyOf(meta).Name(), "meta");
    holder = target.Root().AddChild("holder");
    holder.AppendCopyOf(meta);
    EXPECT_TRUE(holder.AppendCopyOf(XmlElement()).IsNull());
  }
  // SetRootCopyOf replaced the old root, so holder hangs under the copied meta and holds the
  // second copy.
  EXPECT_EQ(target.Save({false, false, false}),
            "<meta kind=\"x\">text<sub n=\"1\"/><holder><meta kind=\"x\">text<sub n=\"1\"/></meta></holder>"
            "</meta>\n");
}

TEST(Xml, ParseReadsTextAttributesAndChildren) {
  const QByteArray text =
      QString::fromUtf8(
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a x='1'><b>one</b>\n <c/><b>two "
          "&amp; <![CDATA[<raw>]]></b></a>")
          .toUtf8();
  // Declared Latin-1 but the bytes are UTF-8 here: re-encode to match the declaration.
  const QByteArray latin1 = QString::fromUtf8(text).toLatin1();
  XmlDocument doc = XmlDocument::ParseMemory(latin1);
  XmlElement root = doc.Root();
  EXPECT_EQ(root.Name(), "a");
  EXPECT_EQ(root.Attribute("x"), "1");
  EXPECT_EQ(root.Attribute("y", "none"), "none");
  EXPECT_FALSE(root.HasAttribute("y"));
  EXPECT_EQ(root.ChildCount(), 3);
  EXPECT_EQ(root.ChildCount("b"), 2);
  // ChildAt counts only children of that name, from zero; the text joins the decoded entity and
  // the CDATA content.
  EXPECT_EQ(root.ChildAt("b", 1).Text(), "two & <raw>");
  EXPECT_TRUE(root.ChildAt("b", 2).IsNull());
  EXPECT_TRUE(root.FirstChild("zzz").IsNull());
  EXPECT_EQ(root.FirstChild("b").Parent(), root);
  EXPECT_TRUE(root.Parent().IsNull());

  // Index 9 lies beyond every child, so that element lands last, while the other two place their
  // elements among the existing b elements in order.
  root.InsertChild(1, "b", "middle");
  root.InsertChild(0, "b", "first");
  root.InsertChild(9, "b", "last");
  QStringList texts;
  for (const XmlElement& b : root.Children("b")) texts << b.Text();
  EXPECT_EQ(texts, QStringList({"first", "one", "middle", "two & <raw>", "last"}));
  root.FirstChild("c").Remove();
  root.RemoveAttribute("x");
  EXPECT_EQ(root.ChildCount(), 5);
  EXPECT_FALSE(root.HasAttribute("x"));

  // Blanks kept unless asked otherwise.
  const QByteArray spaced("<a>\n  <b/>\n</a>");
  // Text gathers the element's own text nodes only: the blanks around b, or nothing once the parse
  // drops blanks.
  EXPECT_EQ(XmlDocument::ParseMemory(spaced).Root().Text(), "\n  \n");
  EXPECT_EQ(XmlDocument::ParseMemory(spaced, {false}).Root().Text(), "");
}

TEST(Xml, SetTextTakesTextLiterallyAndReplacesContent) {
  XmlDocument doc;
  XmlElement root = doc.CreateRoot("r");
  root.AddChild("child");
  // SetText drops the child and stores the string as given; the save escapes it, so a reparse
  // gives back the same literal string.
  root.SetText("&amp; <not-an-element/>");
  EXPECT_EQ(root.ChildCount(), 0);
  EXPECT_EQ(root.Text(), "&amp; <not-an-element/>");
  XmlDocument again = XmlDocument::ParseMemory(doc.Save());
  EXPECT_EQ(again.Root().Text(), "&amp; <not-an-element/>");
  root.SetText("");
  EXPECT_EQ(doc.Save({false, false, false}), "<r/>\n");
}

TEST(Xml, MalformedInputRaisesWithPosition) {
  struct Case {
    QByteArray text;
    const char* part;
  };
  const Case cases[] = {
      {"<a><b></a>", "line 1"},
      {"", "XML error"},
      {"just text", "XML error"},
      {"<a>\n\n<b x='1' x='2'/></a>", "line 3"},
  };
  for (const Case& c : cases) {
    try {
      XmlDocument::ParseMemory(c.text);
      ADD_FAILURE() << "parsed: " << c.text.toStdString();
    } catch (const EXmlError& e) {
      EXPECT_TRUE(e.Message().contains(c.part)) << e.Message().toStdString();
      EXPECT_STREQ(e.ClassName(), "EXmlError");
    }
  }
  EXPECT_THROW(XmlDocument::ParseFile(test::TestRoot() + "/missing.xml"), EXmlError);
}

TEST(Xml, RefusesEntityDeclarationsAndNeverLoadsExternalData) {
  const QString secret = test::WriteFile(test::TestRoot() + "/secret.txt", "TOPSECRET");
  const QString dtd = test::WriteFile(test::TestRoot() + "/evil.dtd", "<!ENTITY leak \"TOPSECRET\">");
  // Six nested entities, each ten times the one before, would expand the body to ten million
  // characters.
  const QByteArray lol =
      "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
      "<l>&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;</l>";
  // External, parameter, remote, internal and unparsed entity declarations are all refused with
  // the same message.
  const QByteArray refused[] = {
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.toUtf8() + "\">]><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd.toUtf8() + "\"> %p;]><r>&leak;</r>",
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY x \"inner\">]><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"a.gif\" NDATA gif>]><r/>",
      lol,
  };
  for (const QByteArray& text : refused) {
    try {
      XmlDocument doc = XmlDocument::ParseMemory(text);
      ADD_FAILURE() << "accepted: " << doc.Save().toStdString();
    } catch (const EXmlError& e) {
      EXPECT_TRUE(e.Message().contains("entity declarations are not allowed")) << e.Message().toStdString();
    }
  }
  // An external DTD is never read: a reference to an entity it would declare stays undefined.
  const QByteArray external = "<!DOCTYPE r SYSTEM \"file://" + dtd.toUtf8() + "\"><r>&leak;</r>";
  // Either outcome passes here, a parse error or a document, as long as the file's text never
  // shows up in it.
  try {
    XmlDocument doc = XmlDocument::ParseMemory(external);
    EXPECT_FALSE(doc.Root().Text().contains("TOPSECRET"));
  } catch (const EXmlError&) {
  }
  // A plain document type declaration without entities is harmless.
  EXPECT_EQ(XmlDocument::ParseMemory("<!DOCTYPE r><r>ok</r>").Root().Text(), "ok");
}

TEST(Xml, FilesRoundTripAndSaveReplacesWholeFile) {
  const QString path = test::MakeTempFolder() + "/doc.xml";
  // The old file is longer than the new content, so equal bytes show the save leaves no tail of
  // the old file.
  test::WriteFile(path, QByteArray(5000, 'x'));
  XmlDocument doc;
  doc.CreateRoot("root").AddChild("k", QString::fromUtf8("väl"));
  doc.SaveToFile(path);
  EXPECT_EQ(test::ReadFile(path), doc.Save());
  EXPECT_EQ(XmlDocument::ParseFile(path).Root().FirstChild("k").Text(), QString::fromUtf8("väl"));
  EXPECT_THROW(doc.SaveToFile(test::TestRoot() + "/no/such/folder/doc.xml"), EXmlError);
  try {
    // A parse error from a file names that file in its message.
    XmlDocument::ParseFile(test::WriteFile(test::TestRoot() + "/bad.xml", "<a>"));
    FAIL();
  } catch (const EXmlError& e) {
    EXPECT_TRUE(e.Message().contains("bad.xml")) << e.Message().toStdString();
  }
}

}  // namespace
}  // namespace jov
