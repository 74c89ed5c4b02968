// What the application object does so that a project can always be saved and nothing saved is lost:
// values refused where they are set, and another program's file never saved over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <functional>

#include "server/com/WFApplicationCom.h"
#include "server/engine/BrumkorDllTalk.h"
#include "server/storage/WorkflowReadWrite.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/storage/LockedFiles.h"
#include "shared/storage/StorageExceptions.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TemplateFixtures.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// The fake engine returns this id for the project that OpenIn opens, and every call in these tests
// names the project by it.
const QString kProjectId = "0A1B2C3D-0000-0000-0000-000000000002";

class ApplicationSaveTest : public ::testing::Test {
 protected:
  // The factory stores each fake it makes in engine, and Connect comes after it is set, so the
  // connection uses a fake the test can inspect.
  void SetUp() override {
    TBrumkorDllTalk::SetEngineFactoryForTesting([this] {
      engine = new test::FakeEngine();
      return TBrumkorDllTalk::Engine(nullptr, engine);
    });
    TBrumkorDllTalk::GetInstance().Connect();
  }
  // Restores the registered engine factory, so tests after this one do not get a fake.
  void TearDown() override {
    TBrumkorDllTalk::SetEngineFactoryForTesting(&TBrumkorDllTalk::CreateRegisteredEngine);
  }

  // The fake engine's id for a new project: an opening of the object, which the calls with it need.
  void OpenIn(TWFApplicationCom& app) {
    // Saves and restores the engine's text around NewProject, so any text the test put there
    // beforehand still applies afterwards.
    const QString templateFile =
        test::MakeTemplate(test::MakeTempFolder("templates") + "/T.wft", test::Fixture("T"));
    const std::string text = engine->text;
    engine->text = kProjectId.toStdString();
    EXPECT_EQ(app.NewProject(templateFile, "2024", "AB", "1"), kProjectId);
    engine->text = text;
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
  // Both kinds of line break are reported the same way, shown as a blank inside the quotes; a
  // value that is too long is quoted by its first 40 characters and an ellipsis.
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
  // Each pair gets a fresh application and a cleared call log, so calls records only what this
  // setter did with this value.
  for (const auto& setter : setters) {
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(setter.call) + ": " + v.value.left(20).toStdString());
      engine->calls.clear();
      TWFApplicationCom app;
      OpenIn(app);
      setter.set(app, v.value);
      if (v.message.isEmpty()) {
        // The year change goes on to look for the template, which this test has none of.
        EXPECT_FALSE(app.KeptMessage(QString()).startsWith("The text"))
            << app.KeptMessage(QString()).toStdString();
      } else {
        // A refused value leaves its message behind, and the engine call of the same name is never
        // made.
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

  OpenIn(app);
  app.SaveDataToFile(kProjectId, project);  // opens, locks and saves the project
  ASSERT_EQ(app.KeptMessage(QString()), "");
  // A file-sync tool puts its own copy in place.
  const QString synced = test::WriteFile(folder + "/.sync-tmp", "the sync tool's file");
  // rename puts a different file at the project's path without touching the one the application
  // opened and locked.
  ASSERT_EQ(::rename(QFile::encodeName(synced).constData(), QFile::encodeName(project).constData()), 0);
  // Saving twice shows that the second save refuses as well, rather than adopting the new file
  // after the first report.
  for (int save = 0; save < 2; ++save) {
    app.SaveDataToFile(kProjectId, project);
    EXPECT_TRUE(app.KeptMessage(QString()).startsWith("The file " + project + " has been replaced or moved"))
        << app.KeptMessage(QString()).toStdString();
    EXPECT_EQ(test::ReadFile(project), "the sync tool's file");
  }
  // Closing removes the project's entry from the locked file list and still leaves the other
  // program's file as it was.
  app.CloseProject(kProjectId);
  EXPECT_EQ(TLockedFileList::GetInstance().IndexOf(project), -1);
  EXPECT_EQ(test::ReadFile(project), "the sync tool's file");
}

TEST_F(ApplicationSaveTest, AProjectFileDeletedWhileOpenIsSavedAgainUnderItsName) {
  RegisterExternalDocumentEntries();
  RegisterWorkflowEntries();
  const QString folder = test::MakeTempFolder("projects");
  const QString project = folder + "/Kund.wfd";
  TExternalDocumentManager documents(false);
  WriteWorkflowFile(project, test::WriteFile(folder + "/data.xml", "<data/>"), "Kund", "1", "2024", "T", "",
                    &documents);

  TWFApplicationCom app;

  OpenIn(app);
  app.SaveDataToFile(kProjectId, project);
  ASSERT_EQ(app.KeptMessage(QString()), "");
  // Each save recreates the file under the same name with no message, and the locked file list
  // holds that path again; the second round shows the recreated file is kept as the project's.
  ASSERT_TRUE(QFile::remove(project));
  for (int save = 0; save < 2; ++save) {
    app.SaveDataToFile(kProjectId, project);
    EXPECT_EQ(app.KeptMessage(QString()), "");
    EXPECT_TRUE(QFileInfo::exists(project));
    EXPECT_NE(TLockedFileList::GetInstance().IndexOf(project), -1) << "the new file is the project's";
  }
  app.CloseProject(kProjectId);
  EXPECT_EQ(TLockedFileList::GetInstance().IndexOf(project), -1);
  // Reading the saved project back gives the path of its data file, which must still hold <data/>;
  // that file is removed afterwards.
  QString data;
  TExternalDocumentManager read(false);
  ReadWorkflowFile(project, data, &read);
  EXPECT_EQ(test::ReadFile(data), "<data/>");
  QFile::remove(data);
}

// Makes a folder that even root cannot write into (immutable), or, for others, read-only; false
// when the machine allows neither.
bool MakeUnwritable(const QString& folder, bool unwritable) {
  // Root can write into folders regardless of their permission bits, so the owner's bits are
  // enough only for other users.
  if (::geteuid() != 0)
    return QFile::setPermissions(folder, unwritable ? QFile::ReadOwner | QFile::ExeOwner
                                                    : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // Reads the current flags first and changes only the immutable bit; a failed read or write, as
  // on a file system without the flag or for a process not allowed to set it, returns false.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = unwritable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

TEST_F(ApplicationSaveTest, ASaveThatTheFolderRefusesNamesTheFile) {
  RegisterExternalDocumentEntries();
  RegisterWorkflowEntries();
  const QString folder = test::MakeTempFolder("locked");
  const QString project = folder + "/Kund.wfd";
  // Skipped where neither method works, because the save would then succeed and prove nothing.
  if (!MakeUnwritable(folder, true)) GTEST_SKIP() << "no folder here can be made unwritable";
  TWFApplicationCom app;
  OpenIn(app);
  app.SaveDataToFile(kProjectId, project);
  const QString message = app.KeptMessage(QString());
  EXPECT_TRUE(message.startsWith("The file " + project + " could not be saved. System Error."))
      << message.toStdString();
  // Writability is restored so the temporary folder can be cleaned up; the file must not exist,
  // because the refused save left nothing behind.
  EXPECT_TRUE(MakeUnwritable(folder, false));
  EXPECT_FALSE(QFileInfo::exists(project));
  app.CloseProject(kProjectId);
}

// An engine that cannot say which user data file one opening works on.
class UnsureEngine : public test::FakeEngine {
 public:
  // Names the opening whose GetUserDataFileName fails; that call is still recorded through Enter
  // before kFail is returned, and every other opening gets the fake's usual answer.
  std::string unsureId;
  Result GetUserDataFileName(Text a, std::string& r) noexcept override {
    if (a != nullptr && unsureId == a) {
      Enter("GetUserDataFileName", a);
      return plugin::kFail;
    }
    return FakeEngine::GetUserDataFileName(a, r);
  }
};

// Whether an opening shares its state with another is asked before it is moved or replaced; an
// opening the engine cannot answer for may share it, so the answer is yes.
TEST_F(ApplicationSaveTest, AStateTheEngineCannotTellApartCountsAsShared) {
  RegisterExternalDocumentEntries();
  RegisterWorkflowEntries();
  // Replaces the engine from SetUp with an UnsureEngine; TearDown restores the registered factory
  // as usual.
  TBrumkorDllTalk::SetEngineFactoryForTesting([this] {
    engine = new UnsureEngine();
    return TBrumkorDllTalk::Engine(nullptr, engine);
  });
  TBrumkorDllTalk::GetInstance().Connect();
  auto* unsure = static_cast<UnsureEngine*>(engine);
  const QString other = "0A1B2C3D-0000-0000-0000-000000000003";
  TWFApplicationCom app;
  OpenIn(app);
  // The second project gets the id other, and unsureId then makes only its GetUserDataFileName
  // fail, while kProjectId still gets an answer.
  unsure->text = other.toStdString();
  const QString templateFile =
      test::MakeTemplate(test::MakeTempFolder("templates") + "/T.wft", test::Fixture("T"));
  ASSERT_EQ(app.NewProject(templateFile, "2024", "AB", "1"), other);
  unsure->text = "/data/user.xml";
  unsure->unsureId = other.toStdString();

  const QString folder = test::MakeTempFolder("projects");
  const QString target = folder + "/Kopia.wfd";
  const QString userData = test::WriteFile(folder + "/data.xml", "<data/>");
  // Both calls would move or replace the state of kProjectId, and each must be refused with its
  // message because the other opening's answer is unknown.
  const struct {
    const char* call;
    std::function<void()> run;
    QString message;
  } calls[] = {
      {"SaveDataToFile", [&] { app.SaveDataToFile(kProjectId, target); },
       "The project " + kProjectId +
           " cannot be saved as another file: other programs have it open as well. Save it as its own file, "
           "or open the new file as a project of its own."},
      {"LoadFile", [&] { app.LoadFile(kProjectId, userData, ""); },
       "Another file cannot be loaded into the project " + kProjectId +
           ": other programs have it open as well. Open the file as a project of its own."},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.call);
    unsure->calls.clear();
    c.run();
    EXPECT_EQ(app.KeptMessage(QString()), c.message);
    EXPECT_FALSE(unsure->calls.contains(c.call)) << "the engine never gets it";
  }
  // Neither refusal wrote the copy that the save was asked to make.
  EXPECT_FALSE(QFileInfo::exists(target));
}

// Two values of 20000 characters fit one at a time but not together: the limit covers the sum of
// all five, 20006 characters in the first call against 40005 in the second.
TEST(WorkflowMetaDataTest, AllValuesTogetherMustFitTheComment) {
  const QString half(20000, u'y');
  EXPECT_NO_THROW(CheckWorkflowMetaData(half, "1", "2024", "T", ""));
  EXPECT_THROW(CheckWorkflowMetaData(half, half, "2024", "T", ""), EStorageException);
}

}  // namespace
}  // namespace jov
