/*
 * Checks BuildDocumentTree and StateImageOf. BuildDocumentTree turns a manager's documents into
 * folder and document nodes from their group paths, the tree level count and the visible-group
 * filter. StateImageOf picks a state image for a document under each icon mode. Each tree is
 * compared as text made by Dump, so each case states its whole expected shape in one string.
 */
#include "desktop/documents/ExternalDocumentTree.h"

#include <gtest/gtest.h>

#include <QFile>

#include "shared/documents/ExternalDocument.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// "Name(children)" for a folder, the text for a document, siblings separated by blanks.
QString Dump(const DocumentTreeNodes& nodes) {
  // A node with no document is a folder and is written with its children in parentheses. For
  // example, folder tax holding x1 and x2, followed by a loose document, gives "tax(x1 x2) loose".
  QStringList parts;
  for (const auto& node : nodes) {
    parts << (node->document == nullptr ? node->text + "(" + Dump(node->children) + ")" : node->text);
  }
  return parts.join(u' ');
}

struct Doc {
  const char* name;
  const char* group;
};

struct TreeCase {
  const char* title;
  int levels;
  std::vector<Doc> documents;
  QStringList visibleGroups;
  const char* expected;
};

TEST(ExternalDocumentTreeTest, GroupsBecomeFoldersAsDeepAsTheLevelsSay) {
  // Group paths use backslashes. Folder names match regardless of case and keep the first spelling
  // added, as "tax" and "A/X" show. Per the cases, levels 1 and 2 both give one level of folders
  // and 3 gives two. A count of -1, or one past the path's depth, gives the whole path. The filter
  // "TAX" keeps "tax" but not "Tax\Bank" or ungrouped documents.
  const TreeCase cases[] = {
      {"two levels: one folder for Tax in any case, loose documents after it",
       2,
       {{"loose", ""}, {"x2", "tax\\Bank"}, {"x1", "Tax"}},
       {},
       "tax(x1 x2) loose"},
      {"all levels: same-named folders under different parents stay apart",
       -1,
       {{"d1", "A\\X"}, {"d2", "B\\X"}, {"d3", "a\\x"}},
       {},
       "A(X(d1 d3)) B(X(d2))"},
      {"no levels: every document at the top", 0, {{"b", "G"}, {"a", ""}}, {}, "a b"},
      {"one level: the top group only", 1, {{"d", "A\\B\\C"}}, {}, "A(d)"},
      {"three levels: the first two groups", 3, {{"d", "A\\B\\C"}}, {}, "A(B(d))"},
      {"all levels of a deep path", -1, {{"d", "A\\B\\C"}}, {}, "A(B(C(d)))"},
      {"a huge level count ends with the path", 1000000000, {{"d", "A\\B"}, {"e", "A"}}, {}, "A(B(d) e)"},
      {"folders before documents, then by upper-case text, ties kept in order",
       0,
       {{"b", ""}, {"a", ""}, {"A", ""}},
       {},
       "a A b"},
      {"folders come first whatever their names", -1, {{"a", ""}, {"z", "Z"}}, {}, "Z(z) a"},
      {"the group filter takes whole group paths in any case",
       2,
       {{"x1", "tax"}, {"x2", "Tax\\Bank"}, {"x3", ""}},
       {"TAX"},
       "tax(x1)"},
  };
  // Each case gets a fresh manager, and documents are added as URLs because only their text and
  // group shape the tree.
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.title);
    TExternalDocumentManager manager(false);
    for (const Doc& d : c.documents)
      manager.AddUrl(QString::fromUtf8(d.name), QString::fromUtf8(d.group), "");
    TExternalDocumentViewFrameSettings settings;
    settings.LevelsInTree = c.levels;
    settings.VisibleGroups = c.visibleGroups;
    EXPECT_EQ(Dump(BuildDocumentTree(manager, settings)).toStdString(), c.expected);
  }
}

TEST(ExternalDocumentTreeTest, StateImagesFollowTheModeAndTheLinksFile) {
  const QString folder = test::MakeTempFolder();
  TExternalDocumentManager manager(false);
  const TExternalDocument* intact =
      manager.AddLinked(test::WriteFile(folder + "/a.txt", "a"), "", nullptr, "");
  const QString gone = test::WriteFile(folder + "/b.txt", "b");
  const TExternalDocument* broken = manager.AddLinked(gone, "", nullptr, "");
  // The link is added while its file exists, and removing the file afterwards is what makes it
  // broken.
  QFile::remove(gone);
  const TExternalDocument* embedded =
      manager.AddEmbedded(test::WriteFile(folder + "/c.txt", "c"), "", nullptr, false, "");
  const TExternalDocument* url = manager.AddUrl("https://example.org", "", "");
  ASSERT_TRUE(intact && broken && embedded && url);

  using M = DocumentTypeIcons;
  // Each row gives, for one icon mode, the image for an intact link, a link whose file is gone, an
  // embedded document and a URL. Modes give kNeutral to documents they do not single out, and None
  // gives no state image at all.
  struct Row {
    M mode;
    int intact, broken, embedded, url;
  };
  const Row rows[] = {
      {M::All, kIntactLink, kBrokenLink, kEmbedded, kNeutral},
      {M::AllLinks, kIntactLink, kBrokenLink, kNeutral, kNeutral},
      {M::BrokenLinks, kNeutral, kBrokenLink, kNeutral, kNeutral},
      {M::Embedded, kNeutral, kNeutral, kEmbedded, kNeutral},
      {M::None, kNoStateImage, kNoStateImage, kNoStateImage, kNoStateImage},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ShowDocumentTypeIconsName(row.mode).toStdString());
    EXPECT_EQ(StateImageOf(*intact, row.mode), row.intact);
    EXPECT_EQ(StateImageOf(*broken, row.mode), row.broken);
    EXPECT_EQ(StateImageOf(*embedded, row.mode), row.embedded);
    EXPECT_EQ(StateImageOf(*url, row.mode), row.url);
  }
}

}  // namespace
}  // namespace jov
