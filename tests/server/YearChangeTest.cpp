// The application object's year change against an engine in the test's process, so that the engine's
// year change can fail after the project's template was switched to the definition file.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "server/com/WFApplicationCom.h"
#include "server/engine/BrumkorDllTalk.h"
#include "shared/framework/JOVSettings.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TemplateFixtures.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

using plugin::Result;

const QString kProjectId = "0A1B2C3D-0000-0000-0000-000000000001";
const QString kYear = "2024-01-01-2024-12-31";

// Keeps the project's template reference as the engine does: GetTemplateName gives what
// SetTemplate was last given. Its year change can leave a last-error text, and every other
// call clears it again.
class TemplateKeepingEngine : public test::FakeEngine {
 public:
  std::string templateReference = "Bokslut";
  std::vector<std::string> templatesSet;
  std::string yearLastError;

  Result GetTemplateName(Text a, std::string& r) noexcept override {
    lastError.clear();
    const Result res = Enter("GetTemplateName", a);
    if (!plugin::Failed(res)) r = templateReference;
    return res;
  }
  Result SetTemplate(Text a, Text reference) noexcept override {
    lastError.clear();
    templatesSet.emplace_back(reference);
    templateReference = reference;
    return Enter("SetTemplate", a);
  }
  Result SetCurrentYear(Text a, Text year) noexcept override {
    lastError = yearLastError;
    return FakeEngine::SetCurrentYear(a, year);
  }
};

class YearChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TJovCommonSettings::Init("Tessdal Lexfors");  // as the server does at start
    templates = test::MakeTempFolder("templates");
    test::MakeTemplate(templates + "/Bokslut.wft", test::Fixture("Bokslut"));
    TRegistry user;
    ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Paths", true));
    user.WriteString("WorkflowTemplateFiles", templates);
    UseFreshEngine();
  }
  void TearDown() override {
    TBrumkorDllTalk::SetEngineFactoryForTesting(&TBrumkorDllTalk::CreateRegisteredEngine);
  }

  void UseFreshEngine() {
    TBrumkorDllTalk::SetEngineFactoryForTesting([this] {
      engine = new TemplateKeepingEngine();
      return TBrumkorDllTalk::Engine(nullptr, engine);
    });
    TBrumkorDllTalk::GetInstance().Connect();
  }

  // The fake engine's id for a new project: an opening of the object, which the calls with it need.
  // The engine then holds the template's name, as after any opening.
  void OpenIn(TWFApplicationCom& app) {
    const std::string text = engine->text;
    engine->text = kProjectId.toStdString();
    EXPECT_EQ(app.NewProject(templates + "/Bokslut.wft", kYear, "AB", "1"), kProjectId);
    engine->text = text;
    engine->templatesSet.clear();
  }
  TemplateKeepingEngine* engine = nullptr;  // owned by the binding
  QString templates;
};

TEST_F(YearChangeTest, TheTemplateNameIsPutBackWhetherOrNotTheEngineChangesTheYear) {
  const struct {
    const char* name;
    std::string failingCall, errorInfo, yearLastError;
    QString kept;
  } cases[] = {
      {"year changed", "", "", "", ""},
      {"failing result", "SetCurrentYear", "Året finns inte i projektet", "",
       QString::fromUtf8("Året finns inte i projektet")},
      {"last error left", "", "", "Ogiltigt räkenskapsår \"2024\"",
       QString::fromUtf8("Ogiltigt räkenskapsår \"2024\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(engine, nullptr);
    engine->failingCall = c.failingCall;
    engine->errorInfo = c.errorInfo;
    engine->yearLastError = c.yearLastError;

    TWFApplicationCom app;

    OpenIn(app);
    app.SetCurrentYear(kProjectId, kYear);

    EXPECT_EQ(app.KeptMessage(QString()), c.kept);
    EXPECT_EQ(engine->templatesSet.size(), 2u) << "switched to the definition and back";
    if (!engine->templatesSet.empty()) {
      EXPECT_EQ(test::ReadFile(QString::fromStdString(engine->templatesSet.front())), "<workflow/>")
          << "the year is changed with the template's definition";
    }
    EXPECT_EQ(engine->lastArgs["SetCurrentYear"], kProjectId.toStdString());
    EXPECT_EQ(app.GetTemplateName(kProjectId), "Bokslut");
    UseFreshEngine();
  }
}

TEST_F(YearChangeTest, DefinitionCopiesHandedOutStayForTheCallersAndGoWithTheirOwner) {
  QString yearCopy;
  QString loaded;
  {
    TWFApplicationCom app;
    OpenIn(app);
    app.SetCurrentYear(kProjectId, kYear);
    ASSERT_FALSE(engine->templatesSet.empty());
    yearCopy = QString::fromStdString(engine->templatesSet.front());
    loaded = app.LoadTemplate(templates + "/Bokslut.wft");
    ASSERT_EQ(app.KeptMessage(QString()), "");
    // The engine or the client may still read them once the call returned.
    EXPECT_TRUE(QFileInfo::exists(yearCopy));
    EXPECT_EQ(test::ReadFile(loaded), "<workflow/>");
  }
  EXPECT_FALSE(QFileInfo::exists(yearCopy));
  EXPECT_FALSE(QFileInfo::exists(loaded));
}

}  // namespace
}  // namespace jov
