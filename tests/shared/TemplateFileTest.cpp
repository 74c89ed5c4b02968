/*
 * Tests reading and writing template archives: a single template is a zip holding Data.xml and
 * metadata.xml, and a group template holds a metadata.xml that lists languages and their template
 * files. Writing uses tfmWrite mode: entries are added, WriteMetadata stores the metadata and
 * Finish replaces the target. The tests check that the old file survives any write that does not
 * reach a successful Finish, and that nothing partial is left beside it. Reading refuses every
 * unusable file with one message naming its path.
 */
#include "shared/templates/TemplateFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shared/storage/JOVZipFile.h"
#include "shared/templates/TemplateGroup.h"
#include "tests/support/TemplateFixtures.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ThrownMessage.h"

namespace jov {
namespace {

using test::Fixture;
using test::MakeTempFolder;
using test::MakeTemplate;
using test::MakeZip;
using test::ReadFile;
using test::WriteFile;
using test::ZipItem;
using test::ZipItems;

// Lists files, hidden ones included, so any leftover from a write shows up in the folder
// assertions.
QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A group document with two languages: sv lists two templates with fixed GUIDs and no lists none.
// It serves both as a file to refuse when read as a single template and as a group to read.
const QByteArray kGroupXml =
    "<?xml version=\"1.0\"?>\n<group-template><metadata><file-version>1.0.0</file-version><name>G</name>"
    "<description>Group</description><state>system</state></metadata><languages>"
    "<language lang=\"sv\" text=\"Svenska\"><templates><template><file>a.wft</file><name>A</name>"
    "<guid>{00000000-0000-0000-0000-00000000000A}</guid></template><template><file>b.wft</file><name>B</name>"
    "<guid>{00000000-0000-0000-0000-00000000000B}</guid></template></templates></language>"
    "<language lang=\"no\" text=\"Norsk\"><templates/></language></languages></group-template>\n";

// Data.xml is stored before metadata.xml, and the metadata records the path written to; a fixture
// reads back as a user template.
TEST(TemplateFileTest, WriterPutsDataFirstAndMetadataSecond) {
  const QString path = MakeTempFolder() + "/Plan.wft";
  MakeTemplate(path, Fixture("Plan").Law("Type=Tax"), "<engine-data/>");
  EXPECT_EQ(ZipItems(path), QStringList({"Data.xml", "metadata.xml"}));
  EXPECT_EQ(ZipItem(path, "Data.xml"), "<engine-data/>");
  EXPECT_TRUE(ZipItem(path, "metadata.xml").contains("<filename>" + path.toUtf8() + "</filename>"));

  TTemplateFile read(path, TTemplateFileMode::tfmRead);
  EXPECT_EQ(read.Metadata().FileName, path);
  EXPECT_EQ(read.Metadata().Description, "Plan");
  EXPECT_EQ(read.Metadata().LawOfTemplate, "Type=Tax");
  EXPECT_EQ(read.Metadata().State, TTemplateState::User);
}

// FileName is the path opened, not the filename element stored inside, so a renamed file reports
// its new name.
TEST(TemplateFileTest, LoadedFileNameIsThePathOpened) {
  const QString folder = MakeTempFolder();
  MakeTemplate(folder + "/a.wft", Fixture("A"));
  ASSERT_TRUE(QFile::rename(folder + "/a.wft", folder + "/moved.wft"));
  TTemplateFile read(folder + "/moved.wft", TTemplateFileMode::tfmRead);
  EXPECT_EQ(read.Metadata().FileName, folder + "/moved.wft");
}

// ReadEntry finds data.XML for Data.xml, so entry names match regardless of case, and it leaves
// the buffer rewound to position 0. A missing entry throws, yet the target file has already been
// created empty.
TEST(TemplateFileTest, ExtractToFileAndReadEntry) {
  const QString folder = MakeTempFolder();
  const QString path = MakeTemplate(folder + "/t.wft", Fixture("T"), "<w>1</w>");
  TTemplateFile file(path, TTemplateFileMode::tfmRead);
  file.ExtractToFile("Data.xml", folder + "/out.xml");
  EXPECT_EQ(ReadFile(folder + "/out.xml"), "<w>1</w>");

  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  file.ReadEntry("data.XML", buffer);
  EXPECT_EQ(buffer.pos(), 0);
  EXPECT_EQ(buffer.readAll(), "<w>1</w>");

  EXPECT_THROW(file.ExtractToFile("Missing.xml", folder + "/missing.xml"), EZipFileException);
  EXPECT_TRUE(QFileInfo(folder + "/missing.xml").exists());
  EXPECT_EQ(QFileInfo(folder + "/missing.xml").size(), 0);
}

// Every kind of unusable input, a path that does not exist included, gives the same message naming
// the path; the counter in each file name keeps the cases apart.
TEST(TemplateFileTest, UnreadableFilesAreNotTemplates) {
  const QString folder = MakeTempFolder();
  struct Case {
    const char* what;
    std::function<QString(const QString&)> make;
  } cases[] = {
      {"empty file", [](const QString& p) { return WriteFile(p, ""); }},
      {"not a zip", [](const QString& p) { return WriteFile(p, "plain text"); }},
      {"zip without metadata",
       [](const QString& p) {
         return MakeZip(p, {{"Data.xml", "<w/>"}});
       }},
      {"newer file-version",
       [](const QString& p) {
         // A file-version above the accepted one makes an otherwise readable archive unusable.
         return MakeZip(p, {{"metadata.xml", "<metadata><file-version>1.0.1</file-version></metadata>"}});
       }},
      {"bad date",
       [](const QString& p) {
         return MakeZip(p, {{"metadata.xml", "<metadata><creation-date>x</creation-date></metadata>"}});
       }},
      {"group as single",
       [](const QString& p) {
         // A group document is refused when opened as a single template.
         return MakeZip(p, {{"metadata.xml", kGroupXml}});
       }},
      {"missing file", [](const QString& p) { return p; }},
  };
  int i = 0;
  for (const Case& c : cases) {
    const QString path = c.make(QStringLiteral("%1/case%2.wft").arg(folder).arg(i++));
    // The temporary object exists only to make the constructor throw.
    EXPECT_EQ(test::ThrownMessage([&] { TTemplateFile(path, TTemplateFileMode::tfmRead); }),
              QStringLiteral("The file \"%1\" is not a template file").arg(path))
        << c.what;
  }
}

// Reads a group, copies every language and file entry into a new group written with WriteMetadata
// then Finish, and reads the copy back. The inner scope ends both objects before the copy is
// opened for reading.
TEST(TemplateFileTest, GroupTemplatesReadAndWrite) {
  const QString folder = MakeTempFolder();
  const QString groupPath = MakeZip(folder + "/group.wft", {{"metadata.xml", kGroupXml}});
  {
    TTemplateGroup group(groupPath, TTemplateFileMode::tfmRead);
    EXPECT_EQ(group.Metadata().Name, "G");
    EXPECT_EQ(group.Metadata().Kind, TTemplateKind::Group);
    ASSERT_EQ(group.Count(), 2);
    EXPECT_EQ(group.Items(0).Lang, "sv");
    ASSERT_EQ(group.Items(0).Count(), 2);
    EXPECT_EQ(group.Items(0).Items(1).File, "b.wft");
    EXPECT_EQ(group.Items(1).Text, "Norsk");
    EXPECT_EQ(group.Items(1).Count(), 0);

    // Written again as a new group file, it reads back the same.
    TTemplateGroup copy(folder + "/copy.wft", TTemplateFileMode::tfmWrite);
    // Assign copies the metadata content; the copy keeps its own kind and file name.
    copy.Metadata().Assign(group.Metadata());
    for (int i = 0; i < group.Count(); ++i) {
      auto language = std::make_unique<TLanguage>();
      language->Lang = group.Items(i).Lang;
      language->Text = group.Items(i).Text;
      for (const auto& f : group.Items(i).Files) {
        // Each file entry is copied into a new object, so the source group keeps ownership of its
        // own entries.
        auto file = std::make_unique<TFileMetadata>(*f);
        language->Files.push_back(std::move(file));
      }
      copy.Languages.push_back(std::move(language));
    }
    copy.WriteMetadata();
    copy.Finish();
  }
  TTemplateGroup copy(folder + "/copy.wft", TTemplateFileMode::tfmRead);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0).Items(0).Guid,
            QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000A}")));

  const QString single = MakeTemplate(folder + "/single.wft", Fixture("S"));
  // A single template opened as a group gives the same not-a-template message.
  EXPECT_EQ(test::ThrownMessage([&] { TTemplateGroup(single, TTemplateFileMode::tfmRead); }),
            QStringLiteral("The file \"%1\" is not a template file").arg(single));
  const QString badGuid =
      MakeZip(folder + "/badguid.wft", {{"metadata.xml", QByteArray(kGroupXml).replace("0000000A}", "A}")}});
  EXPECT_THROW(TTemplateGroup(badGuid, TTemplateFileMode::tfmRead), Exception);
}

// Finish before WriteMetadata throws; the target stays byte for byte as it was and the partly
// written archive is removed, leaving only t.wft.
TEST(TemplateFileTest, FinishWithoutMetadataRaisesAndKeepsTheOldFile) {
  const QString folder = MakeTempFolder();
  const QString path = MakeTemplate(folder + "/t.wft", Fixture("Old"), "<old/>");
  const QByteArray before = ReadFile(path);
  {
    TTemplateFile file(path, TTemplateFileMode::tfmWrite);
    QBuffer data;
    data.setData("<new/>");
    data.open(QIODevice::ReadOnly);
    file.AddFile("Data.xml", data);
    EXPECT_EQ(test::ThrownMessage([&] { file.Finish(); }),
              "TTemplateFileBase.Destroy: Metadata not written.");
  }
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FolderEntries(folder), QStringList({"t.wft"})) << "the unfinished archive is removed";
}

// Data and metadata are added, but the object is destroyed without Finish: the target is unchanged
// and no archive is left besides the source file and the target.
TEST(TemplateFileTest, FreeingAnUnfinishedWriteKeepsTheOldFile) {
  const QString folder = MakeTempFolder();
  const QString path = MakeTemplate(folder + "/t.wft", Fixture("Old"), "<old/>");
  const QByteArray before = ReadFile(path);
  {
    TTemplateFile file(path, TTemplateFileMode::tfmWrite);
    EXPECT_EQ(ReadFile(path), before) << "opening for writing leaves the target alone";
    file.Metadata().Description = "New";
    file.AddFileFromDisk("Data.xml", WriteFile(folder + "/data.src", "<new/>"));
    file.WriteMetadata();
    // An error between WriteMetadata and Finish: the object goes without Finish.
  }
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FolderEntries(folder), QStringList({"data.src", "t.wft"}));
}

// Writing over an existing template keeps the target's 0640 mode, and no temporary file remains
// beside it.
TEST(TemplateFileTest, FinishReplacesTheTargetKeepingItsPermissions) {
  const QString folder = MakeTempFolder();
  const QString path = MakeTemplate(folder + "/t.wft", Fixture("Old"), "<old/>");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  MakeTemplate(path, Fixture("New"), "<new/>");
  EXPECT_EQ(ZipItem(path, "Data.xml"), "<new/>");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderEntries(folder), QStringList({"t.wft"}));
}

// AddFile and WriteMetadata on a reader give the same message; an empty file name fails at the
// first AddFile and a missing folder fails on add. A missing source fails before anything is
// written, so Finish succeeds and no target appears.
TEST(TemplateFileTest, WriteErrors) {
  const QString folder = MakeTempFolder();
  const QString path = MakeTemplate(folder + "/t.wft", Fixture("T"));
  TTemplateFile read(path, TTemplateFileMode::tfmRead);
  QBuffer data;
  data.open(QIODevice::ReadWrite);
  EXPECT_EQ(test::ThrownMessage([&] { read.AddFile("Data.xml", data); }),
            "TTemplateFileBase.AddFile: TemplateFileMode is not tfmWrite.");
  EXPECT_EQ(test::ThrownMessage([&] { read.WriteMetadata(); }),
            "TTemplateFileBase.AddFile: TemplateFileMode is not tfmWrite.");

  TTemplateFile unnamed("", TTemplateFileMode::tfmWrite);
  EXPECT_EQ(test::ThrownMessage([&] { unnamed.AddFile("Data.xml", data); }),
            "TTemplateFileBase.CheckZipOpen: Filename not set.");

  TTemplateFile noFolder(folder + "/missing/t.wft", TTemplateFileMode::tfmWrite);
  EXPECT_THROW(noFolder.AddFile("Data.xml", data), Exception);

  TTemplateFile noSource(folder + "/n.wft", TTemplateFileMode::tfmWrite);
  EXPECT_THROW(noSource.AddFileFromDisk("Data.xml", folder + "/absent.xml"), Exception);
  EXPECT_NO_THROW(noSource.Finish()) << "nothing was added";
  EXPECT_FALSE(QFileInfo::exists(folder + "/n.wft"));
}

}  // namespace
}  // namespace jov
