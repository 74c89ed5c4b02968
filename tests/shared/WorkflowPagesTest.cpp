/*
 * Checks that recognising workflow page files depends on the WorkflowDataFiles path stored in the
 * registry under the company's common settings. SetDataFiles writes that path before each group of
 * checks, and IsWorkflowPageFile and IsPageFileOf are then tested against it.
 */
#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/WorkflowPages.h"

namespace jov {
namespace {

const QString kGuid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

// The key is opened with creation allowed, so a fresh registry works. A failed ASSERT here only
// leaves this helper.
void SetDataFiles(const QString& folder) {
  TJovCommonSettings::Init("Tessdal Lexfors");
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
  user.WriteString("WorkflowDataFiles", folder);
}

// A page must lie directly in the data folder once ".." is resolved, and its name must end in
// exactly "res.html", with the case kept. Paths must be absolute. "PrintOut" pages count as pages
// but belong to no GUID.
TEST(WorkflowPagesTest, OnlyPageFilesDirectlyInTheDataFilesFolderArePages) {
  SetDataFiles("/data/files");
  const struct {
    QString path;
    bool page, ofGuid;
  } cases[] = {
      {"/data/files/" + kGuid + "res.html", true, true},
      {"/data/files/" + kGuid + "printres.html", true, true},
      {"/data/files/PrintOutprintres.html", true, false},
      {"/data/files/sub/../" + kGuid + "res.html", true, true},
      {"/data/files/sub/" + kGuid + "res.html", false, false},
      {"/data/files-other/" + kGuid + "res.html", false, false},
      {"/data/" + kGuid + "res.html", false, false},
      {"/data/files/other.html", false, false},
      {"/data/files/res.html", false, false},
      {"/data/files/" + kGuid + "res.htm", false, false},
      {"/data/files/" + kGuid + "RES.HTML", false, false},
      {"/data/files/a b res.html", false, false},
      {"data/files/" + kGuid + "res.html", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(IsWorkflowPageFile(c.path), c.page);
    EXPECT_EQ(IsPageFileOf(c.path, kGuid), c.ofGuid);
  }
  // A matching file name still fails for another GUID.
  EXPECT_FALSE(IsPageFileOf("/data/files/" + kGuid + "res.html", "{00000000-0000-0000-0000-000000000000}"));
}

TEST(WorkflowPagesTest, NothingIsAPageWithoutADataFilesFolder) {
  // An empty or a relative data folder makes nothing a page, even a path spelled under it.
  SetDataFiles("");
  EXPECT_EQ(WorkflowDataFilesFolder(), "");
  EXPECT_FALSE(IsWorkflowPageFile("/" + kGuid + "res.html"));
  SetDataFiles("relative/files");
  EXPECT_FALSE(IsWorkflowPageFile("relative/files/" + kGuid + "res.html"));
}

}  // namespace
}  // namespace jov
