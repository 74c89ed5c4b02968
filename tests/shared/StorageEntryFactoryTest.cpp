/*
 * Tests TStorageEntryFactory, which maps the type attribute of an XML entry to a registered class
 * and builds a TStorageReadEntry tree from a file index. It also tests the base entry's BeginRead,
 * EndRead and stream defaults. RecordingEntry logs each call into a Journal context and can be
 * made to fail, so the tests check call order, rollback and joined errors. The factory is a
 * singleton, so the fixture registers "Rec" before each test and removes it after.
 */
#include "shared/storage/StorageEntryFactory.h"

#include <gtest/gtest.h>

namespace jov {
namespace {

// Records what the entries of a tree were asked to do; entries named in failBegin/failEnd raise.
struct Journal : IStorageContext {
  // Each entry appends "begin" or "end" with its label here, giving the exact call order.
  QStringList calls;
  QStringList failBegin;
  QStringList failEnd;
  // Labels whose EndRead throws a std::runtime_error, an exception outside the Exception family.
  QStringList foreignEnd;
};

class RecordingEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;
  // The text of the entry's descr element, as written by Entry.
  QString Label() const { return EntryNode().GetDescr(); }
  QString info;
  // When set, StreamRead takes ownership of the stream it is given.
  bool keepStream = false;
  std::unique_ptr<QIODevice> kept;

  void BeginRead(IStorageContext* context) override {
    // Every test that triggers BeginRead or EndRead passes a Journal as the context.
    auto* journal = dynamic_cast<Journal*>(context);
    journal->calls << "begin " + Label();
    if (journal->failBegin.contains(Label())) throw Exception("begin failed in " + Label());
    // Logging and the planned failure come first; then the base call walks this entry's own
    // children.
    TStorageReadEntry::BeginRead(context);
  }
  void EndRead(IStorageContext* context) override {
    auto* journal = dynamic_cast<Journal*>(context);
    journal->calls << "end " + Label();
    if (journal->foreignEnd.contains(Label())) throw std::runtime_error("foreign");
    if (journal->failEnd.contains(Label())) throw EStorageWrongFileFormat("end failed in " + Label());
    TStorageReadEntry::EndRead(context);
  }
  void StreamRead(std::unique_ptr<QIODevice>& stream, int, IStorageContext*) override {
    if (keepStream) kept = std::move(stream);
  }

 protected:
  // Stores the text of the value element, so tests can see that each entry read its own
  // properties.
  void ReadProperties(XmlElement infoNode) override { info = infoNode.FirstChild("value").Text(); }
};

class FailingEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;

 protected:
  // Every entry of this class fails while it is being built.
  void ReadProperties(XmlElement) override { throw Exception("bad properties"); }
};

class EntryFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TStorageEntryFactory::GetInstance().RegisterEntry("Rec", StorageEntryClass<RecordingEntry>());
  }
  void TearDown() override { TStorageEntryFactory::GetInstance().UnregisterEntry("Rec"); }

  // Builds one entry element with its type, a descr holding the label, and an info value of "v"
  // plus the label. A children element is added only when children are given.
  static QByteArray Entry(const QString& type, const QString& label, const QByteArray& children = {}) {
    QByteArray e = "<entry type=\"" + type.toUtf8() + "\"><descr>" + label.toUtf8() +
                   "</descr><info><value>v" + label.toUtf8() + "</value></info>";
    if (!children.isEmpty()) e += "<children>" + children + "</children>";
    return e + "</entry>";
  }
  // Lists the labels of an entry's direct children in order; every child is taken to be a
  // RecordingEntry.
  static QStringList Labels(const TStorageReadEntry& entry) {
    QStringList labels;
    for (int i = 0; i < entry.GetCount(); ++i)
      labels << static_cast<RecordingEntry&>(entry.GetItem(i)).Label();
    return labels;
  }

  // Passed to every entry created; children are expected to keep the same pointer.
  TStorageMetaData metaData;
};

// Registering a name twice throws the general Exception, not the storage one, and the first class
// stays. Type names compare case-sensitively, and unregistering an unknown name raises nothing.
TEST_F(EntryFactoryTest, RegistrationRules) {
  TStorageEntryFactory& factory = TStorageEntryFactory::GetInstance();
  EXPECT_EQ(&factory, &TStorageEntryFactory::GetInstance());
  try {
    factory.RegisterEntry("Rec", StorageEntryClass<FailingEntry>());
    FAIL();
  } catch (const EStorageException&) {
    FAIL() << "the general exception class is expected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Entry registred twice in TStorageEntryFactory.RegisterEntry");
  }
  // The first registration stays.
  TXMLFileType index = GetFileIndex(Entry("Rec", "x"));
  auto entry = factory.CreateEntry(TXMLEntryType(index.Document(), index.Element()), &metaData);
  ASSERT_TRUE(entry);
  EXPECT_NE(dynamic_cast<RecordingEntry*>(entry.get()), nullptr);

  factory.UnregisterEntry("NeverRegistered");
  factory.RegisterEntry("rec", StorageEntryClass<FailingEntry>());  // another case is another type
  EXPECT_TRUE(factory.IsRegistered("rec"));
  factory.UnregisterEntry("rec");
  EXPECT_FALSE(factory.IsRegistered("rec"));
  EXPECT_TRUE(factory.IsRegistered("Rec"));
}

// Only entries with a registered type are built. An unknown type, a missing type or a type in
// another case drops that whole subtree, registered children included, and the rest keep their
// order. So top holds a and b, b holds b1, and asking for a third item raises EListError.
TEST_F(EntryFactoryTest, BuildsKnownTreeAndSkipsUnknownSubtrees) {
  const QByteArray xml =
      "<file>" +
      Entry("Rec", "top",
            Entry("Rec", "a") + Entry("Unknown", "u", Entry("Rec", "hidden")) + Entry("rec", "wrong case") +
                "<entry><descr>no type</descr></entry>" + Entry("Rec", "b", Entry("Rec", "b1"))) +
      "</file>";
  TXMLFileType index = GetFileIndex(xml);
  auto top = TStorageEntryFactory::GetInstance().CreateEntry(index.Entry(0), &metaData);
  ASSERT_TRUE(top);
  EXPECT_EQ(Labels(*top), QStringList({"a", "b"}));
  auto& b = static_cast<RecordingEntry&>(top->GetItem(1));
  EXPECT_EQ(Labels(b), QStringList({"b1"}));
  EXPECT_EQ(b.info, "vb");
  EXPECT_EQ(static_cast<RecordingEntry&>(b.GetItem(0)).info, "vb1");
  EXPECT_EQ(b.GetItem(0).MetaData(), &metaData);
  EXPECT_THROW(top->GetItem(2), EListError);

  // At the top level, an unknown type gives a null pointer instead of an exception.
  TXMLFileType unknown =
      GetFileIndex("<file>" + Entry("Other", "o") + Entry("JOVStorageUnit", "j") + "</file>");
  for (int i = 0; i < unknown.Count(); ++i)
    EXPECT_EQ(TStorageEntryFactory::GetInstance().CreateEntry(unknown.Entry(i), &metaData), nullptr);
}

// An exception from one child's properties propagates out of CreateEntry, so no partial tree comes
// back.
TEST_F(EntryFactoryTest, FailingPropertiesFailTheWholeEntry) {
  TStorageEntryFactory::GetInstance().RegisterEntry("Bad", StorageEntryClass<FailingEntry>());
  TXMLFileType index =
      GetFileIndex("<file>" + Entry("Rec", "top", Entry("Rec", "a") + Entry("Bad", "x")) + "</file>");
  EXPECT_THROW(TStorageEntryFactory::GetInstance().CreateEntry(index.Entry(0), &metaData), Exception);
  TStorageEntryFactory::GetInstance().UnregisterEntry("Bad");
}

// BeginRead walks the children in order. When child 3 fails, the children already begun get
// EndRead in order. A failure during that rollback is dropped, so the original exception reaches
// the caller.
TEST_F(EntryFactoryTest, BeginReadRollsBackChildrenBeforeTheFailure) {
  TXMLFileType index = GetFileIndex(
      "<file>" +
      Entry("Rec", "top", Entry("Rec", "1") + Entry("Rec", "2") + Entry("Rec", "3") + Entry("Rec", "4")) +
      "</file>");
  auto top = TStorageEntryFactory::GetInstance().CreateEntry(index.Entry(0), &metaData);
  Journal journal;
  journal.failBegin = {"3"};
  journal.failEnd = {"1"};  // dropped during the rollback
  try {
    // Called through the base class, so the top entry itself is not logged and only its children
    // appear in the journal.
    top->TStorageReadEntry::BeginRead(&journal);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "begin failed in 3");
  }
  EXPECT_EQ(journal.calls, QStringList({"begin 1", "begin 2", "begin 3", "end 1", "end 2"}));
}

// EndRead calls every child even after a failure, then throws one EStorageException whose message
// joins the collected messages, each quoted and separated by commas.
TEST_F(EntryFactoryTest, EndReadWalksAllChildrenAndJoinsFailures) {
  TXMLFileType index = GetFileIndex(
      "<file>" + Entry("Rec", "top", Entry("Rec", "1") + Entry("Rec", "2") + Entry("Rec", "3")) + "</file>");
  auto top = TStorageEntryFactory::GetInstance().CreateEntry(index.Entry(0), &metaData);
  Journal journal;
  journal.failEnd = {"1", "3"};
  try {
    top->TStorageReadEntry::EndRead(&journal);
    FAIL();
  } catch (const EStorageWrongFileFormat&) {
    FAIL() << "the joined error is a plain EStorageException";
  } catch (const EStorageException& e) {
    EXPECT_EQ(e.Message(), "\"end failed in 1\",\"end failed in 3\"");
  }
  EXPECT_EQ(journal.calls, QStringList({"end 1", "end 2", "end 3"}));

  // Foreign exceptions are not collected: they stop the walk at once.
  Journal foreign;
  foreign.foreignEnd = {"2"};
  EXPECT_THROW(top->TStorageReadEntry::EndRead(&foreign), std::runtime_error);
  EXPECT_EQ(foreign.calls, QStringList({"end 1", "end 2"}));

  // After the failed walks, a journal without failures still reaches all three children.
  Journal clean;
  top->TStorageReadEntry::EndRead(&clean);
  EXPECT_EQ(clean.calls, QStringList({"end 1", "end 2", "end 3"}));
}

// The default CreateStream gives an empty writable device. StreamRead owns it only if it moves it
// out. ReadChildren on an entry without children returns false without ever calling the reader.
TEST_F(EntryFactoryTest, DefaultStreamHandling) {
  TXMLFileType index = GetFileIndex("<file>" + Entry("Rec", "top") + "</file>");
  auto top = TStorageEntryFactory::GetInstance().CreateEntry(index.Entry(0), &metaData);
  auto& entry = static_cast<RecordingEntry&>(*top);

  std::unique_ptr<QIODevice> stream = entry.TStorageReadEntry::CreateStream(0, nullptr);
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->isWritable());
  EXPECT_EQ(stream->size(), 0);
  stream->write("data");

  entry.StreamRead(stream, 0, nullptr);  // not kept: still the reader's to free
  EXPECT_TRUE(stream);
  entry.keepStream = true;
  entry.StreamRead(stream, 0, nullptr);
  EXPECT_FALSE(stream);
  ASSERT_TRUE(entry.kept);
  EXPECT_EQ(entry.kept->size(), 4);

  struct NoReader : IStorageReader {
    void ReadEntry(TStorageReadEntry&, IStorageContext*) override { ADD_FAILURE(); }
  } reader;
  EXPECT_FALSE(entry.ReadChildren(reader, nullptr));
}

}  // namespace
}  // namespace jov
