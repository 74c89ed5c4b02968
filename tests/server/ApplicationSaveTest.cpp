// What the application object does so that a project can always be saved and nothing saved is lost:
// values refused where they are set, and another program's file never saved over.
#include <gtest/gtest.h>

#include <stdio.h>

#include <QFile>
#include <functional>

#include "server/com/WFApplicationCom.h"
#include "server/engine/BrumkorDllTalk.h"
#include "server/storage/WorkflowReadWrite.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/storage/LockedFiles.h"
#include "shared/storage/StorageExceptions.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

const QString kProjectId = "0A1B2C3D-0000-0000-0000-000000000002";

class ApplicationSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TBrumkorDllTalk::SetEngineFactoryForTesting([this] {
      engine = new test::FakeEngine();
      return TBrumkorDllTalk::Engine(nullptr, engine);
    });
    TBrumkorDllTalk::GetInstance().Connect();
  }
  void TearDown() override {
    TBrumkorDllTalk::SetEngineFactoryForTesting(&TBrumkorDllTalk::CreateRegisteredEngine);
  }

  test::FakeEngine* engine = nullptr;  // owned by the binding
};

TEST_F(ApplicationSaveTest, AValueThatCannotBeStoredIsRefusedWhenSet) {
  using Setter = std::function<void(TWFApplicationCom&, const QString&)>;
  const struct {
    const char* call;
    Setter set;
  } setters[] = {
      {"SetCustomerName",
       [](TWFApplicationCom& app, const QString& v) { app.SetCustomerName(kProjectId, v); }},
      {"SetCustomerSSN", [](TWFApplicationCom& app, const QString& v) { app.SetCustomerSSN(kProjectId, v); }},
      {"SetCustomerClientId",
       [](TWFApplicationCom& app, const QString& v) { app.SetCustomerClientId(kProjectId, v); }},
      {"SetCurrentYear", [](TWFApplicationCom& app, const QString& v) { app.SetCurrentYear(kProjectId, v); }},
  };
  const struct {
    QString value;
    QString message;  // empty: stored
  } values[] = {
      {"Ek. för. Åkern", ""},
      {"Line\nbreak", "The text \"Line break\" cannot be saved in the project file: it holds a line break."},
      {"Carriage\rreturn",
       "The text \"Carriage return\" cannot be saved in the project file: it holds a line break."},
      {QString(40000, u'x'),
       "The text \"" + QString(40, u'x') + "...\" is too long to be saved in the project file."},
  };
  for (const auto& setter : setters) {
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(setter.call) + ": " + v.value.left(20).toStdString());
      engine->calls.clear();
      TWFApplicationCom app;
      setter.set(app, v.value);
      if (v.message.isEmpty()) {
        // The year change goes on to look for the template, which this test has none of.
        EXPECT_FALSE(app.KeptMessage(QString()).startsWith("The text"))
            << app.KeptMessage(QString()).toStdString();
      } else {
        EXPECT_EQ(app.KeptMessage(QString()), v.message);
        EXPECT_FALSE(engine->calls.contains(setter.call)) << "the engine never gets it";
      }
    }
  }
}

TEST_F(ApplicationSaveTest, AProjectFileReplacedWhileOpenIsNeverSavedOver) {
  RegisterExternalDocumentEntries();
  RegisterWorkflowEntries();
  const QString folder = test::MakeTempFolder("projects");
  const QString project = folder + "/Kund.wfd";
  const QString data = test::WriteFile(folder + "/data.xml", "<data/>");
  TExternalDocumentManager documents(false);
  WriteWorkflowFile(project, data, "Kund", "1", "2024", "T", "", &documents);

  TWFApplicationCom app;
  app.SaveDataToFile(kProjectId, project);  // opens, locks and saves the project
  ASSERT_EQ(app.KeptMessage(QString()), "");
  // A file-sync tool puts its own copy in place.
  const QString synced = test::WriteFile(folder + "/.sync-tmp", "the sync tool's file");
  ASSERT_EQ(::rename(QFile::encodeName(synced).constData(), QFile::encodeName(project).constData()), 0);
  for (int save = 0; save < 2; ++save) {
    app.SaveDataToFile(kProjectId, project);
    EXPECT_TRUE(app.KeptMessage(QString()).startsWith("The file " + project + " has been replaced or moved"))
        << app.KeptMessage(QString()).toStdString();
    EXPECT_EQ(test::ReadFile(project), "the sync tool's file");
  }
  app.CloseProject(kProjectId);
  EXPECT_EQ(TLockedFileList::GetInstance().IndexOf(project), -1);
  EXPECT_EQ(test::ReadFile(project), "the sync tool's file");
}

TEST(WorkflowMetaDataTest, AllValuesTogetherMustFitTheComment) {
  const QString half(20000, u'y');
  EXPECT_NO_THROW(CheckWorkflowMetaData(half, "1", "2024", "T", ""));
  EXPECT_THROW(CheckWorkflowMetaData(half, half, "2024", "T", ""), EStorageException);
}

}  // namespace
}  // namespace jov
