/*
 * Runs the setup-user script under bash against the build folder and checks what it leaves for the
 * user: the three folder settings under the Paths key, the folders and files below XDG_DATA_HOME,
 * the engine's class registration, one bus service file and a menu entry with its icon. Stored and
 * Store read and write registry values through TRegistry. Snapshot captures a file tree so that a
 * second run can be compared with the first. Other tests cover two runs at once, keeping existing
 * settings, refusing bad arguments and driving the demo template through the engine.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <map>

#include "platform/registry/Registry.h"
#include "platform/xml/Xslt.h"
#include "server/engine/BrumkorDllTalk.h"
#include "shared/framework/JOVSettings.h"
#include "shared/templates/TemplateFile.h"
#include "shared/templates/TemplateManager.h"
#include "tests/support/TestEnv.h"

namespace jov {
namespace {

// The workflow folder settings live under this key in both the user hive and the machine hive.
const QString kPaths = "\\Software\\Tessdal Lexfors\\Common settings\\Paths";
// The program folder's parent is the one argument the script takes as a build; cleanPath folds the
// trailing "/.." away.
const QString kBuild = QDir::cleanPath(JOV_PROGRAM_DIR "/..");
const QString kDemoTemplate = "BokslutAktiebolagK2.wft";

// Gives the script's exit code. A run still going after 60 seconds, or one that crashed, is
// recorded as a failure and gives -1, which matches no expected code. On a nonzero exit the
// script's stderr is echoed so that the failing check shows why.
int RunSetupUser(const QStringList& args) {
  QProcess process;
  process.start("bash", QStringList{JOV_SOURCE_TREE "/scripts/setup-user"} + args);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << process.errorString().toStdString();
    return -1;
  }
  if (process.exitCode() != 0) std::fputs(process.readAllStandardError().constData(), stderr);
  return process.exitCode();
}

QString Root() { return qEnvironmentVariable("XDG_DATA_HOME") + "/tessdal-lexfors/workflow"; }

// Opens the registry read-only so that checking never creates the key. An absent key or value
// gives "<missing>", which keeps it apart from a stored empty string.
QString Stored(HKey hive, const QString& name) {
  TRegistry reg(hive, TRegistry::ReadOnly);
  if (!reg.OpenKeyReadOnly(kPaths) || !reg.ValueExists(name)) return "<missing>";
  return reg.ReadString(name);
}

void Store(HKey hive, const QString& name, const QString& value) {
  // Machine hive writes are allowed only while JOV_REGISTRY_MACHINE_WRITABLE is set, so it is set
  // just for this write. The inner block ends reg's life before the variable is cleared.
  if (hive == HKey::LocalMachine) setenv("JOV_REGISTRY_MACHINE_WRITABLE", "1", 1);
  {
    TRegistry reg(hive);
    ASSERT_TRUE(reg.OpenKey(kPaths, true));
    reg.WriteString(name, value);
  }
  unsetenv("JOV_REGISTRY_MACHINE_WRITABLE");
}

// Every file below a folder with its contents.
std::map<QString, QByteArray> Snapshot(const QString& folder) {
  // Keys are absolute paths kept sorted by std::map. Two snapshots are therefore equal exactly
  // when the same files, hidden ones included, hold the same bytes.
  std::map<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files[path] = test::ReadFile(path);
  }
  return files;
}

// Each row names a setting, the folder below Root() it must point at, and the exact name-sorted
// files that folder gets. A second run must leave the whole data tree and the user hive file
// byte-identical.
TEST(SetupUser, AFreshUserGetsFoldersFilesAndSettingsAndASecondRunChangesNothing) {
  ASSERT_EQ(RunSetupUser({kBuild}), 0);

  const struct {
    const char* setting;
    const char* folder;
    QStringList files;
  } expected[] = {
      {"WorkflowUserFiles", "user-files", {}},
      {"WorkflowTemplateFiles", "templates", {kDemoTemplate}},
      {"WorkflowDataFiles", "data-files", {"print-processsupport.xsl", "processsupport.xsl"}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.setting);
    const QString folder = Root() + "/" + e.folder;
    EXPECT_EQ(Stored(HKey::CurrentUser, e.setting), folder);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), e.files);
  }
  EXPECT_EQ(test::ReadFile(Root() + "/data-files/processsupport.xsl"),
            test::ReadFile(JOV_PROGRAM_DIR "/processsupport.xsl"));
  EXPECT_EQ(test::ReadFile(Root() + "/templates/" + kDemoTemplate),
            test::ReadFile(JOV_PROGRAM_DIR "/templates/" + kDemoTemplate));

  // The engine and the server are registered for this user.
  TRegistry classes(HKey::ClassesRoot, TRegistry::ReadOnly);
  // The default value (empty name) of the engine's class id must be the engine library's absolute
  // path.
  ASSERT_TRUE(classes.OpenKeyReadOnly("\\CLSID\\{F96BBDDF-D5AE-4027-BB68-867E2D9AE3C8}\\InprocServer32"));
  EXPECT_EQ(classes.ReadString(""), QFileInfo(JOV_BRUMKOR_LIBRARY).absoluteFilePath());
  const QString services = qEnvironmentVariable("XDG_DATA_HOME") + "/dbus-1/services";
  EXPECT_EQ(QDir(services).entryList(QDir::Files).size(), 1);

  const auto data = Snapshot(qEnvironmentVariable("XDG_DATA_HOME"));
  const QByteArray userHive = test::ReadFile(TRegistry::HiveFilePath(HKey::CurrentUser));
  ASSERT_EQ(RunSetupUser({kBuild}), 0);
  EXPECT_EQ(Snapshot(qEnvironmentVariable("XDG_DATA_HOME")), data);
  EXPECT_EQ(test::ReadFile(TRegistry::HiveFilePath(HKey::CurrentUser)), userHive);
}

// The entry must start with exactly these three lines, quote the program's absolute path in Exec,
// and point Icon at an svg copied byte for byte.
TEST(SetupUser, TheDesktopProgramGetsAMenuEntryWithItsIcon) {
  if (!QFile::exists(JOV_PROGRAM_DIR "/Ploverk")) GTEST_SKIP() << "built without the desktop program";
  ASSERT_EQ(RunSetupUser({kBuild}), 0);
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  const QString entry = QString::fromUtf8(test::ReadFile(data + "/applications/ploverk.desktop"));
  const QString icon = data + "/icons/hicolor/scalable/apps/ploverk.svg";
  EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\nName=Ploverk\n")) << entry.toStdString();
  EXPECT_TRUE(
      entry.contains("\nExec=\"" + QFileInfo(JOV_PROGRAM_DIR "/Ploverk").absoluteFilePath() + "\"\n"));
  EXPECT_TRUE(entry.contains("\nIcon=" + icon + "\n"));
  EXPECT_EQ(test::ReadFile(icon), test::ReadFile(JOV_PROGRAM_DIR "/ploverk.svg"));
}

// Ten rounds give the race between the two runs several chances to show. Afterwards each folder
// holds only its one expected file, hidden files included, so no temporary file may be left
// behind.
TEST(SetupUser, TwoRunsAtOnceBothSucceed) {
  if (!QFile::exists(JOV_PROGRAM_DIR "/Ploverk")) GTEST_SKIP() << "built without the desktop program";
  const QString entry = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/ploverk.desktop";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // Each round is a fresh user's: both runs make the folders, copy the files and write the entry.
    QFile::remove(entry);
    QFile::remove(TRegistry::HiveFilePath(HKey::CurrentUser));
    QDir(Root()).removeRecursively();
    QProcess runs[2];
    for (QProcess& run : runs) {
      run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      run.start("bash", {JOV_SOURCE_TREE "/scripts/setup-user", kBuild});
    }
    for (QProcess& run : runs) {
      ASSERT_TRUE(run.waitForFinished(60000));
      EXPECT_EQ(run.exitCode(), 0);
    }
    EXPECT_TRUE(test::ReadFile(entry).startsWith("[Desktop Entry]\n"));
    EXPECT_EQ(QDir(QFileInfo(entry).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"ploverk.desktop"});
    EXPECT_EQ(QDir(Root() + "/templates").entryList(QDir::Files | QDir::Hidden),
              QStringList{"BokslutAktiebolagK2.wft"});
  }
}

// Before the run there is a user setting, a machine setting with two folders separated by ';', and
// the user's own processsupport.xsl. The script must keep all three and create no folder for a
// setting that already exists.
TEST(SetupUser, KeepsTheSettingsAndFilesAUserOrTheMachineAlreadyHas) {
  Store(HKey::CurrentUser, "WorkflowUserFiles", "/srv/projekt");
  Store(HKey::LocalMachine, "WorkflowTemplateFiles", "/srv/mallar;/srv/fler");
  const QString ownSheet = test::WriteFile(Root() + "/data-files/processsupport.xsl", "<mine/>");

  ASSERT_EQ(RunSetupUser({kBuild}), 0);
  EXPECT_EQ(Stored(HKey::CurrentUser, "WorkflowUserFiles"), "/srv/projekt");
  // The machine's setting is in force: the user gets none that would hide it.
  EXPECT_EQ(Stored(HKey::CurrentUser, "WorkflowTemplateFiles"), "<missing>");
  EXPECT_EQ(Stored(HKey::LocalMachine, "WorkflowTemplateFiles"), "/srv/mallar;/srv/fler");
  EXPECT_FALSE(QFileInfo::exists(Root() + "/user-files"));
  EXPECT_FALSE(QFileInfo::exists(Root() + "/templates"));
  EXPECT_FALSE(QFileInfo::exists("/srv/projekt"));
  // The missing setting is made; of its files only the missing one is copied.
  EXPECT_EQ(Stored(HKey::CurrentUser, "WorkflowDataFiles"), Root() + "/data-files");
  EXPECT_EQ(test::ReadFile(ownSheet), "<mine/>");
  EXPECT_EQ(test::ReadFile(Root() + "/data-files/print-processsupport.xsl"),
            test::ReadFile(JOV_PROGRAM_DIR "/print-processsupport.xsl"));
}

// No argument and two arguments are usage errors (exit 2). A missing path and an empty folder are
// not builds (exit 1). After all four runs, no hive file and no data folder may exist.
TEST(SetupUser, RefusesWhatIsNotABuildAndChangesNothing) {
  const QString empty = test::MakeTempFolder("notabuild");
  const struct {
    QStringList args;
    int exitCode;
  } cases[] = {
      {{}, 2},
      {{kBuild, kBuild}, 2},
      {{empty + "/missing"}, 1},
      {{empty}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunSetupUser(c.args), c.exitCode) << c.args.join(' ').toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(TRegistry::HiveFilePath(HKey::CurrentUser)));
  EXPECT_FALSE(QFileInfo::exists(TRegistry::HiveFilePath(HKey::ClassesRoot)));
  EXPECT_FALSE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/tessdal-lexfors"));
}

// The screen page of a page XML file as the data-files folder's style sheet makes it.
QString ScreenPage(const QString& sheetFile, const QString& pageFile) {
  return QString::fromUtf8(XsltStylesheet::LoadFile(sheetFile).Transform(XmlDocument::ParseFile(pageFile)));
}

// Reads both folder settings between Init and Finalize. The demo template found by its description
// must be a system template. Its Data.xml starts a project whose id is a 36-character GUID other
// than the nil one. The checked engagement letter must show on the page rendered with the
// data-files sheet.
TEST(SetupUser, TheDemoTemplateIsFoundAndTheRegisteredEngineRunsIt) {
  ASSERT_EQ(RunSetupUser({kBuild}), 0);
  TJovCommonSettings::Init("Tessdal Lexfors");
  const QString templates =
      TJovCommonSettings::GetInstance().ReadString("Paths", "WorkflowTemplateFiles", "");
  const QString dataFiles = TJovCommonSettings::GetInstance().ReadString("Paths", "WorkflowDataFiles", "");
  TJovCommonSettings::Finalize();

  std::unique_ptr<TTemplateMetadata> found;
  ASSERT_TRUE(TTemplateManager::FindTemplate(templates, "*.wft", "WorkflowTemplate", "Bokslut aktiebolag K2",
                                             TTemplateKind::Single, found));
  EXPECT_EQ(found->State, TTemplateState::System);
  EXPECT_TRUE(found->Description.contains("aktiebolag")) << found->Description.toStdString();

  const QString folder = test::MakeTempFolder("demo");
  TTemplateFile file(found->FileName, TTemplateFileMode::tfmRead);
  file.ExtractToFile("Data.xml", folder + "/Data.xml");
  file.Finish();

  TBrumkorDllTalk talk;  // the engine registered in the classes hive
  const QString id = talk.NewProject(folder + "/Data.xml", "2024-01-01-2024-12-31", "AB", "556000-0001");
  ASSERT_EQ(id.size(), 36);
  EXPECT_NE(id, "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(talk.BrowserClick(id + " CHECK uppdragsbrev 1", "AB"), 0);
  talk.GetXml(id, folder + "/page.xml", "{B1}");
  const QString html = ScreenPage(dataFiles + "/processsupport.xsl", folder + "/page.xml");
  EXPECT_TRUE(html.contains("Uppdragsbrevet är undertecknat för året")) << html.left(400).toStdString();
  EXPECT_TRUE(html.contains("data-address=\"" + id + " CHECK uppdragsbrev\""));
}

}  // namespace
}  // namespace jov
