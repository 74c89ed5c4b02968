// The server alone, used over a private bus as a client program uses it: projects with the
// stand-in engine and the demo template, their pages and the page's external object.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <deque>

#include "platform/debuglog/DebugLog.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/xml/Xml.h"
#include "server/com/NoDisplay.h"
#include "server/com/ServerStartup.h"
#include "server/com/WFApplicationCom.h"
#include "server/com/WFWebBrowser.h"
#include "server/contract/WFApplicationComEventsSink.h"
#include "server/engine/BrumkorDllTalk.h"
#include "server/storage/WorkflowReadWrite.h"
#include "shared/documents/ExternalDocument.h"
#include "shared/documents/ExternalDocumentSnapshotXml.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/TempFiles.h"
#include "shared/framework/WorkflowPages.h"
#include "shared/storage/JOVStorageUnit.h"
#include "shared/templates/TemplateFile.h"
#include "tests/server_dbus/BusTestSupport.h"
#include "tests/support/FakeShell.h"
#include "tests/support/ProgramsOnPath.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/StandInEngine.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"

namespace jov {
namespace {

using bustest::BusClient;

const QString kYear1 = "2023-01-01-2023-12-31";
const QString kYear2 = "2024-01-01-2024-12-31";
const QString kBrowserId = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
const QString kSettingsKey = "\\Software\\Tessdal Lexfors\\Common settings\\Paths";

QString SourceFile(const QString& relative) {
  return qEnvironmentVariable("JOV_SOURCE_DIR") + "/" + relative;
}

// The client's sink: answers OnAddFile and OnRequestingUserDataFilename as told, records the rest.
class PageSink : public TWFApplicationComEventsSink {
 public:
  bool OnExecuteCommand(const QString& Application, const QString&, const QString& NodeId,
                        const QString& Command, const QString& Parameter, bool) override {
    events << QStringLiteral("execute:%1,%2,%3,%4").arg(Application, NodeId, Command, Parameter);
    return true;
  }
  void OnRefresh(const QString& projectFileId) override {
    events << "refresh:" + projectFileId;
    if (onRefresh) onRefresh(projectFileId);
  }
  bool OnIsApplicationRunning(const QString&, bool) override { return false; }
  QString OnRequestingUserDataFilename(const QString&) override { return userDataFile; }
  bool OnOkToExecuteCommand(const QString&, const QString& ProgramName, const QString&, bool IsOK) override {
    events << "ok:" + ProgramName;
    return IsOK;
  }
  bool OnAddFile(const QString&, const QString&, bool, QString& FileName, QString& FileDescription,
                 bool& AsLink, bool& FileAdded) override {
    events << "addfile";
    if (duringAddFile) duringAddFile();
    FileName = file;
    FileDescription = description;
    AsLink = asLink;
    FileAdded = added;
    return handled;
  }

  QString userDataFile;
  bool handled = true, added = true, asLink = true;
  QString file, description;
  std::function<void()> duringAddFile;
  std::function<void(const QString&)> onRefresh;
  QStringList events;
};

class NamingUi : public ITemplateSaveUi {
 public:
  class View : public ITemplateNameView {
   public:
    explicit View(NamingUi& ui) : ui_(ui) {}
    void SetNameItems(const QStringList&) override {}
    void HideDescription() override {}
    void SetNameText(const QString& text) override { ui_.proposed << text; }
    QString NameText() const override { return ui_.name; }
    QString DescriptionText() const override { return QStringLiteral("Egen mall"); }
    bool ShowModal() override {
      if (ui_.whileShown) ui_.whileShown();
      return true;
    }

   private:
    NamingUi& ui_;
  };
  std::unique_ptr<ITemplateNameView> CreateNameView() override { return std::make_unique<View>(*this); }
  void ShowPlainMessage(const QString& text) override { messages << text; }
  QString name = QStringLiteral("Min mall");
  QStringList proposed, messages;
  // Runs inside the naming dialog, as the dialog's own event loop would.
  std::function<void()> whileShown;
};

// Texts of the attribute in every element of the page that has it, unescaped.
QStringList Attributes(const QString& html, const QString& attribute) {
  QStringList values;
  const QRegularExpression pattern(QRegularExpression::escape(attribute) + "=\"([^\"]*)\"");
  for (auto it = pattern.globalMatch(html); it.hasNext();) {
    QString value = it.next().captured(1);
    value.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    values << value;
  }
  return values;
}
QString FirstWith(const QStringList& values, const QString& part) {
  for (const QString& v : values)
    if (v.contains(part)) return v;
  return {};
}

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = bustest::StartServer(display);
    path = client.Factory("CreateObject");
    web = client.Factory("CreateObject", quillon::kWebBrowserProgId);
    ASSERT_TRUE(sink.Export(client.Connection(), "/sink"));
    client.Advise(path, "/sink");
    if (display) App().SetTemplateSaveUi(&ui);

    templates = test::MakeTempFolder("templates");
    dataFiles = test::MakeTempFolder("datafiles");
    for (const char* sheet : {"processsupport.xsl", "print-processsupport.xsl"})
      QFile::copy(SourceFile(QStringLiteral("data/bin/") + sheet), dataFiles + "/" + sheet);
    TRegistry user;
    ASSERT_TRUE(user.OpenKey(kSettingsKey, true));
    user.WriteString("WorkflowTemplateFiles", templates);
    user.WriteString("WorkflowDataFiles", dataFiles);
    templateFile = MakeTemplate("Bokslut", SourceFile("data/demo/Data.xml"));
    folder = test::MakeTempFolder("projects");
    projectFile = folder + "/556000-0001 Kund AB.wfd";
    sink.userDataFile = projectFile;
  }
  void TearDown() override {
    sink.Unexport();
    server.reset();
    TRegistry user;
    user.DeleteKey("\\Software\\Tessdal Lexfors\\Common settings");
  }

  QString MakeTemplate(const QString& name, const QString& definition,
                       TTemplateState state = TTemplateState::User) {
    const QString file = templates + "/" + name + ".wft";
    TTemplateFile writer(file, TTemplateFileMode::tfmWrite);
    writer.Metadata().Name = name;
    writer.Metadata().Description = name + " för aktiebolag";
    writer.Metadata().TemplateType = "WorkflowTemplate";
    writer.Metadata().State = state;
    writer.AddFileFromDisk("Data.xml", definition);
    writer.WriteMetadata();
    writer.Finish();
    return file;
  }
  TWFApplicationCom& App() {
    return *qobject_cast<TWFApplicationCom*>(server->Automation().Objects().Find(path));
  }
  QVariant Call(const QString& method, const QVariantList& args = {}) {
    return client.Call(path, method, args).value(0);
  }
  QVariant Page(BusClient& caller, const QString& method, const QVariantList& args) {
    return automation::CallMethod(caller.Connection(), quillon::kBusName, web, quillon::kWebBrowserInterface,
                                  method, args)
        .value(0);
  }
  QVariant Page(const QString& method, const QVariantList& args) { return Page(client, method, args); }
  QString Kept() { return client.LastException(path); }

  // A new project of the demo template, saved under projectFile and so open with a record.
  QString OpenNewProject() {
    const QString id = Call("NewProject", {templateFile, kYear1, "AB", "556000-0001"}).toString();
    EXPECT_EQ(id.size(), 36) << Kept().toStdString();
    Call("SetCustomerName", {id, "Kund AB"});
    EXPECT_TRUE(Call("SaveDataToFile", {id, projectFile}).toBool()) << Kept().toStdString();
    return id;
  }
  QString HtmlFile(const QString& id, bool print = false, int settings = -1,
                   const QString& browser = kBrowserId) {
    return Call("GetHtmlFileEx", {id, browser, print, settings}).toString();
  }
  QString Html(const QString& id) {
    const QString file = HtmlFile(id);
    EXPECT_FALSE(file.isEmpty()) << Kept().toStdString();
    return QString::fromUtf8(test::ReadFile(file));
  }
  // The page XML as the engine writes it.
  QString EngineXml(const QString& id) {
    const QString file = test::MakeTempFolder("xml") + "/page.xml";
    TBrumkorDllTalk::GetInstance().GetXml(id, file, kBrowserId);
    return QString::fromUtf8(test::ReadFile(file));
  }
  static QStringList TempFiles() {
    return QDir(GetTempFilePath()).entryList(QDir::Files | QDir::NoDotAndDotDot);
  }

  bool display = true;
  test::ScopedStandInEngine engine;
  std::unique_ptr<TQuillonServer> server;
  BusClient client{"desktop"};
  PageSink sink;
  NamingUi ui;
  QString path, web, templates, dataFiles, templateFile, folder, projectFile;
};

TEST_F(PagesTest, AProjectWorkedThroughItsPageKeepsEveryChange) {
  test::FakeShell shell;
  shell.anyHandler = "viewer.desktop";  // documents and addresses open through Open
  const ScopedShell useShell(shell);
  const QString id = OpenNewProject();

  // Two financial years; the second becomes the current one.
  Call("SetCurrentYear", {id, kYear2});
  ASSERT_EQ(Kept(), "");
  EXPECT_EQ(Call("GetCurrentYear", {id}).toString(), kYear2);
  EXPECT_EQ(Call("GetListOfYears", {id}).toString(), kYear1 + "\n" + kYear2);
  EXPECT_EQ(Call("GetTemplateName", {id}).toString(), "Bokslut");

  // The page: named after the view, in the data-files folder, lines ended by CR LF.
  const QStringList tempBefore = TempFiles();
  const QString file = HtmlFile(id);
  ASSERT_EQ(file, dataFiles + "/" + kBrowserId + "res.html") << Kept().toStdString();
  EXPECT_EQ(TempFiles(), tempBefore) << "the engine's page XML is deleted";
  const QByteArray bytes = test::ReadFile(file);
  EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
  const QString html = QString::fromUtf8(bytes);
  EXPECT_TRUE(html.contains("var loginSign = \"AB\";\r\n"));
  EXPECT_TRUE(html.contains("var oldCheck_panel_2 = -1;\r\nvar sameState_panel_2 = true;\r\n"));
  EXPECT_TRUE(html.contains("Kund AB"));
  EXPECT_TRUE(html.contains("556000-0001</span> | <span class=\"period\">2024-01-01 – 2024-12-31"));
  EXPECT_TRUE(html.contains("556000-0001 Kund AB.wfd"));
  EXPECT_TRUE(html.contains("Bokslut för aktiebolag"));

  // The script calls the nine methods of the page object with the texts the page carries.
  for (const char* method :
       {"OnClickStatusCheckbox", "OnClickStatusRadioButton", "OnChangeNotes", "OnClickCommand", "OnClickLink",
        "OnAddFile", "OnShowFile", "OnDeleteFile", "OnExpandNode"})
    EXPECT_TRUE(html.contains(QStringLiteral("ext().%1(").arg(method))) << method;
  const QStringList addresses = Attributes(html, "data-address");
  const QStringList keys = Attributes(html, "data-keys");
  const QString check = FirstWith(addresses, " uppdragsbrev");
  const QString note = FirstWith(addresses, " anteckning-uppdrag");
  const QString group = FirstWith(addresses, " periodiseringar");
  const QString addKontoutdrag = FirstWith(keys, "NId=kontoutdrag");
  const QString addLagerlista = FirstWith(keys, "NId=lagerlista");
  ASSERT_TRUE(check.startsWith(id + " ")) << check.toStdString();
  ASSERT_TRUE(note.startsWith(id + " ")) << note.toStdString();
  ASSERT_TRUE(group.contains("EXPANDED")) << group.toStdString();
  ASSERT_TRUE(addKontoutdrag.contains("BId=" + kBrowserId) && addKontoutdrag.contains("PId=" + id));

  // A check box, a note and a group, as the page's script sends them.
  Page("OnClickStatusCheckbox", {check, "1", "AB"});
  sink.events.clear();
  Page("OnChangeNotes", {note, "Pärmen ligger i arkivet"});
  EXPECT_EQ(sink.events, QStringList{"refresh:" + id});
  Page("OnExpandNode", {group, true});

  // A linked and an embedded document.
  const QString linked = test::WriteFile(test::MakeTempFolder("docs") + "/kontoutdrag.pdf", "pdf");
  const QString embedded = test::WriteFile(test::MakeTempFolder("docs") + "/lager.txt", "lager");
  sink.file = linked;
  sink.description = "Kontoutdrag december";
  sink.events.clear();
  EXPECT_TRUE(Page("OnAddFile", {addKontoutdrag}).toBool());
  EXPECT_EQ(sink.events, (QStringList{"addfile", "refresh:" + id}));
  sink.file = embedded;
  sink.description = "Inventering";
  sink.asLink = false;
  EXPECT_TRUE(Page("OnAddFile", {addLagerlista}).toBool());
  QFile::remove(embedded);  // the project keeps its own copy

  // The page now shows both; a document opens by the file id the page carries.
  const QString withFiles = Html(id);
  const QString show = FirstWith(Attributes(withFiles, "data-keys"), "FId=");
  ASSERT_FALSE(show.isEmpty());
  EXPECT_TRUE(Page("OnShowFile", {show}).toBool());
  EXPECT_EQ(shell.opened.size(), 1);

  EXPECT_TRUE(Call("SaveDataToFile", {id, projectFile}).toBool()) << Kept().toStdString();
  EXPECT_EQ(Call("CloseProject", {id}).toInt(), 0);
  EXPECT_EQ(App().Projects().Count(), 0);

  // Opened again: every change is there.
  const auto reply = client.Call(path, "OpenProject", {projectFile, "", "", "AB"});
  const QString again = reply.value(0).toString();
  ASSERT_EQ(again.size(), 36) << Kept().toStdString();
  EXPECT_EQ(reply.value(1).toString(), kYear2);
  EXPECT_EQ(Call("GetListOfYears", {again}).toString(), kYear1 + "\n" + kYear2);
  EXPECT_EQ(Call("GetCustomerName", {again}).toString(), "Kund AB");
  const QString xml = EngineXml(again);
  EXPECT_TRUE(xml.contains(QRegularExpression(R"(address="[^"]* CHECK uppdragsbrev"[^>]*selected="true")")))
      << xml.toStdString();
  EXPECT_TRUE(xml.contains("Pärmen ligger i arkivet"));
  EXPECT_TRUE(xml.contains(QRegularExpression(R"(EXPANDED periodiseringar"[^>]*expanded="true")")));
  EXPECT_TRUE(xml.contains("Kontoutdrag december") && xml.contains("Inventering"));

  const TProjectFile* record = App().Projects().FindById(again);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->Documents.GetCount(), 2);
  const TExternalDocument* first = record->Documents.GetDocument(0);
  const TExternalDocument* second = record->Documents.GetDocument(1);
  EXPECT_TRUE(first->IsLinked());
  EXPECT_EQ(first->FilePath(), linked);
  EXPECT_EQ(nodelink::NodeId(*first), "kontoutdrag");
  EXPECT_TRUE(xml.contains(nodelink::FileId(*first)));
  EXPECT_EQ(first->GroupName(), "1. Förberedelser\\Underlag från kunden");
  EXPECT_TRUE(second->IsEmbedded());
  EXPECT_EQ(nodelink::NodeId(*second), "lagerlista");
  EXPECT_EQ(second->Description(), "Inventering");
  EXPECT_TRUE(xml.contains(nodelink::FileId(*second)));

  // Deleting through the page drops the link and the document, and refreshes.
  const QString del = FirstWith(Attributes(Html(again), "data-keys"), "NId=kontoutdrag");
  ASSERT_TRUE(del.contains("FId="));
  sink.events.clear();
  EXPECT_TRUE(Page("OnDeleteFile", {del}).toBool());
  EXPECT_EQ(sink.events, QStringList{"refresh:" + again});
  EXPECT_EQ(record->Documents.GetCount(), 1);
  EXPECT_FALSE(EngineXml(again).contains("Kontoutdrag december"));
  Call("CloseProject", {again});
}

TEST_F(PagesTest, PageParametersAndPrintSwitches) {
  // A style sheet that shows what it was given.
  QString echo = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:output method="text"/>)";
  const QStringList names{"active-user", "active-application",   "template-name", "project-name",
                          "script-data", "template-description", "showselected",  "shownotselected",
                          "shownotes",   "showhelptext"};
  for (const QString& n : names) echo += "<xsl:param name=\"" + n + "\"/>";
  echo += R"(<xsl:template match="/">)";
  for (const QString& n : names) echo += "<xsl:value-of select=\"concat('" + n + "=', $" + n + ", '|')\"/>";
  echo += "</xsl:template></xsl:stylesheet>";
  for (const char* sheet : {"/processsupport.xsl", "/print-processsupport.xsl"}) {
    QFile::remove(dataFiles + sheet);
    test::WriteFile(dataFiles + sheet, echo.toUtf8());
  }
  const QString id = OpenNewProject();
  Call("SetCurrentYear", {id, kYear2});
  const QString common =
      "active-user=Kund AB|active-application=556000-0001 - " + kYear2 +
      "|template-name=Bokslut|project-name=556000-0001 Kund AB.wfd|script-data=var loginSign = \"AB\";\r\n"
      "var oldCheck_panel_2 = -1;\r\nvar sameState_panel_2 = true;\r\nvar oldCheck_panel_6 = -1;\r\n"
      "var sameState_panel_6 = true;\r\nvar maxPanels = 7\r\n|template-description=Bokslut för aktiebolag|";
  const struct {
    bool print;
    int settings;
    QString name, switches;
  } cases[] = {
      {false, -1, "res.html", "showselected=true|shownotselected=true|shownotes=false|showhelptext=false|"},
      {true, 5, "printres.html",
       "showselected=true|shownotselected=false|shownotes=true|showhelptext=false|"},
      {true, 10, "printres.html",
       "showselected=false|shownotselected=true|shownotes=false|showhelptext=true|"},
  };
  for (const auto& c : cases) {
    const QString file = HtmlFile(id, c.print, c.settings);
    ASSERT_EQ(file, dataFiles + "/" + kBrowserId + c.name) << Kept().toStdString();
    QString text = QString::fromUtf8(test::ReadFile(file));
    EXPECT_EQ(text, QString(common + c.switches).replace("\r\n", "\n").replace("\n", "\r\n") + "\r\n");
  }
  // The plain method is the screen page with the switches of -1.
  EXPECT_EQ(Call("GetHtmlFile", {id, kBrowserId, false}).toString(),
            dataFiles + "/" + kBrowserId + "res.html");
}

// The compiled style sheet and the template's metadata are kept from page to page; a page made
// after either changed on disk shows the change, and a sheet that became invalid fails the page.
TEST_F(PagesTest, PagesFollowChangesToTheirStyleSheetAndTemplate) {
  const QString file = dataFiles + "/processsupport.xsl";
  const auto writeSheet = [&](const QString& text) {
    test::WriteFile(file,
                    (R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)"
                     R"(<xsl:output method="text"/><xsl:param name="template-description"/>)"
                     R"(<xsl:template match="/">)" +
                     text +
                     R"(<xsl:value-of select="$template-description"/></xsl:template>)"
                     "</xsl:stylesheet>")
                        .toUtf8());
  };
  const QString id = OpenNewProject();
  writeSheet("one:");
  EXPECT_EQ(Html(id), "one:Bokslut för aktiebolag\r\n");
  EXPECT_EQ(Html(id), "one:Bokslut för aktiebolag\r\n");

  writeSheet("second:");  // rewritten in place
  EXPECT_EQ(Html(id), "second:Bokslut för aktiebolag\r\n");
  const QString beside = dataFiles + "/new.xsl";
  test::WriteFile(beside, test::ReadFile(file).replace("second:", "third-:"));
  ASSERT_TRUE(QFile::remove(file) && QFile::rename(beside, file));  // same size, another file
  EXPECT_EQ(Html(id), "third-:Bokslut för aktiebolag\r\n");

  {
    TTemplateFile writer(templateFile, TTemplateFileMode::tfmWrite);
    writer.Metadata().Name = "Bokslut";
    writer.Metadata().Description = "Bokslut, ny utgåva";
    writer.Metadata().TemplateType = "WorkflowTemplate";
    writer.AddFileFromDisk("Data.xml", SourceFile("data/demo/Data.xml"));
    writer.WriteMetadata();
    writer.Finish();
  }
  EXPECT_EQ(Html(id), "third-:Bokslut, ny utgåva\r\n");

  test::WriteFile(file, "<xsl:stylesheet");
  EXPECT_EQ(HtmlFile(id), "");
  EXPECT_NE(Kept(), "");
}

TEST_F(PagesTest, PagesThatCannotBeMadeKeepAMessageAndWriteNothingElsewhere) {
  const QString id = OpenNewProject();
  const QString outside = QDir(dataFiles).absoluteFilePath("../escaped");
  const struct {
    QString project, browser;
    std::function<void()> setUp;
  } cases[] = {
      {"../../" + id, kBrowserId, {}},
      {id.toLower() + "/x", kBrowserId, {}},
      {id, "../escaped", {}},
      {id, "{" + id + "}/../../escaped", {}},
      {id, kBrowserId, [&] { QFile::remove(dataFiles + "/processsupport.xsl"); }},
      {id, kBrowserId,
       [&] {
         TRegistry user;
         ASSERT_TRUE(user.OpenKey(kSettingsKey, true));
         user.WriteString("WorkflowDataFiles", "");
       }},
      // A project the engine does not know gives no page.
      {"00000000-0000-0000-0000-000000000001", kBrowserId, {}},
  };
  for (const auto& c : cases) {
    if (c.setUp) c.setUp();
    debuglog::ScopedCapture log;
    EXPECT_EQ(HtmlFile(c.project, false, -1, c.browser), "")
        << c.project.toStdString() << " " << c.browser.toStdString();
    EXPECT_NE(Kept(), "") << c.project.toStdString() << " " << c.browser.toStdString();
    EXPECT_TRUE(log.Contains("GetHtmlFile end Result:"));
    EXPECT_FALSE(QFileInfo::exists(outside + "res.html"));
  }
  debuglog::ScopedCapture log;
  EXPECT_EQ(HtmlFile(""), "");
  EXPECT_EQ(Kept(), "");
  EXPECT_FALSE(log.Contains("GetHtmlFile end")) << "an empty id is no request";
}

TEST_F(PagesTest, PageOfAProjectTheEngineDoesNotKnowKeepsTheEnginesReason) {
  const QString unknown = "00000000-0000-0000-0000-000000000001";
  EXPECT_EQ(HtmlFile(unknown), "");
  EXPECT_EQ(Kept(),
            "The project file id \"" + unknown + "\" is not open: it was closed or never given here.");
  // Open here, but gone from the engine behind the server.
  const QString id = OpenNewProject();
  TBrumkorDllTalk::GetInstance().CloseProject(id);
  EXPECT_EQ(HtmlFile(id), "");
  EXPECT_EQ(Kept(), "Unknown project id \"" + id + "\".");
}

TEST_F(PagesTest, AttachingFilesThatTheDocumentsRefuseLeavesNoLink) {
  const QString id = OpenNewProject();
  const QString keys = "BId=" + kBrowserId + "|PId=" + id + "|NId=kontoutdrag";
  const struct {
    QString name;
    bool handled, added, asLink, result;
    QString file;
    int documents;
  } cases[] = {
      {"not handled", false, true, true, false, "/etc/hostname", 0},
      {"handled, nothing added", true, false, true, true, "/etc/hostname", 0},
      {"missing linked file", true, true, true, false, folder + "/missing.pdf", 0},
      {"embedded file that is not valid", true, true, false, false, folder + "/", 0},
  };
  for (const auto& c : cases) {
    sink.handled = c.handled;
    sink.added = c.added;
    sink.asLink = c.asLink;
    sink.file = c.file;
    sink.description = "Bilaga";
    sink.events.clear();
    EXPECT_EQ(Page("OnAddFile", {keys}).toBool(), c.result) << c.name.toStdString();
    EXPECT_EQ(sink.events.contains("refresh:" + id), c.result) << c.name.toStdString();
    EXPECT_EQ(App().Projects().FindById(id)->Documents.GetCount(), c.documents) << c.name.toStdString();
    EXPECT_FALSE(EngineXml(id).contains("Bilaga")) << c.name.toStdString();
  }
  // A project without a record asks nobody.
  sink.events.clear();
  EXPECT_FALSE(
      Page("OnAddFile", {"BId=" + kBrowserId + "|PId=00000000-0000-0000-0000-000000000001|NId=x"}).toBool());
  EXPECT_TRUE(sink.events.isEmpty());

  // A client that closes the project while it is asked: nothing is linked, nothing breaks.
  sink.handled = sink.added = sink.asLink = true;
  sink.file = test::WriteFile(folder + "/a.pdf", "a");
  sink.duringAddFile = [&] { App().CloseProject(id); };
  debuglog::ScopedCapture log;
  EXPECT_FALSE(Page("OnAddFile", {keys}).toBool());
  EXPECT_TRUE(log.Contains("Exception in TWFWebBrowser.OnAddFile."));
  EXPECT_EQ(App().Projects().Count(), 0);
}

TEST_F(PagesTest, SnapshotsExchangeTheDocumentsAndRelinkThem) {
  const QString id = OpenNewProject();
  const QString source = test::WriteFile(test::MakeTempFolder("docs") + "/lager.txt", "lager 2025");
  const struct {
    QString node, file, description;
    bool asLink;
  } attached[] = {
      {"kontoutdrag", test::WriteFile(folder + "/a.pdf", "a"), "Underlag A", true},
      {"lagerlista", source, "Inventering", false},
  };
  for (const auto& a : attached) {
    sink.file = a.file;
    sink.description = a.description;
    sink.asLink = a.asLink;
    ASSERT_TRUE(Page("OnAddFile", {"BId=" + kBrowserId + "|PId=" + id + "|NId=" + a.node}).toBool());
  }
  QFile::remove(source);  // the project keeps its own copy
  TProjectFile* record = App().Projects().FindById(id);
  ASSERT_EQ(record->Documents.GetCount(), 2);
  QStringList oldFileIds;
  for (int i = 0; i < 2; ++i) oldFileIds << nodelink::FileId(*record->Documents.GetDocument(i));

  // The client sends back what it got, plus a web address that another program tied to a step.
  const QString snapshot = Call("GetExternalDocumentsSnapshot", {id}).toString();
  ASSERT_TRUE(QFileInfo::exists(snapshot));
  {
    TExternalDocumentManager documents(/*keepFiles=*/true);
    documents.LoadFromSnapshot(LoadED_SnapshotFile(snapshot));
    XmlDocument link;
    XmlElement root = link.CreateRoot("workflow_externalDoc");
    root.AddChild("file-id", "x");
    root.AddChild("node-id", "kontoutdrag");
    TExternalDocument* web = documents.AddUrl("https://www.bolagsverket.se", "", "Bolagsverket");
    ASSERT_NE(web, nullptr);
    TExternalDocument::AssignMetadata(link, web->Metadata());
    SaveED_SnapshotFile(documents.SaveToSnapshot(), snapshot);
  }
  client.Call(path, "SetExternalDocumentsSnapshot", {id, snapshot});
  EXPECT_EQ(Kept(), "") << "every document is linked again without a word";
  ASSERT_EQ(record->Documents.GetCount(), 3);
  const QString xml = EngineXml(id);
  for (int i = 0; i < 3; ++i) {
    const QString fileId = nodelink::FileId(*record->Documents.GetDocument(i));
    EXPECT_FALSE(fileId.isEmpty());
    EXPECT_FALSE(oldFileIds.contains(fileId)) << "linked again in the engine";
    EXPECT_TRUE(xml.contains(fileId));
  }
  for (const QString& old : oldFileIds) EXPECT_FALSE(xml.contains(old));
  EXPECT_TRUE(QFileInfo::exists(snapshot)) << "the snapshot is the client's";
  // The page shows the embedded file under its step by its name, on screen and on paper.
  for (const bool print : {false, true}) {
    const QString page = QString::fromUtf8(test::ReadFile(HtmlFile(id, print)));
    EXPECT_TRUE(page.contains("lager.txt") && page.contains("Inventering")) << print;
    EXPECT_TRUE(page.contains("a.pdf")) << print;
  }

  // Saved and opened again, the embedded document still has its bytes and its step.
  ASSERT_TRUE(Call("SaveDataToFile", {id, projectFile}).toBool()) << Kept().toStdString();
  Call("CloseProject", {id});
  const QString again = client.Call(path, "OpenProject", {projectFile, "", "", "AB"}).value(0).toString();
  ASSERT_EQ(again.size(), 36) << Kept().toStdString();
  record = App().Projects().FindById(again);
  ASSERT_EQ(record->Documents.GetCount(), 3);
  const TExternalDocument& embedded = *record->Documents.GetDocument(1);
  ASSERT_TRUE(embedded.IsEmbedded());
  EXPECT_EQ(test::ReadFile(embedded.TempFileName()), "lager 2025");
  EXPECT_TRUE(EngineXml(again).contains(nodelink::FileId(embedded)));
  const QString newFileId = nodelink::FileId(*record->Documents.GetDocument(0));

  // A snapshot that cannot be loaded changes nothing, not even the links.
  const QString broken = test::WriteFile(folder + "/broken.xml", "<ED_Snapshot>");
  EXPECT_THROW(client.Call(path, "SetExternalDocumentsSnapshot", {again, broken}),
               automation::EAutomationError);
  EXPECT_TRUE(EngineXml(again).contains(newFileId));
  EXPECT_EQ(record->Documents.GetCount(), 3);
  for (const char* method : {"GetExternalDocumentsSnapshot", "SetExternalDocumentsSnapshot"}) {
    QVariantList args{"00000000-0000-0000-0000-000000000001"};
    if (QString(method).startsWith("Set")) args << snapshot;
    EXPECT_THROW(client.Call(path, method, args), automation::EAutomationError) << method;
  }
}

// A file attached or deleted on the page after a program read the documents: the list that
// program hands back would undo it, so it is refused and the page's change stays.
TEST_F(PagesTest, ASnapshotReadBeforeThePageChangedTheDocumentsIsRefused) {
  const QString id = OpenNewProject();
  const QString keys = "BId=" + kBrowserId + "|PId=" + id + "|NId=kontoutdrag";
  sink.file = test::WriteFile(folder + "/a.pdf", "a");
  sink.description = "Underlag A";
  ASSERT_TRUE(Page("OnAddFile", {keys}).toBool());
  TProjectFile* record = App().Projects().FindById(id);
  ASSERT_EQ(record->Documents.GetCount(), 1);
  // Each snapshot taken links the documents anew: the page shows the new file ids.
  const auto firstFileId = [&] { return nodelink::FileId(*record->Documents.GetDocument(0)); };
  const struct {
    const char* name;
    std::function<void()> change;
    int documentsAfter;
  } changes[] = {
      {"a file attached", [&] { ASSERT_TRUE(Page("OnAddFile", {keys}).toBool()); }, 2},
      {"a file deleted",
       [&] { ASSERT_TRUE(Page("OnDeleteFile", {keys + "|FId=" + firstFileId()}).toBool()); }, 1},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    const QString snapshot = Call("GetExternalDocumentsSnapshot", {id}).toString();
    c.change();
    ASSERT_EQ(record->Documents.GetCount(), c.documentsAfter);
    client.Call(path, "SetExternalDocumentsSnapshot", {id, snapshot});
    EXPECT_TRUE(Kept().startsWith("The documents of the project " + id + " were changed after"));
    EXPECT_EQ(record->Documents.GetCount(), c.documentsAfter) << "the page's change stays";
    // Read again, the same list is taken.
    client.Call(path, "SetExternalDocumentsSnapshot", {id, Call("GetExternalDocumentsSnapshot", {id})});
    EXPECT_EQ(Kept(), "");
    EXPECT_EQ(record->Documents.GetCount(), c.documentsAfter);
  }
  Call("CloseProject", {id});
}

// The page's changes report themselves like every other call: every opening of the project hears
// of it once when the call ends, also when the engine fails after it was asked (it may have taken
// the change first), and what it reads then already shows the change. A status click the page shows
// already: only the other openings hear of it.
TEST_F(PagesTest, APageChangeRefreshesEveryOpeningOnceAlsoWhenTheEngineFailsAfterwards) {
  const QString id = OpenNewProject();
  const QString hooked = Call("HookOntoProject", {projectFile}).toString();
  ASSERT_EQ(hooked.size(), 36) << Kept().toStdString();
  const QString keys = "BId=" + kBrowserId + "|PId=" + id + "|NId=kontoutdrag";
  sink.file = test::WriteFile(folder + "/a.pdf", "a");
  sink.description = "Underlag A";
  QHash<QString, QString> heard;  // what each opening's page read when it heard of the change
  sink.onRefresh = [&](const QString& refreshed) { heard.insert(refreshed, EngineXml(refreshed)); };
  const struct {
    const char* name;
    std::function<void()> change;
    bool itself;  // the page's own opening hears of it too
  } cases[] = {
      {"notes",
       [&] {
         Page("OnChangeNotes", {id + " NOTE anteckning-uppdrag", "Pärmen ligger i arkivet"});
       },
       true},
      {"notes the engine refuses",
       [&] {
         debuglog::ScopedCapture log;
         Page("OnChangeNotes", {id + " NOTE kontoutdrag", "Ingen anteckning"});
         EXPECT_TRUE(log.Contains("Exception in TWFWebBrowser.OnChangeNotes."));
       },
       true},
      {"a check box",
       [&] {
         Page("OnClickStatusCheckbox", {id + " CHECK uppdragsbrev", " 1 ", "AB"});
       },
       false},
      {"a radio button",
       [&] {
         Page("OnClickStatusRadioButton", {id + " RADIO regelverk", "K3", "AB"});
       },
       false},
      {"a status click the engine refuses",
       [&] {
         debuglog::ScopedCapture log;
         Page("OnClickStatusRadioButton", {id + " RADIO regelverk", "K9", "AB"});
         EXPECT_TRUE(log.Contains("Exception in TWFWebBrowser.OnClickStatusRadioButton."));
       },
       false},
      {"a file attached", [&] { EXPECT_TRUE(Page("OnAddFile", {keys}).toBool()); }, true},
      {"a file deleted",
       [&] {
         const QString fileId = nodelink::FileId(*App().Projects().FindById(id)->Documents.GetDocument(0));
         EXPECT_TRUE(Page("OnDeleteFile", {keys + "|FId=" + fileId}).toBool());
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink.events.clear();
    heard.clear();
    c.change();
    EXPECT_EQ(sink.events.count("refresh:" + id), c.itself ? 1 : 0) << sink.events.join(' ').toStdString();
    EXPECT_EQ(sink.events.count("refresh:" + hooked), 1) << sink.events.join(' ').toStdString();
    for (auto it = heard.cbegin(); it != heard.cend(); ++it)
      EXPECT_EQ(it.value(), EngineXml(it.key())) << "the refresh came before the change";
  }
  Call("CloseProject", {hooked});
  Call("CloseProject", {id});
}

// A snapshot whose embedded documents name no temp copy of ours: a file elsewhere, the temp folder
// itself, a copy that is gone. Those are left out with a word; the rest is taken and still saves.
TEST_F(PagesTest, SnapshotDocumentsWithoutTheirTempCopyAreLeftOutAndTheProjectStillSaves) {
  const QString id = OpenNewProject();
  const QString outside = test::WriteFile(folder + "/hemlig.txt", "hemlig");
  const QString snapshot = Call("GetExternalDocumentsSnapshot", {id}).toString();
  {
    TExternalDocumentManager documents(/*keepFiles=*/true);
    documents.LoadFromSnapshot(LoadED_SnapshotFile(snapshot));
    const QString docs = test::MakeTempFolder("docs");
    for (const char* name : {"utanfor.txt", "mappen.txt", "borta.txt", "kvar.txt"})
      ASSERT_NE(documents.AddEmbedded(test::WriteFile(docs + "/" + name, name), "", nullptr, false, name),
                nullptr);
    ASSERT_NE(documents.AddLinked(outside, "", nullptr, "Länkad"), nullptr);
    TXMLED_SnapshotType out = documents.SaveToSnapshot();
    std::vector<TXMLItemType> items = out.Get_Child_list().Items();
    ASSERT_EQ(items.size(), 5U);
    items[0].Set_tempfile(outside);
    items[1].Set_tempfile(GetTempFilePath());
    ASSERT_TRUE(QFile::remove(items[2].Get_tempfile()));
    SaveED_SnapshotFile(out, snapshot);
  }
  client.Call(path, "SetExternalDocumentsSnapshot", {id, snapshot});
  const QString kept = Kept();
  EXPECT_TRUE(kept.startsWith("These documents were left out:")) << kept.toStdString();
  for (const char* name : {"utanfor.txt", "mappen.txt", "borta.txt"})
    EXPECT_TRUE(kept.contains(name)) << name;
  EXPECT_FALSE(kept.contains("kvar.txt"));
  const TProjectFile* record = App().Projects().FindById(id);
  ASSERT_EQ(record->Documents.GetCount(), 2) << "the embedded document with its copy and the linked one";

  ASSERT_TRUE(Call("SaveDataToFile", {id, projectFile}).toBool()) << Kept().toStdString();
  EXPECT_EQ(Kept(), "");
  ASSERT_TRUE(Call("SaveDataToFile", {id, projectFile}).toBool()) << "and every later save";
  EXPECT_EQ(test::ReadFile(outside), "hemlig") << "a file elsewhere is neither taken nor touched";
  Call("CloseProject", {id});
  const QString again = client.Call(path, "OpenProject", {projectFile, "", "", "AB"}).value(0).toString();
  ASSERT_EQ(again.size(), 36) << Kept().toStdString();
  record = App().Projects().FindById(again);
  ASSERT_EQ(record->Documents.GetCount(), 2);
  EXPECT_EQ(test::ReadFile(record->Documents.GetDocument(0)->TempFileName()), "kvar.txt");
}

// Another program hands the project as many documents as a snapshot may hold, more than the
// project file may: the save refuses them with a message, and the file as it was opens again.
TEST_F(PagesTest, ASaveThatCouldNotBeOpenedAgainIsRefusedAndTheFileStays) {
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Software\\Tessdal Lexfors\\Common settings\\Limits", true));
  user.WriteString("MaxEntryCount", "20");
  const QString id = OpenNewProject();
  const QByteArray saved = test::ReadFile(projectFile);
  const QString snapshot = Call("GetExternalDocumentsSnapshot", {id}).toString();
  {
    TExternalDocumentManager documents(/*keepFiles=*/true);
    documents.LoadFromSnapshot(LoadED_SnapshotFile(snapshot));
    const QString linked = test::WriteFile(folder + "/a.pdf", "a");
    for (int i = 0; i < 20; ++i)
      ASSERT_NE(documents.AddLinked(linked, "", nullptr, QString::number(i)), nullptr);
    SaveED_SnapshotFile(documents.SaveToSnapshot(), snapshot);
  }
  client.Call(path, "SetExternalDocumentsSnapshot", {id, snapshot});
  ASSERT_EQ(App().Projects().FindById(id)->Documents.GetCount(), 20);

  EXPECT_FALSE(Call("SaveDataToFile", {id, projectFile}).toBool());
  EXPECT_EQ(Kept(), "The file " + projectFile +
                        " has not been saved and is as it was before: it would hold more than 20 entries, "
                        "the most that is read from one file.");
  EXPECT_EQ(test::ReadFile(projectFile), saved);
  Call("CloseProject", {id});
  const QString again = client.Call(path, "OpenProject", {projectFile, "", "", "AB"}).value(0).toString();
  ASSERT_EQ(again.size(), 36) << Kept().toStdString();
  EXPECT_EQ(App().Projects().FindById(again)->Documents.GetCount(), 0);
  EXPECT_EQ(Call("GetCustomerName", {again}).toString(), "Kund AB");
}

TEST_F(PagesTest, AFailedYearChangeKeepsTheTemplateName) {
  const QString id = OpenNewProject();
  const int tempBefore = TempFiles().size();
  Call("SetCurrentYear", {id, "not a year"});
  EXPECT_NE(Kept(), "");
  EXPECT_EQ(Call("GetTemplateName", {id}).toString(), "Bokslut");
  EXPECT_EQ(Call("GetCurrentYear", {id}).toString(), kYear1);
  EXPECT_EQ(TempFiles().size(), tempBefore + 1) << "the engine's copy of the definition stays";

  // Without the template installed the year is not changed.
  QFile::remove(templateFile);
  Call("SetCurrentYear", {id, kYear2});
  EXPECT_NE(Kept(), "");
  EXPECT_EQ(Call("GetCurrentYear", {id}).toString(), kYear1);
  EXPECT_TRUE(Call("SaveDataToFile", {id, projectFile}).toBool()) << Kept().toStdString();
}

// Which program opens a link or a document was asked of xdg-mime on the serving thread, twice for a
// link, each answer taking seconds on a loaded machine: every client waited that long per click.
// The page's call is answered at once; a missing program is told of afterwards.
TEST_F(PagesTest, APageClickThatOpensSomethingIsAnsweredBeforeItsProgramIsLookedUp) {
  const QString id = OpenNewProject();
  sink.file = test::WriteFile(folder + "/a.pdf", "a");
  ASSERT_TRUE(Page("OnAddFile", {"BId=" + kBrowserId + "|PId=" + id + "|NId=kontoutdrag"}).toBool());
  const QString fileId = nodelink::FileId(*App().Projects().FindById(id)->Documents.GetDocument(0));
  // No type has a program; the opener and launcher would open anything.
  const test::ProgramsOnPath programs(
      {{"xdg-open", "exit 0"}, {"gio", "exit 0"}, {"xdg-mime", test::SlowXdgMime(5)}});
  const test::ScopedRecordingMessages messages;
  const std::pair<QString, QString> clicks[] = {
      {"OnClickLink", id + " LINK l1 \"https://www.bolagsverket.se\""},
      {"OnShowFile", "BId=" + kBrowserId + "|PId=" + id + "|FId=" + fileId},
  };
  for (const auto& [method, address] : clicks) {
    QElapsedTimer timer;
    timer.start();
    Page(method, {address});
    EXPECT_LT(timer.elapsed(), 3000) << method.toStdString() << " waited on the look-up";
  }
  EXPECT_TRUE(bustest::WaitUntil([&] { return messages->noticed.size() >= 2; }, 90000));
  QStringList noticed = messages->noticed;
  noticed.sort();
  EXPECT_EQ(noticed, QStringList({"1709 No web browser is installed.", "2800 Not an associated file."}));
}

TEST_F(PagesTest, PageObjectServesOnlyItsCreatorAndOpensOnlyWebAddresses) {
  test::FakeShell shell;
  shell.anyHandler = "viewer.desktop";  // documents and addresses open through Open
  const ScopedShell useShell(shell);
  const QString id = OpenNewProject();
  const QString check = id + " CHECK uppdragsbrev";

  BusClient other("other");
  debuglog::ScopedCapture log;
  EXPECT_THROW(Page(other, "OnClickStatusCheckbox", {check, "1", "XX"}), automation::EAutomationError);
  EXPECT_FALSE(EngineXml(id).contains(QRegularExpression(R"(CHECK uppdragsbrev"[^>]*selected="true")")));
  EXPECT_TRUE(log.Contains("Exception in TWFWebBrowser.OnClickStatusCheckbox."));

  const struct {
    QString link;
    QStringList opened;
  } cases[] = {
      {id + " LINK l1 \"https://www.bolagsverket.se\"", {"https://www.bolagsverket.se in "}},
      {id + ",LINK,l1,mailto:info@example.se,x", {"mailto:info@example.se in "}},
      {id + " LINK l1 \"file:///etc/passwd\"", {}},
      {id + " LINK l1 \"--help\"", {}},
      {id + " LINK l1", {}},
  };
  for (const auto& c : cases) {
    shell.opened.clear();
    Page("OnClickLink", {c.link});
    EXPECT_EQ(shell.opened, c.opened) << c.link.toStdString();
  }

  // Groups: only the upper-case word marks the node; the rest is trimmed.
  Page("OnExpandNode", {id + " expanded periodiseringar", true});
  EXPECT_TRUE(
      EngineXml(id).contains(QRegularExpression(R"(EXPANDED periodiseringar"[^>]*expanded="false")")));
  Page("OnExpandNode", {id + " EXPANDED  periodiseringar ", true});
  EXPECT_TRUE(EngineXml(id).contains(QRegularExpression(R"(EXPANDED periodiseringar"[^>]*expanded="true")")));

  // A command goes to the clients with the page's keys.
  sink.events.clear();
  Page("OnClickCommand",
       {"BId=" + kBrowserId + "|PId=" + id + "|NId=k1|Prog=|Cmd=AssociatedToFile|Param=a|b"});
  EXPECT_EQ(sink.events, (QStringList{"ok:", "execute:,k1,AssociatedToFile,a"}));
}

TEST_F(PagesTest, PagesAreTheUsersAloneAndGoWithTheClientThatAskedForThem) {
  const QString id = OpenNewProject();
  const QString mine = HtmlFile(id);
  BusClient other("other");
  const QString otherPath = other.Factory("GetActiveObject");
  ASSERT_EQ(otherPath, path);
  const QString theirs =
      other.Call(path, "GetHtmlFileEx", {id, "{11111111-2222-3333-4444-555555555555}", false, -1})
          .value(0)
          .toString();
  for (const QString& page : {mine, theirs}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &st), 0) << page.toStdString();
    EXPECT_EQ(st.st_mode & 0777, 0600u) << page.toStdString();
  }
  other.Leave();  // as a killed program leaves the bus
  EXPECT_TRUE(test::WaitUntil([&] { return !QFileInfo::exists(theirs); }));
  EXPECT_TRUE(QFileInfo::exists(mine));
  server.reset();
  EXPECT_FALSE(QFileInfo::exists(mine)) << "the pages go with the object";
}

// A browser id names the page files of one client's view. Another client that names a view the
// same (the desktop prints under a fixed name) gets pages of its own: the first client's page is
// neither written over with another project nor deleted when the other client leaves.
TEST_F(PagesTest, ABrowserIdsPagesAreTheClientsThatFirstUsedIt) {
  const QString id = OpenNewProject();
  QHash<bool, QString> mine;
  QHash<bool, QByteArray> before;
  for (const bool print : {false, true}) {
    mine[print] = HtmlFile(id, print);
    ASSERT_FALSE(mine[print].isEmpty()) << Kept().toStdString();
    before[print] = test::ReadFile(mine[print]);
  }

  BusClient sibling("sibling");  // on the desktop's object, with the desktop's project
  ASSERT_EQ(sibling.Factory("GetActiveObject"), path);
  BusClient stranger("stranger");  // on an object of its own, with a project of its own
  const QString own = stranger.Factory("CreateObject");
  const QString theirs =
      stranger.Call(own, "NewProject", {templateFile, kYear1, "CD", "556000-0002"}).value(0).toString();
  ASSERT_EQ(theirs.size(), 36) << stranger.LastException(own).toStdString();
  stranger.Call(own, "SetCustomerName", {theirs, "Annan kund"});
  const struct {
    BusClient& caller;
    QString object, project;
  } callers[] = {{sibling, path, id}, {stranger, own, theirs}};
  QStringList pages;
  for (const auto& c : callers) {
    for (const bool print : {false, true}) {
      SCOPED_TRACE(c.object.toStdString() + (print ? " print" : " screen"));
      const QString page =
          c.caller.Call(c.object, "GetHtmlFileEx", {c.project, kBrowserId, print, -1}).value(0).toString();
      ASSERT_FALSE(page.isEmpty()) << c.caller.LastException(c.object).toStdString();
      EXPECT_NE(page, mine[print]);
      EXPECT_FALSE(pages.contains(page)) << "each client's page is its own";
      EXPECT_TRUE(IsWorkflowPageFile(page)) << page.toStdString();
      EXPECT_EQ(
          c.caller.Call(c.object, "GetHtmlFileEx", {c.project, kBrowserId, print, -1}).value(0).toString(),
          page)
          << "the same again";
      pages << page;
      EXPECT_EQ(test::ReadFile(mine[print]), before[print]);
    }
  }
  EXPECT_TRUE(QString::fromUtf8(test::ReadFile(pages.last())).contains("Annan kund"));

  // Once both left, with what they were handed, the desktop's pages are still there and its own.
  const QString siblingCopy = sibling.Call(path, "LoadTemplate", {templateFile}).value(0).toString();
  ASSERT_TRUE(QFileInfo::exists(siblingCopy));
  sibling.Leave();
  stranger.Leave();
  EXPECT_TRUE(test::WaitUntil([&] { return !QFileInfo::exists(siblingCopy); }));
  EXPECT_TRUE(test::WaitUntil([&] { return server->Automation().Objects().Find(own) == nullptr; }));
  for (const QString& page : pages) EXPECT_TRUE(test::WaitUntil([&] { return !QFileInfo::exists(page); }));
  for (const bool print : {false, true}) {
    EXPECT_EQ(test::ReadFile(mine[print]), before[print]) << "the desktop's page stays with the desktop";
    EXPECT_EQ(HtmlFile(id, print), mine[print]);
  }
}

TEST_F(PagesTest, TemplatesAreReadAndWrittenForTheClients) {
  const QString data = Call("LoadTemplate", {templateFile}).toString();
  ASSERT_TRUE(QFileInfo::exists(data)) << Kept().toStdString();
  EXPECT_EQ(test::ReadFile(data), test::ReadFile(SourceFile("data/demo/Data.xml")));

  const QString written = Call("SaveTemplate", {data, "", false, false}).toString();
  EXPECT_EQ(ui.proposed, QStringList{"Ny mall"});
  ASSERT_EQ(QFileInfo(written).absolutePath(), templates) << Kept().toStdString();
  const QString again = Call("LoadTemplate", {written}).toString();
  EXPECT_EQ(test::ReadFile(again), test::ReadFile(data));

  const QString system = MakeTemplate("System", SourceFile("data/demo/Data.xml"), TTemplateState::System);
  EXPECT_EQ(Call("SaveTemplate", {data, system, false, false}).toString(), "");
  EXPECT_EQ(ui.messages.size(), 1);
  for (const QString& f : {data, again}) QFile::remove(f);
}

TEST_F(PagesTest, TemplateCopiesGoWithTheClientThatAskedForThem) {
  const QString mine = Call("LoadTemplate", {templateFile}).toString();
  BusClient other("other");
  ASSERT_EQ(other.Factory("GetActiveObject"), path);
  const QString theirs = other.Call(path, "LoadTemplate", {templateFile}).value(0).toString();
  const QString again = other.Call(path, "LoadTemplate", {templateFile}).value(0).toString();
  for (const QString& copy : {mine, theirs, again})
    ASSERT_TRUE(QFileInfo::exists(copy)) << copy.toStdString();
  // One copy the client removed itself, as the owner may.
  ASSERT_TRUE(QFile::remove(again));
  other.Leave();  // as a killed program leaves the bus
  EXPECT_TRUE(test::WaitUntil([&] { return !QFileInfo::exists(theirs); }));
  EXPECT_TRUE(QFileInfo::exists(mine)) << "another client's copy stays while it is on the bus";
  QFile::remove(mine);
}

TEST_F(PagesTest, ObjectReleasedWhileTheNamingDialogIsOpenLivesUntilItCloses) {
  const QString data = Call("LoadTemplate", {templateFile}).toString();
  ASSERT_TRUE(QFileInfo::exists(data)) << Kept().toStdString();
  QPointer<TWFApplicationCom> app(&App());
  bool aliveWhileShown = false;
  ui.whileShown = [&] {
    // The client gives its reference back while the dialog is open.
    automation::CallMethod(client.Connection(), quillon::kBusName, quillon::kFactoryPath,
                           quillon::kFactoryInterface, "Release",
                           {QVariant::fromValue(QDBusObjectPath(path))});
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    aliveWhileShown = !app.isNull();
  };
  // Called as the server's own event loop calls it: no bus call of the test is waiting meanwhile.
  const QString written = app->SaveTemplate(data, "", false, false);
  EXPECT_TRUE(aliveWhileShown) << "the object saving the template was destroyed under it";
  EXPECT_EQ(QFileInfo(written).absolutePath(), templates);
  EXPECT_TRUE(bustest::WaitUntil([&] { return app.isNull(); })) << "the released object goes afterwards";
  QFile::remove(data);
}

TEST_F(PagesTest, PageObjectReleasedWhileAMessageIsShownLivesUntilItsCallReturns) {
  const QString id = OpenNewProject();
  sink.file = test::WriteFile(folder + "/a.pdf", "a");
  ASSERT_TRUE(Page("OnAddFile", {"BId=" + kBrowserId + "|PId=" + id + "|NId=kontoutdrag"}).toBool());
  const QString fileId = nodelink::FileId(*App().Projects().FindById(id)->Documents.GetDocument(0));

  test::FakeShell shell;
  shell.anyHandler = "viewer.desktop";
  shell.openWorks = false;
  const ScopedShell useShell(shell);
  QPointer<QObject> page(server->Automation().Objects().Find(web));
  bool shown = false;
  bool aliveWhileShown = false;
  // The message that the document could not be opened, with its own event loop.
  const test::ScopedRecordingMessages messages;
  messages->whileShown = [&] {
    shown = true;
    // The client gives the page object back while the message is open.
    automation::CallMethod(client.Connection(), quillon::kBusName, quillon::kFactoryPath,
                           quillon::kFactoryInterface, "Release",
                           {QVariant::fromValue(QDBusObjectPath(web))});
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    aliveWhileShown = !page.isNull();
  };
  // Called as the server's own event loop calls it: no bus call of the test is waiting meanwhile.
  qobject_cast<TWFWebBrowser*>(page.data())
      ->OnShowFile("BId=" + kBrowserId + "|PId=" + id + "|FId=" + fileId);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(aliveWhileShown) << "the page object was destroyed during its own call";
  EXPECT_TRUE(bustest::WaitUntil([&] { return page.isNull(); })) << "the released object goes afterwards";
}

// The server as the bus starts it on a machine without a desktop.
class NoDisplayPagesTest : public PagesTest {
 protected:
  NoDisplayPagesTest() { display = false; }
};

TEST_F(NoDisplayPagesTest, MessagesAndDialogsReachTheClientAtOnceInsteadOfWaiting) {
  const QString id = OpenNewProject();
  sink.file = test::WriteFile(folder + "/a.pdf", "a");
  ASSERT_TRUE(Page("OnAddFile", {"BId=" + kBrowserId + "|PId=" + id + "|NId=kontoutdrag"}).toBool());
  const QString fileId = nodelink::FileId(*App().Projects().FindById(id)->Documents.GetDocument(0));
  test::FakeShell shell;  // knows no programs
  const ScopedShell useShell(shell);

  EXPECT_FALSE(HasDisplay()) << "the offscreen platform shows nothing to anybody";
  // A document type without a program: the message goes to the page's client.
  debuglog::ScopedCapture log;
  QElapsedTimer timer;
  timer.start();
  Page("OnShowFile", {"BId=" + kBrowserId + "|PId=" + id + "|FId=" + fileId});
  // A message box would wait for ever; a busy machine takes a few seconds at most.
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_EQ(Kept(), "Not an associated file.");
  EXPECT_TRUE(log.Contains("Message not shown (no display): Not an associated file."));
  EXPECT_TRUE(shell.opened.isEmpty());

  // The naming dialog of a new template fails the call; nothing is written.
  const QString data = Call("LoadTemplate", {templateFile}).toString();
  const QStringList before = QDir(templates).entryList(QDir::Files);
  EXPECT_EQ(Call("SaveTemplate", {data, "", true, false}).toString(), "");
  EXPECT_EQ(Kept(),
            "The template's name cannot be asked for: the server has no display to show the dialog on.");
  EXPECT_EQ(QDir(templates).entryList(QDir::Files), before);
  QFile::remove(data);
}

// The program for a document or address is looked up after the page's call has answered: without
// one, or with an opener that fails, the message went to the debug log only and the user heard
// nothing. It is kept for the client whose call started the opening, even while another call runs
// then, and that client hears a refresh that names no project; it is taken once.
TEST_F(NoDisplayPagesTest, AFailureAfterTheCallHasAnsweredIsKeptForItsClientWhoHearsARefresh) {
  const QString id = OpenNewProject();
  sink.file = test::WriteFile(folder + "/a.pdf", "a");
  ASSERT_TRUE(Page("OnAddFile", {"BId=" + kBrowserId + "|PId=" + id + "|NId=kontoutdrag"}).toBool());
  const QString fileId = nodelink::FileId(*App().Projects().FindById(id)->Documents.GetDocument(0));
  const QString showFile = "BId=" + kBrowserId + "|PId=" + id + "|FId=" + fileId;
  const QString link = id + " LINK l1 \"https://www.bolagsverket.se\"";

  const struct {
    const char* what;
    QString method, address, handler;
    int openerStatus;
    QString text;
  } cases[] = {
      {"no program for the file", "OnShowFile", showFile, "", 0, "Not an associated file."},
      {"the file's opener fails", "OnShowFile", showFile, "viewer.desktop", 3, "Not an associated file."},
      {"no program for the address", "OnClickLink", link, "", 0, "No web browser is installed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeShell shell;
    shell.holdFailures = true;
    shell.anyHandler = c.handler;
    shell.openerStatus = c.openerStatus;
    const ScopedShell useShell(shell);
    sink.events.clear();
    Page(c.method, {c.address});
    EXPECT_EQ(Kept(), QString()) << "nothing failed while the call ran";
    ASSERT_EQ(shell.heldFailures.size(), 1u);
    {
      const CallMessages running{MessageRoute::Road()};  // another client's call runs meanwhile
      shell.ReportLate();
      EXPECT_EQ(running.Last(), QString()) << "the message went to the call that runs";
    }
    EXPECT_TRUE(bustest::WaitUntil([&] { return sink.events.contains("refresh:"); }))
        << sink.events.join(", ").toStdString();
    EXPECT_EQ(Kept(), c.text);
    EXPECT_EQ(Kept(), QString()) << "told once";
  }
  // A client that has left never comes back for it: nothing is kept.
  App().LateMessageRoad(":1.99999")("Not an associated file.");
  EXPECT_EQ(App().KeptMessage(":1.99999"), QString());
}

}  // namespace
}  // namespace jov
