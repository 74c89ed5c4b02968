/*
 * Tests the XML file index: NewFileIndex and GetFileIndex give a TXMLFileType whose entries carry
 * a type attribute, descr, names, info and nested children, and Save writes it back. Entry, names
 * and children objects are handles onto shared nodes. Edits through one handle show in the index,
 * and a handle stays usable after the index handle is gone. The tests check the exact bytes
 * written, tolerant reading of unusual shapes, bounds errors and parse errors.
 */
#include "shared/storage/StorageXmlIndex.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace jov {
namespace {

TEST(StorageXmlIndex, WrittenShapeIsExact) {
  TXMLFileType index = NewFileIndex();
  // Written in the writer's order: type, descr, names, info, children.
  TXMLEntryType top = index.Add();
  top.SetType("WorkflowTop");
  top.SetDescr("Workflow top");
  // Calling GetInfo alone creates an empty info element, saved as <info/>, just as SetDescr("")
  // saves <descr/>.
  top.GetInfo();
  TXMLEntryType user = top.GetChildren().Add();
  user.SetType("WorkflowUserFile");
  user.SetDescr("");
  user.GetNames().Add("A1B2.tmp");
  // Non-ASCII names are written UTF-8 encoded.
  user.GetNames().Add(QString::fromUtf8("Ö.tmp"));
  user.GetInfo().AddChild("prop", "1");

  EXPECT_EQ(index.Save(),
            QString::fromUtf8("<?xml version=\"1.0\"?>\n"
                              "<file><entry type=\"WorkflowTop\"><descr>Workflow top</descr><info/>"
                              "<children><entry type=\"WorkflowUserFile\"><descr/><names>"
                              "<name>A1B2.tmp</name><name>Ö.tmp</name></names><info><prop>1</prop>"
                              "</info></entry></children></entry></file>\n")
                .toUtf8());
  // An index with no entries saves as a single empty file element.
  EXPECT_EQ(NewFileIndex().Save(), QByteArray("<?xml version=\"1.0\"?>\n<file/>\n"));
}

TEST(StorageXmlIndex, ReadsBackWhatWasWritten) {
  TXMLFileType written = NewFileIndex();
  for (const char* type : {"A", "B"}) {
    TXMLEntryType e = written.Add();
    e.SetType(type);
    e.SetDescr(QString("descr ") + type);
  }
  written.Entry(1).GetNames().Add("x.tmp");
  // Insert(0) puts the new entry first, shifting A and B to indexes 1 and 2.
  written.Insert(0).SetType("first");
  QBuffer stream;
  stream.setData("garbage before" + written.Save());
  stream.open(QIODevice::ReadOnly);
  // 14 is the length of "garbage before", so reading starts at the XML declaration, since
  // GetFileIndex reads from the stream's current position.
  stream.seek(14);  // from the current position on
  TXMLFileType read = GetFileIndex(stream);
  ASSERT_EQ(read.Count(), 3);
  EXPECT_EQ(read.Entry(0).GetType(), "first");
  EXPECT_EQ(read.Entry(1).GetDescr(), "descr A");
  EXPECT_EQ(read.Entry(2).ItemNames(), QStringList({"x.tmp"}));
  // Indexes 3 and -1 are both out of range and raise EListError.
  EXPECT_THROW(read.Entry(3), EListError);
  EXPECT_THROW(read.Entry(-1), EListError);
}

TEST(StorageXmlIndex, ReadingFallbacks) {
  const QByteArray text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<file extra=\"1\">\n"
      "  <other/>\n"
      "  <entry type=\"Bare\"/>\n"
      "  <entry type=\"Single\"><name>one.tmp</name><unknown>x</unknown></entry>\n"
      "  <entry type=\"Both\"><names/><name>fallback.tmp</name></entry>\n"
      "  <entry type=\"Names\"><names><name>a</name> <name>\xe5</name></names><name>ignored</name></entry>\n"
      "  <entry><descr>no type</descr></entry>\n"
      "</file>";
  // Unknown elements and attributes are ignored, and only entry children of file count, which
  // gives five entries.
  TXMLFileType index = GetFileIndex(text);
  ASSERT_EQ(index.Count(), 5);
  struct Case {
    int index;
    QString type;
    QStringList items;
  };
  // An entry without names yields one empty name. A names list that is present and not empty wins
  // over a lone name, and an empty names list falls back to the lone name. The non-ASCII byte is
  // read through the declared ISO-8859-1 encoding.
  const Case cases[] = {
      {0, "Bare", {""}},
      {1, "Single", {"one.tmp"}},
      {2, "Both", {"fallback.tmp"}},
      {3, "Names", {"a", QString::fromUtf8("å")}},
      {4, "", {""}},
  };
  for (const Case& c : cases) {
    TXMLEntryType entry = index.Entry(c.index);
    EXPECT_EQ(entry.GetType(), c.type) << c.index;
    EXPECT_EQ(entry.ItemNames(), c.items) << c.index;
  }
  // Missing elements read as empty ones.
  TXMLEntryType bare = index.Entry(0);
  EXPECT_EQ(bare.GetDescr(), "");
  EXPECT_EQ(bare.GetChildren().Count(), 0);
  EXPECT_EQ(bare.GetNames().Count(), 0);
  EXPECT_TRUE(bare.GetInfo().Children().empty());
  // A bare entry has an empty names list, so Name(0) is out of range.
  EXPECT_THROW(bare.GetNames().Name(0), EListError);
}

TEST(StorageXmlIndex, NodesOutliveTheirIndexHandle) {
  TXMLEntryType kept;
  {
    TXMLFileType index = GetFileIndex(QByteArray("<file><entry type=\"T\"><descr>d</descr></entry></file>"));
    // The copied entry handle keeps its node alive after index leaves scope.
    kept = index.Entry(0);
  }
  EXPECT_EQ(kept.GetDescr(), "d");
}

TEST(StorageXmlIndex, ParseErrorsRaise) {
  // Both an unclosed entry and empty input raise EXmlError.
  EXPECT_THROW(GetFileIndex(QByteArray("<file><entry></file>")), EXmlError);
  EXPECT_THROW(GetFileIndex(QByteArray()), EXmlError);
}

TEST(StorageXmlIndex, NamesInsertAndChildInsertKeepOrder) {
  TXMLFileType index = NewFileIndex();
  TXMLEntryType e = index.Add();
  TXMLNamesType names = e.GetNames();
  names.Add("b");
  names.Insert(0, "a");
  // Inserting at an index equal to the count appends, so c lands after b.
  names.Insert(2, "c");
  EXPECT_EQ(e.ItemNames(), QStringList({"a", "b", "c"}));
  TXMLChildEntriesType children = e.GetChildren();
  children.Add().SetType("2");
  children.Insert(0).SetType("1");
  EXPECT_EQ(children.Entry(0).GetType(), "1");
  EXPECT_EQ(children.Entry(1).GetType(), "2");
}

}  // namespace
}  // namespace jov
