/*
 * Runs the maketemplate command-line tool as a child process and checks the template archive it
 * writes, its use of a given work folder, and its exit codes on bad input. The archive is
 * inspected as a zip and also through TTemplateFile, so the metadata the tool writes is read back
 * by the program's own reader.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "shared/framework/TempFiles.h"
#include "shared/templates/TemplateFile.h"
#include "tests/support/TemplateFixtures.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

int RunTool(const QStringList& args) {
  QProcess process;
  // The tool is built beside the test programs.
  process.start(QCoreApplication::applicationDirPath() + "/maketemplate", args);
  // A run that times out after 30 seconds or does not exit normally is reported and returns -1,
  // which no expected exit code matches.
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << process.errorString().toStdString() << process.readAllStandardError().toStdString();
    return -1;
  }
  return process.exitCode();
}

TEST(MakeTemplateToolTest, PacksTheDefinitionAsATemplate) {
  const QString folder = test::MakeTempFolder();
  const QString source = test::WriteFile(folder + "/Data.xml", "<workflow id=\"demo\"/>");
  ASSERT_EQ(RunTool({"--description", "Demo workflow", "--law", "Type=Annual", source, folder + "/Demo.wft"}),
            0);
  EXPECT_EQ(test::ZipItems(folder + "/Demo.wft"), QStringList({"Data.xml", "metadata.xml"}));
  EXPECT_EQ(test::ZipItem(folder + "/Demo.wft", "Data.xml"), "<workflow id=\"demo\"/>");
  TTemplateFile file(folder + "/Demo.wft", TTemplateFileMode::tfmRead);
  // The name comes from the output file's base name, and the state is System when --state is not
  // given.
  EXPECT_EQ(file.Metadata().Name, "Demo");
  EXPECT_EQ(file.Metadata().Description, "Demo workflow");
  EXPECT_EQ(file.Metadata().State, TTemplateState::System);
  EXPECT_EQ(file.Metadata().TemplateType, "WorkflowTemplate");
  EXPECT_EQ(file.Metadata().LawOfTemplate, "Type=Annual");
}

TEST(MakeTemplateToolTest, WorkFilesGoToTheGivenFolder) {
  const QString folder = test::MakeTempFolder();
  const QString source = test::WriteFile(folder + "/Data.xml", "<workflow/>");
  // JOV_TEST_HOME must be set so that the default temp path lies inside the test home and can be
  // removed.
  ASSERT_FALSE(qEnvironmentVariable("JOV_TEST_HOME").isEmpty());
  const QString homeTemp = GetDefaultTempPath(/*addSeparator=*/false);
  QDir(homeTemp).removeRecursively();  // an earlier run of the tool in this process made it
  ASSERT_EQ(RunTool({"--temp-folder", folder + "/work", source, folder + "/Demo.wft"}), 0);
  EXPECT_TRUE(QFileInfo(folder + "/work").isDir());
  EXPECT_FALSE(QFileInfo::exists(GetDefaultTempPath(/*addSeparator=*/false)))
      << "the home's temp folder was used";
  EXPECT_EQ(test::ZipItem(folder + "/Demo.wft", "Data.xml"), "<workflow/>");
}

TEST(MakeTemplateToolTest, FailuresLeaveNoTemplate) {
  const QString folder = test::MakeTempFolder();
  // A missing source exits with 1 and an unknown --state value with 2; neither run leaves an
  // output file.
  EXPECT_EQ(RunTool({folder + "/missing.xml", folder + "/Demo.wft"}), 1);
  EXPECT_EQ(RunTool({"--state", "other", folder + "/missing.xml", folder + "/Demo.wft"}), 2);
  EXPECT_FALSE(QFileInfo::exists(folder + "/Demo.wft"));
}

}  // namespace
}  // namespace jov
