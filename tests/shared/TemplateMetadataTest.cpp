/*
 * Tests template metadata: the exact XML SaveNew writes, loading it back with LoadFromStream, and
 * the text helpers this relies on for dates, long descriptions, comma lists and version order.
 * Load starts every object with a known file name, so a test can see whether the stored filename
 * replaced it. The group part builds XML through the generated TXML accessors and reads it back
 * into TLanguage and TFileMetadata.
 */
#include "shared/templates/TemplateMetadata.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include "platform/clock/Clock.h"
#include "shared/framework/VersionOrder.h"
#include "shared/templates/CommaList.h"
#include "shared/templates/TemplateGroup.h"

namespace jov {
namespace {

// Writes a new document into an in-memory buffer and returns its bytes.
QByteArray SaveNew(const TTemplateMetadata& metadata) {
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  metadata.SaveNew(buffer);
  return buffer.data();
}

// The preset file name shows whether loading took the stored one, which withFileName decides.
TTemplateMetadata Load(const QByteArray& xml, bool withFileName = false) {
  TTemplateMetadata metadata(TTemplateKind::Single, "/kept/name.wft");
  QBuffer buffer;
  buffer.setData(xml);
  buffer.open(QIODevice::ReadOnly);
  metadata.LoadFromStream(buffer, withFileName);
  return metadata;
}

// Wraps child elements in a minimal metadata document with an XML declaration.
QByteArray MetadataWith(const QString& children) {
  return ("<?xml version=\"1.0\"?>\n<metadata>" + children + "</metadata>\n").toUtf8();
}

// Sets every field, with values that exercise escaping: a non-ASCII description, and a long
// description holding a line break, a comma and quotes.
TTemplateMetadata Sample() {
  TTemplateMetadata m(TTemplateKind::Single, "/t/Plan.wft");
  m.State = TTemplateState::User;
  m.Name = "Plan";
  m.BasedOnName = "Base";
  m.Description = "Årsplan";
  m.LongDescription = "first line\r\nsecond, with \"quotes\"";
  m.TemplateType = "WorkflowTemplate";
  m.AppVersion = "1.4";
  m.LawOfTemplate = "Type=Annual|Tax Country=SE";
  m.CreationDate = *TryEncodeDate(2007, 3, 5);
  return m;
}

// The long description is stored as comma text: each line is an item, and an item holding a comma
// or quote is quoted with inner quotes doubled. The description is written as UTF-8, and the date
// has no leading zeros.
TEST(TemplateMetadataTest, WritesTheExactDocument) {
  EXPECT_EQ(
      SaveNew(Sample()),
      "<?xml version=\"1.0\"?>\n<metadata><filename>/t/Plan.wft</filename><file-version>1.0.0</file-version>"
      "<name>Plan</name><based-on-name>Base</based-on-name><description>\xC3\x85rsplan</description>"
      "<long-description>first line,\"second, with \"\"quotes\"\"\"</long-description><state>user</state>"
      "<template-type>WorkflowTemplate</template-type><app-version>1.4</app-version>"
      "<law-of-template>Type=Annual|Tax Country=SE</law-of-template>"
      "<creation-date>2007-3-5</creation-date></metadata>\n");
}

// Saving the loaded object gives the same bytes, so no field is lost or reformatted by a round
// trip.
TEST(TemplateMetadataTest, RoundTripsEveryField) {
  const TTemplateMetadata written = Sample();
  const TTemplateMetadata read = Load(SaveNew(written), true);
  EXPECT_EQ(read.FileName, written.FileName);
  EXPECT_EQ(read.State, written.State);
  EXPECT_EQ(read.Name, written.Name);
  EXPECT_EQ(read.BasedOnName, written.BasedOnName);
  EXPECT_EQ(read.Description, written.Description);
  EXPECT_EQ(read.LongDescription, written.LongDescription);
  EXPECT_EQ(read.TemplateType, written.TemplateType);
  EXPECT_EQ(read.AppVersion, written.AppVersion);
  EXPECT_EQ(read.LawOfTemplate, written.LawOfTemplate);
  EXPECT_EQ(read.CreationDate, written.CreationDate);
  EXPECT_EQ(SaveNew(read), SaveNew(written));
}

// Without withFileName the object keeps the name it was constructed with.
TEST(TemplateMetadataTest, FileNameIsTakenOnlyWhenAsked) {
  const QByteArray xml = MetadataWith("<filename>/elsewhere.wft</filename>");
  EXPECT_EQ(Load(xml, false).FileName, "/kept/name.wft");
  EXPECT_EQ(Load(xml, true).FileName, "/elsewhere.wft");
}

// A new object is a system template; an empty based-on-name element is left out, and date 0 is
// written empty and read back as 0.
TEST(TemplateMetadataTest, SystemTemplateWithoutBasedOnNameAndDateZero) {
  TTemplateMetadata m(TTemplateKind::Single, "");
  m.CreationDate = 0;
  const QByteArray xml = SaveNew(m);
  EXPECT_FALSE(xml.contains("based-on-name")) << xml.constData();
  EXPECT_TRUE(xml.contains("<state>system</state>"));
  EXPECT_TRUE(xml.contains("<creation-date/>") || xml.contains("<creation-date></creation-date>"));
  EXPECT_EQ(Load(xml).CreationDate, 0);
}

TEST(TemplateMetadataTest, CreationDateKeepsOnlyTheDay) {
  // The fixed clock gives the creation time hours and minutes; only the day is written, so it
  // reads back at midnight.
  ScopedClock clock(QDateTime(QDate(2024, 11, 20), QTime(15, 45)));
  const TTemplateMetadata made(TTemplateKind::Single, "");
  EXPECT_EQ(ToQDateTime(made.CreationDate), QDateTime(QDate(2024, 11, 20), QTime(15, 45)));
  EXPECT_EQ(ToQDateTime(Load(SaveNew(made)).CreationDate), QDateTime(QDate(2024, 11, 20), QTime(0, 0)));
}

// Versions up to 1.0.0 in version order are accepted, empty included. A refused document throws
// and changes no field, so the version is checked before any field is assigned.
TEST(TemplateMetadataTest, VersionRule) {
  struct Case {
    const char* version;
    bool accepted;
  } cases[] = {{"1.0.0", true},
               {"0.9", true},
               {"1.0", true},
               {"", true},
               {"1.0.1", false},
               {"1.1", false},
               {"2", false},
               {"10", false},
               {"1.0.0.1", false},
               // Texts that are no dotted numbers are ordered by their characters.
               {"abc", false},
               {"1.0.0-beta", false},
               {"0.9b", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(TemplateFileVersionAccepted(c.version), c.accepted) << c.version;
    const QByteArray xml =
        MetadataWith(QStringLiteral("<file-version>%1</file-version><name>N</name>").arg(c.version));
    if (c.accepted) {
      EXPECT_EQ(Load(xml).Name, "N") << c.version;
    } else {
      TTemplateMetadata m(TTemplateKind::Single, "");
      m.Name = "before";
      QBuffer buffer;
      buffer.setData(xml);
      buffer.open(QIODevice::ReadOnly);
      try {
        m.LoadFromStream(buffer, true);
        ADD_FAILURE() << c.version;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "The template is made in a never version.");
      }
      EXPECT_EQ(m.Name, "before") << "nothing changes for a refused document";
    }
  }
}

// Only user, in any case, gives User; every other value, empty or absent, gives System.
TEST(TemplateMetadataTest, StateReading) {
  const std::pair<const char*, TTemplateState> cases[] = {
      {"<state>user</state>", TTemplateState::User},
      {"<state>USER</state>", TTemplateState::User},
      {"<state>User</state>", TTemplateState::User},
      {"<state>system</state>", TTemplateState::System},
      {"<state>other</state>", TTemplateState::System},
      {"<state></state>", TTemplateState::System},
      {"", TTemplateState::System},
  };
  for (const auto& [xml, state] : cases) EXPECT_EQ(Load(MetadataWith(xml)).State, state) << xml;
}

// Line breaks of any kind become item separators and read back as CRLF. A trailing break is
// dropped, a lone break is written as an empty quoted item, and spaces inside items are kept.
TEST(TemplateMetadataTest, LongDescriptionForm) {
  struct Case {
    QString text;
    QString written;
    QString readBack;
  } cases[] = {
      {"", "", ""},
      {"one", "one", "one"},
      {"a\r\nb, c", "a,\"b, c\"", "a\r\nb, c"},
      {"a\nb\rc", "a,b,c", "a\r\nb\r\nc"},
      {"final break\r\n", "final break", "final break"},
      {"\r\n", "\"\"", ""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
      {" blanks kept \r\n\r\nlast", " blanks kept ,,last", " blanks kept \r\n\r\nlast"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LongDescriptionToText(c.text), c.written) << c.text.toStdString();
    EXPECT_EQ(TextToLongDescription(c.written), c.readBack) << c.written.toStdString();
  }
  EXPECT_EQ(TextToLongDescription("a,"), "a\r\n") << "a final comma adds an empty line";
}

// Dates are written without padding and read with or without it; impossible dates, other layouts
// and trailing text throw EConvertError. Elements are assigned in document order, so the bad date
// throws after name has already changed.
TEST(TemplateMetadataTest, Dates) {
  EXPECT_EQ(TemplateDateToText(*TryEncodeDate(2007, 3, 5)), "2007-3-5");
  EXPECT_EQ(TemplateDateToText(*TryEncodeDate(2010, 12, 31)), "2010-12-31");
  EXPECT_EQ(TemplateDateToText(0), "");
  EXPECT_EQ(TemplateTextToDate("2007-03-05"), *TryEncodeDate(2007, 3, 5));
  EXPECT_EQ(TemplateTextToDate(""), 0);
  for (const char* bad : {"2007-2-30", "5/3/2007", "2007-3", "today", "2007-3-5x"})
    EXPECT_THROW(TemplateTextToDate(bad), EConvertError) << bad;

  TTemplateMetadata m(TTemplateKind::Single, "");
  m.Name = "old";
  QBuffer buffer;
  buffer.setData(MetadataWith("<name>new</name><creation-date>soon</creation-date>"));
  buffer.open(QIODevice::ReadOnly);
  EXPECT_THROW(m.LoadFromStream(buffer, false), EConvertError);
  EXPECT_EQ(m.Name, "new") << "fields before the date keep their new values";
}

// A root other than metadata, or text that is not XML, throws EXmlError.
TEST(TemplateMetadataTest, OtherRootIsRefused) {
  EXPECT_THROW(Load("<?xml version=\"1.0\"?><group-template><metadata/></group-template>"), EXmlError);
  EXPECT_THROW(Load("not xml"), EXmlError);
}

// Assign and Clone copy the content but keep the target's kind and file name, so a group object
// stays a group.
TEST(TemplateMetadataTest, AssignAndCloneKeepKindAndFileName) {
  TTemplateMetadata target(TTemplateKind::Group, "/g.wft");
  target.Assign(Sample());
  EXPECT_EQ(target.Kind, TTemplateKind::Group);
  EXPECT_EQ(target.FileName, "/g.wft");
  EXPECT_EQ(target.Name, "Plan");
  EXPECT_EQ(target.LongDescription, Sample().LongDescription);
  const auto clone = target.Clone();
  EXPECT_EQ(clone->Kind, TTemplateKind::Group);
  EXPECT_EQ(clone->FileName, "/g.wft");
  EXPECT_EQ(SaveNew(*clone), SaveNew(target));
}

// Builds a group document through the generated accessors, with one language and one file entry,
// and checks the written fragment: purewp as true and the GUID braced in upper case. Read back, an
// index past the end throws EListError for files and languages alike.
TEST(TemplateMetadataTest, GroupDocumentLanguagesAndFiles) {
  const TXMLGrouptemplateType group = NewGroup_template();
  Sample().Write(group.Get_Metadata());
  TLanguage language;
  language.Lang = "sv";
  language.Text = "Svenska";
  auto file = std::make_unique<TFileMetadata>();
  file->File = "a.wft";
  file->Name = "A";
  file->Title = "Title";
  file->Purewp = true;
  file->ChangedByAppVersion = "1.2";
  file->Category = "Cat";
  file->Guid = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
  language.Files.push_back(std::move(file));
  language.Write(group.Get_Languages().Add());

  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  group.SaveDocument(buffer);
  const QByteArray xml = buffer.data();
  EXPECT_TRUE(
      xml.contains("<language lang=\"sv\" text=\"Svenska\"><templates><template><file>a.wft</file>"
                   "<name>A</name><title>Title</title><purewp>true</purewp>"
                   "<changed-by-app-version>1.2</changed-by-app-version><category>Cat</category>"
                   "<guid>{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}</guid></template></templates></language>"))
      << xml.constData();
  EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"?>\n<group-template><metadata><filename>"));

  buffer.seek(0);
  const TXMLGrouptemplateType read = GetGroup_template(buffer);
  ASSERT_EQ(read.Get_Languages().Count(), 1);
  const TLanguage back(read.Get_Languages().Get_Language(0));
  EXPECT_EQ(back.Lang, "sv");
  EXPECT_EQ(back.Text, "Svenska");
  ASSERT_EQ(back.Count(), 1);
  EXPECT_TRUE(back.Items(0).Purewp);
  EXPECT_EQ(back.Items(0).Guid, language.Items(0).Guid);
  EXPECT_EQ(back.Items(0).Title, "Title");
  EXPECT_THROW(back.Items(1), EListError);
  EXPECT_THROW(read.Get_Languages().Get_Language(1), EListError);
}

// Purewp is true only for the exact text true. A GUID must be braced, have the standard group
// lengths and be hexadecimal, or reading the entry throws EConvertError.
TEST(TemplateMetadataTest, PurewpAndGuidReading) {
  const std::pair<const char*, bool> purewp[] = {{"true", true}, {"True", false}, {"1", false}, {"", false}};
  for (const auto& [text, expected] : purewp) {
    const TXMLGrouptemplateType group = NewGroup_template();
    const TXMLTemplateType node = group.Get_Languages().Add().Get_Templates().Add();
    node.Element().AddChild("purewp", text);
    node.Set_Guid("{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(TFileMetadata(node).Purewp, expected) << text;
  }
  for (const char* bad :
       {"", "00000000-0000-0000-0000-000000000001", "{0000000-0000-0000-0000-0000000000001}",
        "{g0000000-0000-0000-0000-000000000001}"}) {
    const TXMLGrouptemplateType group = NewGroup_template();
    const TXMLTemplateType node = group.Get_Languages().Add().Get_Templates().Add();
    node.Set_Guid(bad);
    // Braces make this a temporary object; with parentheses the statement would declare a variable
    // named node.
    EXPECT_THROW(TFileMetadata{node}, EConvertError) << bad;
  }
}

TEST(TemplateMetadataTest, VersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"1.10", "1.9", 1},  {"1.5", "1.5.0.0", 0},  {"", "0", 0},      {"2", "10", -1},
               {"1.0.1", "1.0", 1}, {"1.4.0.0", "1.5", -1}, {"1.0a", "1.0", 0}};
  for (const Case& c : cases) {
    const int r = CompareVersionTexts(c.a, c.b);
    // Reduces any result to -1, 0 or 1, since only the sign is specified.
    EXPECT_EQ((r > 0) - (r < 0), c.order) << c.a << " vs " << c.b;
  }
}

// Items are separated by commas or unquoted spaces and trimmed. A trailing comma adds an empty
// item, and quotes group text with a doubled quote standing for one.
TEST(TemplateMetadataTest, CommaTextItems) {
  struct Case {
    QString text;
    QStringList items;
  } cases[] = {
      {"", {}},
      {"Type=Annual Report", {"Type=Annual", "Report"}},
      {"\"Type=A | B\",Country=SE", {"Type=A | B", "Country=SE"}},
      {"  a ,  b", {"a", "b"}},
      {"a,", {"a", ""}},
      {"\"say \"\"x\"\"\"", {"say \"x\""}},
      // A NUL ends the text rather than stopping the scan where it stands.
      {QString::fromUtf8("a\0b,c", 5), {"a"}},
      {QString::fromUtf8("a,\0", 3), {"a", ""}},
      {QString::fromUtf8("\"x\0y\",z", 7), {"x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommaText(c.text), c.items) << c.text.toStdString();
  // SplitDelimitedText splits only on the given character and keeps the spaces around items;
  // quotes still group, and a trailing delimiter adds an empty item.
  EXPECT_EQ(SplitDelimitedText("A | B", u'|'), QStringList({"A ", " B"}));
  EXPECT_EQ(SplitDelimitedText("\"x|y\"|z|", u'|'), QStringList({"x|y", "z", ""}));
}

}  // namespace
}  // namespace jov
