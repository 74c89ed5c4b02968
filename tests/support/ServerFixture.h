#pragma once

#include <gtest/gtest.h>

#include <QFile>

#include "desktop/workflow/WorkflowManager.h"
#include "platform/registry/Registry.h"
#include "shared/framework/JOVSettings.h"
#include "tests/support/ServerActivation.h"
#include "tests/support/TestEnv.h"

namespace jov::test {

// Points the common setting of the data-files folder at folder.
inline void SetDataFilesFolder(const QString& folder) {
  TJovCommonSettings::Init(QStringLiteral("Tessdal Lexfors"));
  TRegistry user;
  user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Common settings\\Paths"), true);
  user.WriteString(QStringLiteral("WorkflowDataFiles"), folder);
}

// A user as scripts/setup-user leaves one, with the server registered for the test's bus: the
// page style sheets, the demo template and the given user-files folder in the common settings.
// The folders' names start with prefix.
inline void SetUpDemoUser(const QString& prefix, const QString& userFiles) {
  ASSERT_TRUE(RegisterServerForActivation(JOV_REGSVR, JOV_BRUMKOR_LIBRARY, JOV_QUILLON));
  const QString dataFiles = MakeTempFolder(prefix + QStringLiteral("-datafiles"));
  for (const char* sheet : {"processsupport.xsl", "print-processsupport.xsl"})
    QFile::copy(qEnvironmentVariable("JOV_SOURCE_DIR") + "/data/bin/" + sheet, dataFiles + "/" + sheet);
  const QString templates = MakeTempFolder(prefix + QStringLiteral("-templates"));
  QFile::copy(qEnvironmentVariable("JOV_BIN_DIR") + "/templates/BokslutAktiebolagK2.wft",
              templates + "/BokslutAktiebolagK2.wft");
  SetDataFilesFolder(dataFiles);
  TRegistry user;
  user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Common settings\\Paths"), true);
  user.WriteString(QStringLiteral("WorkflowTemplateFiles"), templates);
  user.WriteString(QStringLiteral("WorkflowUserFiles"), userFiles);
}

const QString kPeriod = QStringLiteral("2025-01-01-2025-12-31");
const QString kCustomer = QStringLiteral("Åkesson & Öberg Bygg AB");

// The dialogs the workflow manager would show, answered without a display: attaching a file picks
// `attach` and confirms it with the description "Avtal".
class AnsweringDialogs : public IWorkflowDialogs {
 public:
  bool EditCompanyInfo(TWorkflowCompanyInfoRec&) override { return false; }
  bool ShowFileConnectionMissing() override { return true; }
  QString OpenFileName() override {
    if (whileAsked) whileAsked();
    return attach;
  }
  bool AttachExternalFile(const QString&, QString& description, bool& asLink) override {
    description = QStringLiteral("Avtal");
    asLink = true;
    return true;
  }
  bool MainWindowDisabled() override { return false; }
  QString attach;
  // Runs while the user would pick the file.
  std::function<void()> whileAsked;
};

// The real server on the suite's private bus with the stand-in engine and the demo template,
// reached through the program's own workflow manager, and one project of a Swedish customer. A
// suite shares them: the server starts with the suite's first request and ends with its last
// release.
class ServerFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool registered = false;
    if (!registered) {
      ASSERT_TRUE(RegisterServerForActivation(JOV_REGSVR, JOV_BRUMKOR_LIBRARY, JOV_QUILLON));
      registered = true;
    }
    dataFiles = MakeTempFolder("datafiles");
    const QString templates = MakeTempFolder("templates");
    const QString source = qEnvironmentVariable("JOV_SOURCE_DIR") + "/data/bin/";
    for (const char* sheet : {"processsupport.xsl", "print-processsupport.xsl"})
      QFile::copy(source + sheet, dataFiles + "/" + sheet);
    templateFile = templates + "/BokslutAktiebolagK2.wft";
    QFile::copy(qEnvironmentVariable("JOV_BIN_DIR") + "/templates/BokslutAktiebolagK2.wft", templateFile);
    SetDataFilesFolder(dataFiles);
    TRegistry user;
    user.OpenKey(QStringLiteral("\\Software\\Tessdal Lexfors\\Common settings\\Paths"), true);
    user.WriteString(QStringLiteral("WorkflowTemplateFiles"), templates);
    const QString userFiles = MakeTempFolder("userfiles");
    user.WriteString(QStringLiteral("WorkflowUserFiles"), userFiles);
    TJOVSettings::Init(QStringLiteral("Tessdal Lexfors"), QStringLiteral("Ploverk"));

    TWorkflowManager::Init(QStringLiteral("BVPloverk"));
    TWorkflowManager& manager = TWorkflowManager::GetInstance();
    ASSERT_TRUE(manager.Connected());
    dialogs = std::make_shared<AnsweringDialogs>();
    manager.SetDialogs(dialogs);
    projectId = manager.NewProject(templateFile, kPeriod, QStringLiteral("AB"), QStringLiteral("5560360793"));
    manager.SetCustomerData(projectId, kCustomer, QStringLiteral("5560360793"), QStringLiteral("K1"));
    // A saved project has the server's record, which attached documents need.
    manager.SaveDataToFile(projectId, manager.BuildUserDataFileName(projectId, QString()), false);
  }
  static void TearDownTestSuite() {
    if (TWorkflowManager::HasInstance()) {
      try {
        TWorkflowManager::GetInstance().CloseProject(projectId);
      } catch (const std::exception&) {
      }
    }
    TWorkflowManager::Finalize();
    dialogs.reset();
  }

  static TWorkflowManager& Manager() { return TWorkflowManager::GetInstance(); }

  static inline QString dataFiles, templateFile, projectId;
  static inline std::shared_ptr<AnsweringDialogs> dialogs;
};

}  // namespace jov::test
