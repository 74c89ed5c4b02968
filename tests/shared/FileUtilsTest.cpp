/*
 * Checks the file helpers against table-driven cases: name validity and cleaning, expansion of one
 * %VAR% pair, folder normalization against real folders, case-insensitive mask matching, the
 * mask-driven file search over a temporary tree, and deletion through the shell. For deletion it
 * covers refused paths, link handling, the trash and the confirmation hook. Each row goes through
 * the function under test, and the failure text carries the input so a broken row can be found.
 * The search and delete fixtures build fresh temporary folders in SetUp. NormalizeFolder's cases
 * change the process's current folder first, because its relative and empty inputs resolve against
 * it.
 */
#include "shared/framework/FileUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/support/TestEnv.h"

namespace jov {
namespace {

TEST(IsValidFileName, NamesAndLengths) {
  // With a 250-character folder the last rows probe the combined limit. In the trailing-slash row
  // the folder is 251 characters, and a 9-letter name is still valid, so a separator that is
  // already there is not counted a second time.
  const QString folder250 = u'/' + QString(249, u'f');  // 250 characters
  struct Case {
    QString name;
    QString folder;
    bool valid;
  } cases[] = {
      {"", "", false},
      {"report.txt", "", true},
      {QString(255, u'a'), "", true},
      {QString(256, u'a'), "", false},
      {"a:b", "", false},
      {".", "", false},
      {"..", "", false},
      {"...", "", true},
      {QString("a") + QChar(u'\0') + "b", "", false},
      {"räkning ÅÄÖ.pdf", "", true},
      // Linux keeps a name in at most 255 bytes: 127 two-byte letters fit, 128 do not.
      {QString(127, QChar(0xE4)), "", true},
      {QString(128, QChar(0xE4)), "", false},
      // Folder, separator and name together: 250 + 1 + 9 = 260 is allowed, 261 is not.
      {QString(9, u'n'), folder250, true},
      {QString(10, u'n'), folder250, false},
      {QString(9, u'n'), folder250 + u'/', true},
  };
  // Only the first 40 characters of the name and 20 of the folder go into the failure text, so the
  // 255- and 256-character rows stay readable.
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidFileName(c.name, c.folder), c.valid)
        << c.name.left(40).toStdString() << " in " << c.folder.left(20).toStdString();
  }
}

TEST(IsValidFileName, EachForbiddenCharacter) {
  // The count is pinned so that adding or removing a forbidden character forces this test to be
  // revisited. Each character sits between two ordinary letters, so only it can make the name
  // invalid.
  ASSERT_EQ(kInvalidFileNameChars.size(), 9);
  for (const QChar c : kInvalidFileNameChars) {
    EXPECT_FALSE(IsValidFileName(QString("a") + c + "b")) << QString(c).toStdString();
  }
}

TEST(RemoveInvalidFileNameChars, TrimsAndDrops) {
  // Outer spaces are trimmed along with the forbidden characters. Input made only of forbidden
  // characters becomes empty, letters outside ASCII pass through, and an embedded NUL is dropped
  // like the rest.
  const std::pair<QString, QString> cases[] = {
      {"  a<b>?c.txt  ", "abc.txt"},
      {"\\/:*?\"<>|", ""},
      {"Årsbokslut 2023", "Årsbokslut 2023"},
      {QString("x") + QChar(u'\0') + "y", "xy"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RemoveInvalidFileNameChars(in), out) << in.toStdString();
}

TEST(ExpandEnvironmentVariable, FirstPairOnly) {
  // The set variable gives a known replacement, and the unset one must expand to nothing rather
  // than stay in the text.
  qputenv("JOV_T_VALUE", "val");
  qunsetenv("JOV_T_UNSET");
  // Its 300 characters put the variable past any position a byte-sized index could hold.
  const QString longPrefix(300, u'p');
  struct Case {
    QString in;
    QString out;
    bool expanded;
  } cases[] = {
      {"a%JOV_T_VALUE%b", "avalb", true},
      {"50%", "50%", false},
      {"no percent", "no percent", false},
      {"%JOV_T_UNSET%/x", "/x", true},
      {"%JOV_T_VALUE%%JOV_T_VALUE%", "val%JOV_T_VALUE%", true},
      // Positions beyond 255 characters are found where they are.
      {longPrefix + "%JOV_T_VALUE%/z", longPrefix + "val/z", true},
  };
  // ExpandEnvironmentVariable edits path in place and returns whether a pair was replaced. A lone
  // % as in "50%" leaves the text alone and returns false. With two variables side by side only
  // the first is replaced, so the second stays literal.
  for (const Case& c : cases) {
    QString path = c.in;
    EXPECT_EQ(ExpandEnvironmentVariable(path), c.expanded) << c.in.left(40).toStdString();
    EXPECT_EQ(path, c.out);
  }
}

TEST(NormalizeFolder, ExistingFoldersKeepTheirCase) {
  // Blank input gives the current folder, and surrounding spaces are trimmed. Every successful row
  // ends in exactly one separator, and a path whose case differs from the folder on disk fails.
  const QString root = test::MakeTempFolder("norm");
  QDir(root).mkpath("MixedCase/Sub");
  // NormalizeFolder resolves empty and relative input against the process's current folder, so
  // that folder must be the temporary root before the cases run.
  ASSERT_TRUE(QDir::setCurrent(root));
  // QFile::encodeName converts the path to the local 8-bit encoding that environment values are
  // stored in.
  qputenv("JOV_T_FOLDER", QFile::encodeName(root + "/MixedCase"));
  struct Case {
    QString in;
    QString out;
    bool ok;
  } cases[] = {
      {"", root + "/", true},
      {"   ", root + "/", true},
      {root + "/MixedCase", root + "/MixedCase/", true},
      {"  " + root + "/MixedCase/  ", root + "/MixedCase/", true},
      {"MixedCase/Sub", root + "/MixedCase/Sub/", true},
      {"/", "/", true},
      // The expanded folder comes back, not the text with the variable in it.
      {"%JOV_T_FOLDER%/Sub", root + "/MixedCase/Sub/", true},
      {root + "/mixedcase", "", false},
      {root + "/missing", "", false},
  };
  // On failure the path is cleared rather than left as given, which the empty expected outputs
  // check.
  for (const Case& c : cases) {
    QString path = c.in;
    EXPECT_EQ(NormalizeFolder(path), c.ok) << c.in.toStdString();
    EXPECT_EQ(path, c.out) << c.in.toStdString();
  }
}

// Masks use only * and ?. Square brackets match literally, "*.*" also matches a name without a
// dot, and the whole name must match, so a trailing ".bak" defeats "*.wfd". Case is ignored for
// non-ASCII letters too, as in ÅR against år*.
TEST(MatchesFileMask, WildcardsWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"a.TXT", "*.txt", true},
      {"README", "*.*", true},
      {"README", "*.txt", false},
      {"ab", "a?", true},
      {"a", "a?", false},
      {"abc.txt", "a*c.t?t", true},
      {"a[1].txt", "a[1].txt", true},
      {"a1.txt", "a[1].txt", false},
      {"ÅR.wfd", "år*", true},
      {"x.wfd.bak", "*.wfd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

class FindFilesTest : public ::testing::Test {
 protected:
  // The tree mixes upper- and lower-case extensions and includes hidden files, a hidden folder, a
  // subfolder two levels deep, and a name containing spaces.
  void SetUp() override {
    root_ = test::MakeTempFolder("find") + "/";
    for (const char* name : {"x.wfd", "y.wfd", "Z.WFD", "x.bak", "README", ".hidden.wfd", "sub/w.wfd",
                             "sub/x.wfd", "sub/deeper/v.wfd", ".hsub/h.wfd", "my file 1.txt"}) {
      test::WriteFile(root_ + name, "x");
    }
    // A folder named like a match checks that only files are returned.
    QDir(root_).mkdir("folder.wfd");
    // A link back up the tree must not make the search endless.
    ASSERT_EQ(::symlink("..", QFile::encodeName(root_ + "sub/loop").constData()), 0);
  }
  QString root_;
};

// Expected lists are sorted without regard to case, hold names only, and never contain
// dot-prefixed names, folder.wfd or anything reached through the loop link.
TEST_F(FindFilesTest, MasksExclusionsAndRecursion) {
  struct Case {
    const char* include;
    const char* exclude;
    bool recursive;
    QStringList expected;
  } cases[] = {
      {"*.wfd;*.bak", "*.bak", false, {"x.wfd", "y.wfd", "Z.WFD"}},
      {"*.wfd;*.bak", "*.BAK", false, {"x.wfd", "y.wfd", "Z.WFD"}},
      {"*.WFD", "", false, {"x.wfd", "y.wfd", "Z.WFD"}},
      {"*.*", "", false, {"my file 1.txt", "README", "x.bak", "x.wfd", "y.wfd", "Z.WFD"}},
      {"*.wfd", "x*", false, {"y.wfd", "Z.WFD"}},
      {" ; *.bak ;", "", false, {"x.bak"}},
      {"\"my file*.txt\"", "", false, {"my file 1.txt"}},
      {"my file*.txt", "", false, {}},
      {"*.wfd", "", true, {"v.wfd", "w.wfd", "x.wfd", "y.wfd", "Z.WFD"}},
      {"*.none", "", true, {}},
  };
  // Include and exclude lists are split at ";" and blank items are ignored. Exclusion ignores
  // case. A mask containing a space matches only when quoted. In the recursive row, sub/x.wfd and
  // x.wfd give the name x.wfd once, because names without paths collapse.
  for (const Case& c : cases) {
    QStringList list;
    FindFiles(root_, c.include, c.exclude, list, false, c.recursive);
    EXPECT_EQ(list, c.expected) << c.include << " / " << c.exclude;
  }
}

// With full paths the list is sorted on the whole path, so entries under sub/ come before the
// root's own files.
TEST_F(FindFilesTest, FullPathsAndFolderWithoutSeparator) {
  QStringList list;
  FindFiles(root_, "*.wfd", "", list, true, true);
  EXPECT_EQ(list, QStringList({root_ + "sub/deeper/v.wfd", root_ + "sub/w.wfd", root_ + "sub/x.wfd",
                               root_ + "x.wfd", root_ + "y.wfd", root_ + "Z.WFD"}));

  QStringList same;
  QString folder = root_;
  // Dropping the trailing separator must give the same paths, so FindFiles adds one when it is
  // missing.
  folder.chop(1);
  FindFiles(folder, "*.wfd", "", same, true, false);
  EXPECT_EQ(same, QStringList({root_ + "x.wfd", root_ + "y.wfd", root_ + "Z.WFD"}));
}

TEST_F(FindFilesTest, EntriesAlreadyInTheListAreSortedWithTheFound) {
  // Entries already in the list stay and are sorted together with the found names. "y.wfd" is
  // already present and is not added again.
  QStringList list{"[replace]", "y.wfd"};
  FindFiles(root_, "*.wfd", "", list, false, false);
  EXPECT_EQ(list, QStringList({"[replace]", "x.wfd", "y.wfd", "Z.WFD"}));
}

// A folder that does not exist leaves the list empty instead of raising.
TEST_F(FindFilesTest, MissingFolderFindsNothing) {
  QStringList list;
  FindFiles(root_ + "missing/", "*.*", "", list, true, true);
  EXPECT_TRUE(list.isEmpty());
}

class DeleteByShellTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder, so deletions cannot reach files from another test.
  void SetUp() override { root_ = test::MakeTempFolder("del"); }
  QString root_;
};

// Each of these is refused: empty, blank, "/", home with and without a separator, and a path that
// leads back to home through "..". Each call returns false while notAborted stays true, so a
// refusal is not reported as the user cancelling.
TEST_F(DeleteByShellTest, RefusesRootAndHome) {
  const QString home = QDir::homePath();
  // The file in home proves afterwards that none of the refused calls removed anything there.
  test::WriteFile(home + "/keep.txt", "x");
  for (const QString& path : {QString(), QString("  "), QString("/"), home, home + "/", home + "/../home"}) {
    bool notAborted = false;
    EXPECT_FALSE(TFileUtils::DeleteByShell(false, path, notAborted, false)) << path.toStdString();
    EXPECT_TRUE(notAborted);
  }
  EXPECT_TRUE(QFileInfo::exists(home + "/keep.txt"));
}

// A trailing separator still deletes the folder and its contents.
TEST_F(DeleteByShellTest, FolderPathEndingInSeparator) {
  test::WriteFile(root_ + "/f/a/b.txt", "x");
  EXPECT_TRUE(ShellDelete(false, root_ + "/f/"));
  EXPECT_FALSE(QFileInfo::exists(root_ + "/f"));
  // Deleting a path that is already gone returns false.
  EXPECT_FALSE(ShellDelete(false, root_ + "/f"));
}

TEST_F(DeleteByShellTest, SymbolicLinksAreRemovedNotFollowed) {
  // Both permanent and trash deletion run through the same link checks.
  for (const bool toTrash : {false, true}) {
    const QString base = root_ + (toTrash ? "/trash" : "/perm");
    test::WriteFile(base + "/outside/precious.txt", "x");
    test::WriteFile(base + "/tree/file.txt", "x");
    const QByteArray outside = QFile::encodeName(base + "/outside");
    ASSERT_EQ(::symlink(outside.constData(), QFile::encodeName(base + "/tree/link").constData()), 0);
    ASSERT_EQ(::symlink(outside.constData(), QFile::encodeName(base + "/toplink").constData()), 0);

    // A link path ending in a separator removes the link itself, not the folder it points to.
    EXPECT_TRUE(ShellDelete(toTrash, base + "/toplink/"));
    EXPECT_FALSE(QFileInfo(base + "/toplink").isSymLink());
    // Deleting a tree that contains a link removes the link without entering it, so the precious
    // file outside survives.
    EXPECT_TRUE(ShellDelete(toTrash, base + "/tree"));
    EXPECT_FALSE(QFileInfo::exists(base + "/tree"));
    EXPECT_TRUE(QFileInfo::exists(base + "/outside/precious.txt")) << toTrash;
  }
}

TEST_F(DeleteByShellTest, ToTheTrash) {
  test::WriteFile(root_ + "/old.txt", "x");
  EXPECT_TRUE(ShellDelete(true, root_ + "/old.txt"));
  EXPECT_FALSE(QFileInfo::exists(root_ + "/old.txt"));
  // The file is expected under XDG_DATA_HOME's Trash/files folder, the freedesktop trash layout.
  EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/old.txt"));
}

TEST_F(DeleteByShellTest, ConfirmationDeclinedAndGiven) {
  const QString file = test::WriteFile(root_ + "/doc.txt", "x");
  QStringList asked;
  bool answer = false;
  // The scoped hook answers the confirmation in place of a dialog and records each path it is
  // asked about.
  TFileUtils::ScopedDeleteConfirmation confirm([&](const QString& path, DeleteQuestion) {
    asked << path;
    return answer;
  });
  bool notAborted = true;
  // Declining returns false and sets notAborted to false, so callers can tell a cancel from a
  // failure.
  EXPECT_FALSE(ShellDeleteWithConfirmation(false, file, notAborted));
  EXPECT_FALSE(notAborted);
  EXPECT_TRUE(QFileInfo::exists(file));

  answer = true;
  EXPECT_TRUE(ShellDeleteWithConfirmation(false, file, notAborted));
  EXPECT_TRUE(notAborted);
  EXPECT_FALSE(QFileInfo::exists(file));
  // The question is asked once per call, with the full file path.
  EXPECT_EQ(asked, QStringList({file, file}));
}

}  // namespace
}  // namespace jov
