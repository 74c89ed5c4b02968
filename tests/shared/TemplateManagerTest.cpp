/*
 * Tests template search. SearchFolders turns a semicolon-separated list into sorted, de-duplicated
 * folders ending in a separator, and CandidateFiles lists matching files in that folder order.
 * FindTemplates reads each candidate's metadata, keeps those of the wanted type, minimum app
 * version and law filter, and sorts the whole list. FindTemplate and ReadMetadata return one
 * metadata object through an out pointer and report success as a bool. Files that cannot be read,
 * or whose metadata expands past the read limits, are skipped instead of failing the search.
 */
#include "shared/templates/TemplateManager.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include "shared/storage/JOVZipFile.h"
#include "shared/templates/CommaList.h"
#include "tests/support/ReadLimitsSetting.h"
#include "tests/support/TemplateFixtures.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using test::Fixture;
using test::MakeTempFolder;
using test::MakeTemplate;
using test::MakeZip;
using test::WriteFile;

// Descriptions in list order, the form most assertions compare.
QStringList Descriptions(const TTemplateMetadataList& list) {
  QStringList result;
  for (const auto& m : list) result.append(m->Description);
  return result;
}

// Parses filter or law text with SplitCommaText, so unquoted spaces as well as commas separate the
// name=value pairs that MatchesFilter compares.
TNameValueList Pairs(const QString& commaText) {
  TNameValueList list;
  list.SetLines(SplitCommaText(commaText));
  return list;
}

// Searches for single templates matching *.wft, with no filter and no minimum version unless
// given; the type defaults to WorkflowTemplate.
TTemplateMetadataList Find(const QString& folders, const QString& filter = QString(),
                           const QString& minAppVersion = QString(),
                           const QString& type = QStringLiteral("WorkflowTemplate")) {
  TTemplateMetadataList list;
  TTemplateManager::FindTemplates(folders, "*.wft", type, filter, TTemplateKind::Single, list, minAppVersion);
  return list;
}

// The result is sorted a, A, B whatever the given order, and names differing only in case stay two
// folders. A trailing separator, a ../ path to the same folder and a trailing semicolon add
// nothing, and an empty list gives an empty result.
TEST(TemplateManagerTest, FolderOrderAndDuplicates) {
  const QString root = MakeTempFolder();
  for (const char* name : {"B", "a", "A"}) QDir(root).mkdir(name);
  EXPECT_EQ(TTemplateManager::SearchFolders(root + "/B;" + root + "/a;" + root + "/A"),
            QStringList({root + "/a/", root + "/A/", root + "/B/"}))
      << "folders differing in case are two folders";
  EXPECT_EQ(TTemplateManager::SearchFolders(root + "/a;" + root + "/a/;" + root + "/B/../a;"),
            QStringList({root + "/a/"}));
  EXPECT_EQ(TTemplateManager::SearchFolders(""), QStringList());

  MakeTemplate(root + "/B/b.wft", Fixture("in B"));
  MakeTemplate(root + "/a/a.wft", Fixture("in a"));
  MakeTemplate(root + "/A/A.wft", Fixture("in A"));
  // Candidate files follow the sorted folder order, not the order in the list given.
  EXPECT_EQ(TTemplateManager::CandidateFiles(root + "/B;" + root + "/a;" + root + "/A", "*.wft"),
            QStringList({root + "/a/a.wft", root + "/A/A.wft", root + "/B/b.wft"}));
}

TEST(TemplateManagerTest, FolderWithoutTrailingSeparatorFindsTemplates) {
  const QString folder = MakeTempFolder();
  MakeTemplate(folder + "/one.wft", Fixture("One"));
  const TTemplateMetadataList list = Find(folder);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->FileName, folder + "/one.wft");
}

// Skipped: another type, the right type spelled in another case, a file outside the mask, a file
// that is not a zip, and a newer file-version; the missing second folder is ignored.
TEST(TemplateManagerTest, SkipsForeignTypesUnreadableFilesAndOtherMasks) {
  const QString folder = MakeTempFolder();
  MakeTemplate(folder + "/good.wft", Fixture("Good"));
  MakeTemplate(folder + "/other.wft", Fixture("Other type").Type("ReportTemplate"));
  MakeTemplate(folder + "/case.wft", Fixture("Type in other case").Type("workflowtemplate"));
  MakeTemplate(folder + "/good.bak", Fixture("Not the mask"));
  WriteFile(folder + "/broken.wft", "not a zip");
  MakeZip(folder + "/newer.wft", {{"metadata.xml", "<metadata><file-version>2</file-version></metadata>"}});
  EXPECT_EQ(Descriptions(Find(folder + "/;" + folder + "/missing/")), QStringList({"Good"}));
  EXPECT_EQ(Descriptions(Find(folder, "", "", "ReportTemplate")), QStringList({"Other type"}));
}

// With default limits all three templates are found, the padded copy under its copied description
// Good. With a 64 KiB limit the padded metadata is skipped, while bigdata's small metadata keeps
// it listed. Extracting its 2 MiB Data.xml then throws EZipItemTooLarge naming the archive, and
// the partial output stays within twice the limit.
TEST(TemplateManagerTest, ATemplateThatExpandsPastTheLimitsIsSkippedAndItsDataRefused) {
  const QString folder = MakeTempFolder();
  MakeTemplate(folder + "/good.wft", Fixture("Good"));
  QByteArray metadata;
  {
    TTemplateFile good(folder + "/good.wft", TTemplateFileMode::tfmRead);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The padded copy reuses good's real metadata, so size is the only difference between the two.
    good.ReadEntry("metadata.xml", buffer);
    metadata = buffer.data();
  }
  // Valid metadata that expands far beyond its few bytes on disk.
  MakeZip(folder + "/padded.wft", {{"Data.xml", "<workflow/>"},
                                   {"metadata.xml", metadata + "<!--" + QByteArray(200000, ' ') + "-->"}});
  MakeTemplate(folder + "/bigdata.wft", Fixture("Big data"),
               "<workflow>" + QByteArray(2 << 20, ' ') + "</workflow>");
  EXPECT_EQ(Descriptions(Find(folder)), QStringList({"Big data", "Good", "Good"}));

  // "Data.xml" is read whole by the engine: the XML limit holds for it, not the one for files.
  const test::ScopedReadLimits limits(64 * 1024, 0, 0);
  EXPECT_EQ(Descriptions(Find(folder)), QStringList({"Big data", "Good"}));
  TTemplateFile big(folder + "/bigdata.wft", TTemplateFileMode::tfmRead);
  const QString data = folder + "/Data.xml";
  try {
    big.ExtractToFile("Data.xml", data);
    ADD_FAILURE() << "extracted past the limit";
  } catch (const EZipItemTooLarge& e) {
    EXPECT_TRUE(e.Message().contains(folder + "/bigdata.wft")) << e.Message().toStdString();
  }
  EXPECT_LE(QFileInfo(data).size(), 2 * 64 * 1024) << "the write stopped at the limit";
}

// With minimum 1.9 the comparison is numeric: 1.10 and 1.9.0 pass and 1.8 is dropped, while the
// system template passes despite 0.1. Without a minimum all four are found.
TEST(TemplateManagerTest, MinimumVersionOrdersNumericallyAndSparesSystemTemplates) {
  const QString folder = MakeTempFolder();
  MakeTemplate(folder + "/u110.wft", Fixture("user 1.10").AppVersion("1.10"));
  MakeTemplate(folder + "/u18.wft", Fixture("user 1.8").AppVersion("1.8"));
  MakeTemplate(folder + "/u19.wft", Fixture("user 1.9.0").AppVersion("1.9.0"));
  MakeTemplate(folder + "/s01.wft", Fixture("system 0.1").AppVersion("0.1").State(TTemplateState::System));
  EXPECT_EQ(Descriptions(Find(folder, "", "1.9")), QStringList({"system 0.1", "user 1.10", "user 1.9.0"}));
  EXPECT_EQ(Find(folder).size(), 4u);
}

// Filter names match regardless of case, values with case. A law value of * or empty accepts any
// filter value, and a filter of * or empty accepts a law without that name. Quoted law values
// split on | and trim. A quoted filter value matches nothing, and every filter name must be met.
TEST(TemplateManagerTest, FilterValues) {
  struct Case {
    const char* filter;
    const char* law;
    bool matches;
  } cases[] = {
      {"", "", true},
      {"Type=Annual|Tax", "Type=Tax", true},
      {"Type=Annual|Tax", "Type=*", true},
      {"Type=Annual|Tax", "Type=", true},
      {"Type=Annual|Tax", "Country=SE", false},
      {"Type=Annual|Tax", "Type=Other", false},
      {"type=Tax", "TYPE=Tax", true},
      {"Type=tax", "Type=Tax", false},
      {"Type=*", "", true},
      {"Type=", "", true},
      {"Type=Annual", "\"Type=Annual | Tax\"", true},
      {"Type=Tax", "\"Type=Annual | Tax\"", true},
      {"\"Type=A | B\"", "Type=A|B", false},
      {"\"Type=A | B\"", "\"Type=A | B\"", false},
      {"Type=Annual", "Type=Annual Report", true},
      {"Type=Annual Report", "Type=Report", false},
      {"Type=Tax Country=NO", "Type=Tax,Country=SE|NO", true},
      {"Type=Tax Country=DK", "Type=Tax,Country=SE|NO", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TTemplateManager::MatchesFilter(Pairs(c.filter), Pairs(c.law)), c.matches)
        << "filter " << c.filter << " law " << c.law;
}

// Only the laws Type=Tax and Type=* pass the filter, and the result comes back sorted by
// description.
TEST(TemplateManagerTest, FilteredSearch) {
  const QString folder = MakeTempFolder();
  MakeTemplate(folder + "/1.wft", Fixture("tax").Law("Type=Tax"));
  MakeTemplate(folder + "/2.wft", Fixture("any").Law("Type=*"));
  MakeTemplate(folder + "/3.wft", Fixture("none").Law("Country=SE"));
  MakeTemplate(folder + "/4.wft", Fixture("other").Law("Type=Other"));
  EXPECT_EQ(Descriptions(Find(folder, "Type=Annual|Tax")), QStringList({"any", "tax"}));
}

TEST(TemplateManagerTest, SortsSystemFirstThenByDescriptionIgnoringCase) {
  const QString first = MakeTempFolder();
  const QString second = MakeTempFolder();
  MakeTemplate(first + "/1.wft", Fixture("beta"));
  MakeTemplate(second + "/2.wft", Fixture("Alpha"));
  MakeTemplate(second + "/3.wft", Fixture("zeta").State(TTemplateState::System));
  TTemplateMetadataList list;
  // An entry already in the list is kept and sorted together with the found ones, which is why
  // Gamma ends up last.
  auto earlier = std::make_unique<TTemplateMetadata>(TTemplateKind::Single, "");
  earlier->Description = "Gamma";
  earlier->State = TTemplateState::User;
  list.push_back(std::move(earlier));
  TTemplateManager::FindTemplates(second + ";" + first, "*.wft", "WorkflowTemplate", "",
                                  TTemplateKind::Single, list);
  EXPECT_EQ(Descriptions(list), QStringList({"zeta", "Alpha", "beta", "Gamma"}));
}

TEST(TemplateManagerTest, FindTemplateTakesTheFirstExactMatch) {
  const QString root = MakeTempFolder();
  QDir(root).mkdir("a");
  QDir(root).mkdir("b");
  MakeTemplate(root + "/a/x.wft", Fixture("First").Name("Wanted"));
  MakeTemplate(root + "/b/y.wft", Fixture("Second").Name("Wanted"));
  MakeTemplate(root + "/b/z.wft", Fixture("Other").Name("Other"));
  const QString folders = root + "/b;" + root + "/a";

  std::unique_ptr<TTemplateMetadata> found;
  ASSERT_TRUE(TTemplateManager::FindTemplate(folders, "*.wft", "WorkflowTemplate", "Wanted",
                                             TTemplateKind::Single, found));
  EXPECT_EQ(found->Description, "First");
  EXPECT_EQ(found->FileName, root + "/a/x.wft");

  EXPECT_FALSE(TTemplateManager::FindTemplate(folders, "*.wft", "WorkflowTemplate", "wanted",
                                              TTemplateKind::Single, found));
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(TTemplateManager::FindTemplate(folders, "*.wft", "ReportTemplate", "Wanted",
                                              TTemplateKind::Single, found));
}

// ReadMetadata succeeds only when the kind fits the file. A group read of a single template, an
// unknown kind value and an empty path all return false, and after the group failure the pointer
// is null.
TEST(TemplateManagerTest, ReadMetadataByKind) {
  const QString folder = MakeTempFolder();
  const QString single = MakeTemplate(folder + "/s.wft", Fixture("S"));
  std::unique_ptr<TTemplateMetadata> metadata;
  EXPECT_TRUE(TTemplateManager::ReadMetadata(single, TTemplateKind::Single, metadata));
  EXPECT_EQ(metadata->FileName, single);
  EXPECT_FALSE(TTemplateManager::ReadMetadata(single, TTemplateKind::Group, metadata));
  EXPECT_EQ(metadata, nullptr);
  EXPECT_FALSE(TTemplateManager::ReadMetadata(single, static_cast<TTemplateKind>(7), metadata));
  EXPECT_FALSE(TTemplateManager::ReadMetadata("", TTemplateKind::Single, metadata));
}

}  // namespace
}  // namespace jov
