// The HTML view frame with the real server and the stand-in engine: the page from the style sheet
// of the data files, worked through its own script, reloaded on the server's refresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <csignal>

#include "desktop/browser/WFHtmlViewComponent.h"
#include "desktop/browser/WorkflowWebPage.h"
#include "desktop/workflow/QuillonClient.h"
#include "platform/automation/InputDuringWaits.h"
#include "platform/debuglog/DebugLog.h"
#include "platform/shell/Shell.h"
#include "server/contract/QuillonContract.h"
#include "tests/desktop_web/WebViewSupport.h"
#include "tests/support/FakeShell.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/ServerFixture.h"

namespace jov {
namespace {

using webtest::Evaluate;
using webtest::LoadCounter;
using webtest::SheetReplaced;
using webtest::Text;

class WFHtmlViewFrameTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    component = std::make_unique<TWFHtmlViewComponent>();
    component->resize(1000, 760);
    component->show();
  }
  void TearDown() override { component.reset(); }

  TWFHtmlViewFrame& Frame() { return *component->Frame(); }
  QWebEnginePage* Page() { return Frame().WebBrowser()->page(); }
  // Shows the project and waits for the page.
  void Show() {
    LoadCounter loads(Page());
    component->ShowProject(projectId);
    ASSERT_TRUE(loads.WaitBeyond(0));
  }
  // Runs start, which makes the page refresh, and waits for the refresh to show.
  void WaitForRefresh(const std::function<void()>& start) {
    int shown = 0;
    const auto counting = QObject::connect(&Frame(), &TWFHtmlViewFrame::RefreshShown, [&] { ++shown; });
    start();
    const bool refreshed = test::WaitUntil([&] { return shown > 0; }, webtest::kLoadMs);
    QObject::disconnect(counting);
    ASSERT_TRUE(refreshed);
  }
  // Runs a statement of the page that makes the server refresh, and waits for the page to show it.
  void RunAndWaitForRefresh(const QString& statement) {
    WaitForRefresh([&] { Evaluate(Page(), statement); });
  }
  // Asks for the page again as any change would, and waits for it.
  void Refetch() {
    WaitForRefresh([&] { Manager().RefreshProject(projectId); });
  }
  QString Js(const QString& expression) { return Text(Page(), expression); }
  // The selector of the page's element whose attribute ends with the text.
  static QString With(const QString& element, const QString& attribute, const QString& end) {
    return QStringLiteral("document.querySelector('%1[%2$=\"%3\"]')").arg(element, attribute, end);
  }

  std::unique_ptr<TWFHtmlViewComponent> component;
};

TEST_F(WFHtmlViewFrameTest, ThePagesOwnScriptReachesTheEngineAndTheRefreshReloadsIt) {
  Show();
  EXPECT_EQ(Frame().HtmlFiles(), QStringList{dataFiles + "/" + Frame().BrowserId() + "res.html"});
  // Written and shown as UTF-8, the number and period as the office writes them.
  const QString header = Js("document.querySelector('header').innerText");
  EXPECT_TRUE(header.contains(test::kCustomer)) << header.toStdString();
  EXPECT_TRUE(header.contains("556036-0793")) << header.toStdString();
  EXPECT_TRUE(header.contains("2025-01-01 – 2025-12-31")) << header.toStdString();
  EXPECT_EQ(Js("getComputedStyle(document.querySelector('textarea')).fontFamily"),
            Js("getComputedStyle(document.body).fontFamily"));
  webtest::SavePicture(component.get(), "workflow-page");

  // A check box, a radio button and a group: the engine takes them; no refresh is asked for.
  const QString box = With("input.wf-check", "data-address", " CHECK uppdragsbrev");
  const QString radio = "document.querySelector('input.wf-radio[name=\"regelverk\"][value=\"K3\"]')";
  const QString group = With("div.group", "data-address", " EXPANDED periodiseringar");
  ASSERT_EQ(Js(box + ".checked"), "false");
  ASSERT_EQ(Js(group + ".classList.contains('collapsed')"), "true");
  Evaluate(Page(), box + ".click()");
  Evaluate(Page(), radio + ".click()");
  Evaluate(Page(), group + ".querySelector('button.toggle').click()");
  Refetch();
  EXPECT_EQ(Js(box + ".checked"), "true");
  EXPECT_TRUE(Js(box + ".closest('.node').innerText").contains("AB")) << "signed by the project's user";
  EXPECT_EQ(Js(radio + ".checked"), "true");
  EXPECT_EQ(Js(group + ".classList.contains('collapsed')"), "false");

  // A note: the server refreshes and the page shows the note as written.
  const QString note = With("textarea.wf-note", "data-address", " NOTE anteckning-uppdrag");
  RunAndWaitForRefresh(note + ".value = 'Ring Åsa om \"bokslutet\"'; " + note +
                       ".dispatchEvent(new Event('change'))");
  EXPECT_EQ(Js(note + ".value"), "Ring Åsa om \"bokslutet\"");

  // A command for the program itself reaches the manager's observers.
  QStringList commands;
  const auto subscription = Manager().AddProjectObserver(
      [&](const QString& id, int kind, TWorkflowManager::ProjectEventParam param) {
        if (kind != TWorkflowManager::kExecuteCommand) return;
        auto* data = std::get<TWorkflowManager::TExecuteCommandData*>(param);
        commands << id + " " + data->NodeId + " " + data->Command;
      });
  Evaluate(Page(), "document.querySelector('button.wf-command[data-keys*=\"NId=kundregister|\"]').click()");
  EXPECT_EQ(commands, QStringList{projectId + " kundregister StartTessdalPello"});

  // The three Boolean methods answer the script at once; a name in another case works too.
  dialogs->attach = test::WriteFile(test::MakeTempFolder("attach") + "/avtal.txt", "avtal");
  const QString addKeys = With("button.wf-add", "data-keys", "NId=uppdragsbrev") + ".dataset.keys";
  EXPECT_EQ(Js("window.external.onaddfile(" + addKeys + ")"), "true");
  ASSERT_TRUE(test::WaitUntil([&] { return Js("String(document.querySelector('a.wf-show'))") != "null"; },
                              webtest::kLoadMs));
  EXPECT_EQ(Js("document.querySelector('a.wf-show').textContent"), "avtal.txt");
  EXPECT_EQ(Js("window.external.OnShowFile('PId=00000000-0000-0000-0000-000000000000|FId=x')"), "false");
  const QString deleteKeys = "document.querySelector('button.wf-delete').dataset.keys";
  EXPECT_EQ(Js("window.external.ONDELETEFILE(" + deleteKeys + ")"), "true");
  ASSERT_TRUE(test::WaitUntil([&] { return Js("String(document.querySelector('a.wf-show'))") == "null"; },
                              webtest::kLoadMs));
}

// Every refresh reloaded the page: the person lost the field they typed in, its caret and the keys
// typed meanwhile. The new page is carried into the shown one: the change shows, the note being
// typed keeps its text, caret and selection, the scroll stays, the page's own handlers still work
// and the panels' "all" boxes follow the new state. A page whose head changed is loaded anew.
TEST_F(WFHtmlViewFrameTest, ARefreshCarriesTheNewPageIntoTheShownOneInPlace) {
  Show();
  // The first box of a panel with an "all" box.
  const QString all = "document.querySelector('input.wf-all')";
  const QString rows =
      "document.querySelectorAll('input.wf-check[data-panel=\"' + " + all + ".dataset.panel + '\"]')";
  const QString address = Js(rows + "[0].dataset.address");
  ASSERT_NE(address, "<no answer>");
  const QString box = "document.querySelector('input.wf-check[data-address=\"" + address + "\"]')";
  const QString note = With("textarea.wf-note", "data-address", " NOTE anteckning-uppdrag");
  // The box's panel starts with every row unticked, whatever the tests before left.
  Evaluate(Page(),
           rows + ".forEach(e => window.external.OnClickStatusCheckbox(e.dataset.address, '0', 'AB'))");
  Manager().RefreshProject(projectId);
  ASSERT_TRUE(test::WaitUntil(
      [&] { return Js("Array.from(" + rows + ").filter(e => e.checked).length") == "0"; }, webtest::kLoadMs));
  QTest::qWait(300);
  LoadCounter loads(Page());
  ASSERT_EQ(Js(all + ".indeterminate"), "false");
  Evaluate(Page(), "window.stillTheSamePage = true; " + note + ".focus(); " + note +
                       ".select(); document.execCommand('insertText', false, 'Halvskrivet'); " + note +
                       ".setSelectionRange(2, 6); window.scrollTo(0, 200)");
  const QString scrolled = Js("String(window.scrollY)");
  ASSERT_NE(scrolled, "0");

  // Another program ticks the box: the server has it, the shown page does not.
  Evaluate(Page(), "window.external.OnClickStatusCheckbox(" + box + ".dataset.address, '1', 'AB')");
  Manager().RefreshProject(projectId);
  ASSERT_TRUE(test::WaitUntil([&] { return Js(box + ".checked") == "true"; }, webtest::kLoadMs));
  EXPECT_EQ(loads.loaded + loads.failed, 0) << "the page was loaded anew";
  EXPECT_EQ(Js("String(window.stillTheSamePage)"), "true");
  EXPECT_TRUE(Js(box + ".closest('.node').innerText").contains("AB")) << "signed by the project's user";
  EXPECT_EQ(Js(all + ".indeterminate"), "true") << "the panel's all box was not worked out again";
  EXPECT_EQ(Js("document.activeElement === " + note), "true");
  EXPECT_EQ(Js(note + ".value"), "Halvskrivet");
  EXPECT_EQ(Js("[" + note + ".selectionStart, " + note + ".selectionEnd].join()"), "2,6");
  EXPECT_EQ(Js("String(window.scrollY)"), scrolled);
  // A box the person clicked keeps the focus: another program's change to it shows all the same.
  Evaluate(Page(),
           box + ".focus(); window.external.OnClickStatusCheckbox(" + box + ".dataset.address, '0', 'AB')");
  Manager().RefreshProject(projectId);
  EXPECT_TRUE(test::WaitUntil([&] { return Js(box + ".checked") == "false"; }, webtest::kLoadMs));
  EXPECT_EQ(Js("document.activeElement === " + box), "true");
  // Another program's note shows in the focused note unless the person typed there: a note only
  // clicked into kept the old text, even once left, while the server held the new one.
  const QString noteAddress = Js(note + ".dataset.address");
  const auto otherProgramWrites = [&](const QString& text) {
    Evaluate(Page(), "window.external.OnChangeNotes('" + noteAddress + "', '" + text + "')");
    Manager().RefreshProject(projectId);
    return test::WaitUntil([&] { return Js(note + ".defaultValue") == text; }, webtest::kLoadMs);
  };
  const struct {
    const char* name;
    QString typed;  // nothing: the person only clicked in
    QString caret;  // the selection set before the other program's change
    QString shown;
    QString caretAfter;
  } cases[] = {
      {"clicked into", "", "5, 30", "Kort", "4,4"},
      {"typed into", "Mitt eget", "2, 6", "Mitt eget", "2,6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Evaluate(Page(), "document.activeElement.blur()");
    ASSERT_TRUE(otherProgramWrites("Ett längre besked från servern"));
    ASSERT_EQ(Js(note + ".value"), "Ett längre besked från servern");
    Evaluate(Page(), note + ".focus()");
    if (!c.typed.isEmpty())
      Evaluate(Page(), note + ".select(); document.execCommand('insertText', false, '" + c.typed + "')");
    Evaluate(Page(), note + ".setSelectionRange(" + c.caret + ")");
    EXPECT_TRUE(otherProgramWrites("Kort")) << "the note's default does not follow the server";
    EXPECT_EQ(Js(note + ".value"), c.shown);
    EXPECT_EQ(Js("document.activeElement === " + note), "true");
    EXPECT_EQ(Js("[" + note + ".selectionStart, " + note + ".selectionEnd].join()"), c.caretAfter);
  }
  // A file attached meanwhile comes in as new elements, whose handlers are the page's.
  dialogs->attach = test::WriteFile(test::MakeTempFolder("attach-in-place") + "/avtal.txt", "avtal");
  const QString addKeys = With("button.wf-add", "data-keys", "NId=uppdragsbrev") + ".dataset.keys";
  Evaluate(Page(), "window.external.OnAddFile(" + addKeys + ")");
  ASSERT_TRUE(test::WaitUntil(
      [&] { return Js("String(document.querySelector('button.wf-delete'))") != "null"; }, webtest::kLoadMs));
  Evaluate(Page(), "document.querySelector('button.wf-delete').click()");
  EXPECT_TRUE(test::WaitUntil(
      [&] { return Js("String(document.querySelector('button.wf-delete'))") == "null"; }, webtest::kLoadMs))
      << "the handler of a button carried in did not run";
  EXPECT_EQ(loads.loaded + loads.failed, 0) << "the page was loaded anew";
  EXPECT_EQ(Js("String(window.stillTheSamePage)"), "true");

  // A style sheet that gives the page another head: the page is loaded anew.
  const SheetReplaced sheet(dataFiles + "/processsupport.xsl");
  sheet.Write(QByteArray(sheet.Original()).replace("<style>", "<style>/* another head */"));
  Evaluate(Page(), "window.stillTheSamePage = true");
  LoadCounter reloads(Page());
  Manager().RefreshProject(projectId);
  ASSERT_TRUE(reloads.WaitBeyond(0));
  EXPECT_EQ(Js("String(window.stillTheSamePage)"), "undefined");
  EXPECT_TRUE(Js("document.head.innerHTML").contains("another head"));
}

// A note is sent when it loses the focus: one still being typed when the window saved and closed
// was lost.
TEST_F(WFHtmlViewFrameTest, ANoteBeingTypedReachesTheServerWhenTheViewCommitsIt) {
  Show();
  const QString note = With("textarea.wf-note", "data-address", " NOTE anteckning-uppdrag");
  // Typed as the user types: the page sends the note only when it loses the focus.
  Evaluate(Page(), note + ".focus(); " + note +
                       ".select(); document.execCommand('insertText', false, 'Avtal klart')");
  ASSERT_EQ(Js(note + ".value"), "Avtal klart");
  ASSERT_EQ(Js("document.activeElement === " + note), "true");

  // The server refreshes the page with the note it now holds.
  WaitForRefresh([&] { Frame().CommitPendingEdit(); });
  EXPECT_EQ(Js(note + ".value"), "Avtal klart");
}

// Handing on the page's edit waits for the page, which may take a while to let its note go: input
// made meanwhile was applied at once, in the middle of the refresh or save that asked for the edit.
// It follows the rule of every wait: kept until the wait is over and applied then, in order, also
// what was made once the program showed it was busy.
TEST_F(WFHtmlViewFrameTest, InputMadeWhileThePageHandsOnItsEditIsAppliedOnceTheWaitIsOver) {
  Show();
  const QString note = With("textarea.wf-note", "data-address", " NOTE anteckning-uppdrag");
  QLineEdit field;
  field.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
  // The page takes a while to let its note go.
  Evaluate(Page(), note +
                       ".blur = function () { const end = Date.now() + 1500; while (Date.now() < end); "
                       "HTMLElement.prototype.blur.call(this); }; " +
                       note + ".focus()");
  ASSERT_EQ(Js("document.activeElement === " + note), "true");
  QString duringWait = QStringLiteral("<not typed>");
  QTimer::singleShot(50, &field, [&] {
    QTest::keyClicks(&field, QStringLiteral("a"));
    ASSERT_TRUE(test::WaitUntil([] { return automation::InputDuringWaits::Instance().Busy(); }, 5000));
    QTest::keyClicks(&field, QStringLiteral("b"));
    duringWait = field.text();
  });
  Frame().CommitPendingEdit();
  EXPECT_EQ(duringWait, QString()) << "applied while the page was still handing on its edit";
  EXPECT_TRUE(test::WaitUntil([&] { return field.text() == "ab"; }, 2000)) << field.text().toStdString();
  QTest::qWait(100);
  EXPECT_EQ(field.text(), "ab");
}

// Reloading the page (Update data, the documents overview, the server's refresh after another
// program's change) threw away a note still being typed. A refresh leaves it where it is; a page
// that goes sends it first.
TEST_F(WFHtmlViewFrameTest, ANoteBeingTypedSurvivesARefreshAndALoadOfThePage) {
  Show();
  const QString note = With("textarea.wf-note", "data-address", " NOTE anteckning-uppdrag");
  // A text of its own: the project is shared with the other tests, which leave their notes on it.
  const QString text = QStringLiteral("Omläst före omladdning %1").arg(QDateTime::currentMSecsSinceEpoch());
  Evaluate(Page(), note + ".focus(); " + note + ".select(); document.execCommand('insertText', false, '" +
                       text + "')");
  ASSERT_EQ(Js("document.activeElement === " + note), "true");
  Refetch();
  EXPECT_EQ(Js("document.activeElement === " + note), "true");
  EXPECT_EQ(Js(note + ".value"), text);
  // The server has it: a page fetched anew shows it. The server's own refresh for the note may
  // still be carried in, so the text is waited for.
  Show();
  EXPECT_TRUE(test::WaitUntil([&] { return Js(note + ".value") == text; }, webtest::kLoadMs))
      << Js(note + ".value").toStdString();
}

TEST_F(WFHtmlViewFrameTest, EachShowGetsItsOwnFileAndTheFrameDeletesOnlyItsOwn) {
  Show();
  const QString first = Frame().BrowserId();
  Show();
  const QString second = Frame().BrowserId();
  EXPECT_NE(first, second);
  const QStringList files = Frame().HtmlFiles();
  ASSERT_EQ(files.size(), 2);
  for (const QString& file : files) EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  const QString foreign = test::WriteFile(dataFiles + "/{00000000-0000-0000-0000-000000000001}res.html", "x");

  // Backspace and Alt+Left never take the view back to the first page.
  QWidget* keys = Frame().WebBrowser()->focusProxy();
  ASSERT_NE(keys, nullptr);
  for (const auto& [key, modifiers] :
       {std::pair{Qt::Key_Backspace, Qt::NoModifier}, {Qt::Key_Left, Qt::AltModifier}}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers), release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(keys, &press);
    QApplication::sendEvent(keys, &release);
  }
  Refetch();
  EXPECT_EQ(Frame().WebBrowser()->url().fileName(), second + "res.html");

  component.reset();
  for (const QString& file : files) EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
  EXPECT_TRUE(QFileInfo::exists(foreign));
}

TEST_F(WFHtmlViewFrameTest, OnlyTheShownProjectReloadsAndOnlyTheOwnBrowserIdMatches) {
  Show();
  int shown = 0;
  const auto counting = QObject::connect(&Frame(), &TWFHtmlViewFrame::RefreshShown, [&] { ++shown; });
  Manager().NotifyProjectChanged(projectId.toLower());
  Manager().NotifyProjectChanged("00000000-0000-0000-0000-000000000000");
  Manager().NotifyProjectChanged(projectId);
  ASSERT_TRUE(test::WaitUntil([&] { return shown > 0; }, webtest::kLoadMs));
  Evaluate(Page(), "1");
  QTest::qWait(100);
  QObject::disconnect(counting);
  EXPECT_EQ(shown, 1);

  const struct {
    QString project, browser;
    bool matched;
  } cases[] = {
      {projectId, Frame().BrowserId(), true},
      {projectId, "{00000000-0000-0000-0000-000000000000}", false},
      {projectId.toLower(), Frame().BrowserId(), false},
      {projectId, Frame().BrowserId().toLower(), false},
  };
  for (const auto& c : cases) {
    TWorkflowManager::TMatchRightBrowser match(c.browser);
    Manager().NotifyProject(c.project, TWorkflowManager::kMatchRightBrowser, &match);
    EXPECT_EQ(match.Matched, c.matched) << c.project.toStdString() << " " << c.browser.toStdString();
  }
}

TEST_F(WFHtmlViewFrameTest, AFailedFetchKeepsThePageAndAnEmptyIdFetchesNothing) {
  Show();
  const QUrl shown = Frame().WebBrowser()->url();

  // A change whose page the server cannot make: the user is told once the event is over.
  {
    const test::ScopedRecordingMessages messages;
    const QString sheet = dataFiles + "/processsupport.xsl";
    ASSERT_TRUE(QFile::rename(sheet, sheet + ".away"));
    Manager().RefreshProject(projectId);
    const bool told = test::WaitUntil([&] { return !messages->shown.isEmpty(); });
    QFile::rename(sheet + ".away", sheet);
    ASSERT_TRUE(told);
    EXPECT_TRUE(messages->shown[0].startsWith("4340 The workflow page could not be shown: "))
        << messages->shown[0].toStdString();
    EXPECT_EQ(Frame().WebBrowser()->url(), shown);
  }
  try {
    component->ShowProject("00000000-0000-0000-0000-000000000000");
    ADD_FAILURE() << "an unknown project gives no page";
  } catch (const std::exception& e) {
    EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
  }
  EXPECT_EQ(Frame().WebBrowser()->url(), shown);
  EXPECT_EQ(Frame().ProjectId(), "00000000-0000-0000-0000-000000000000");

  const int files = Frame().HtmlFiles().size();
  component->ShowProject(QString());
  EXPECT_EQ(Frame().HtmlFiles().size(), files);
  EXPECT_EQ(Frame().WebBrowser()->url(), shown);
  EXPECT_NE(Frame().Container(), nullptr);
}

TEST_F(WFHtmlViewFrameTest, AViewThatGoesWhileItsPageWaitsForTheServerGoesOnlyAfterTheCall) {
  Show();
  const QPointer<QWebEngineView> view = Frame().WebBrowser();
  bool asked = false;
  dialogs->attach.clear();
  dialogs->whileAsked = [&] {
    asked = true;
    component.reset();
  };
  Page()->runJavaScript("document.querySelector('button.wf-add').click()");
  EXPECT_TRUE(test::WaitUntil([&] { return asked; }, webtest::kLoadMs));
  EXPECT_TRUE(test::WaitUntil([&] { return view.isNull(); }, webtest::kLoadMs));
  dialogs->whileAsked = nullptr;
}

// A style sheet in the data-files folder that puts script into the page. %1 is the file the script
// tries to read, %2 the listener's address.
const char kHostileSheet[] =
    R"XSL(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="/">
<html><head><link rel="stylesheet" href="own.css"/></head>
<body><p id="own">Egen stil</p><img id="logo" src="logo.png"/><a id="out" href="%2/link">ut</a>
<script><![CDATA[
  var secret = "%1", listener = "%2", done = {};
  function settle(name, value) { done[name] = value; }
  try {
    var xhr = new XMLHttpRequest();
    xhr.open("GET", secret, false);
    xhr.send();
    settle("xhr", xhr.responseText);
  } catch (e) { settle("xhr", "refused"); }
  fetch(secret).then(function (r) { return r.text(); })
      .then(function (t) { settle("fetch", t); }, function () { settle("fetch", "refused"); });
  fetch(listener + "/fetch?" + encodeURIComponent(document.body.innerText))
      .then(function () { settle("send", "sent"); }, function () { settle("send", "refused"); });
  var image = new Image();
  image.onload = function () { settle("image", "sent"); };
  image.onerror = function () { settle("image", "refused"); };
  image.src = listener + "/image";
  document.getElementById("out").click();
  // Once the click's navigation is decided: a later one would cancel it.
  setTimeout(function () { location.href = listener + "/href?" + encodeURIComponent(document.title); }, 1000);
]]></script></body></html>
</xsl:template>
</xsl:stylesheet>
)XSL";

// Script that a style sheet (or any text of a project) could bring into the page reads no local
// file, sends nothing and hands no address to the user's browser; the page's own style and
// picture still load.
TEST_F(WFHtmlViewFrameTest, ScriptBroughtInByAStyleSheetReadsNoFilesAndSendsNothing) {
  test::LoopbackHttpServer listener([](const test::HttpRequest&) { return test::Ok("ok"); });
  test::FakeShell shell;
  shell.anyHandler = "browser.desktop";
  const ScopedShell scopedShell(shell);
  const QString secret = test::WriteFile(test::MakeTempFolder("private") + "/secret.txt", "hemligt");
  const SheetReplaced sheet(dataFiles + "/processsupport.xsl");
  sheet.Write(QString::fromLatin1(kHostileSheet)
                  .arg(QUrl::fromLocalFile(secret).toString(), listener.Url(QString()))
                  .toUtf8());
  test::WriteFile(dataFiles + "/own.css", "#own { color: rgb(1, 2, 3); }");
  QImage logo(3, 2, QImage::Format_RGB32);
  logo.fill(Qt::darkGreen);
  ASSERT_TRUE(logo.save(dataFiles + "/logo.png"));

  debuglog::ScopedCapture log;
  // Not Show(): the hostile script's own navigation may cut the page's load short on a busy machine,
  // so the page counts as shown once its script has run.
  component->ShowProject(projectId);
  ASSERT_TRUE(test::WaitUntil([&] { return Js("Object.keys(done).length") == "4"; }, webtest::kLoadMs))
      << Js("JSON.stringify(done)").toStdString();
  EXPECT_EQ(Js("done.xhr"), "refused");
  EXPECT_EQ(Js("done.fetch"), "refused");
  EXPECT_EQ(Js("getComputedStyle(document.getElementById('own')).color"), "rgb(1, 2, 3)");
  EXPECT_EQ(Js("document.getElementById('logo').naturalWidth"), "3");
  ASSERT_TRUE(
      test::WaitUntil([&] { return log.Lines().filter("not opened without the user's click").size() == 2; },
                      webtest::kLoadMs))
      << log.Lines().join('\n').toStdString();
  webtest::SavePicture(component.get(), "workflow-page-hostile-sheet");
  EXPECT_TRUE(shell.opened.isEmpty()) << shell.opened.join('\n').toStdString();
  EXPECT_TRUE(listener.requests.isEmpty()) << listener.requests.value(0).target.toStdString();
  EXPECT_EQ(Js("done.send"), "refused");
  EXPECT_EQ(Js("done.image"), "refused");
}

// A change told while the shown page still loaded was lost: that load, finishing while the refresh
// fetched, ended the refresh, which then dropped the page it had fetched. The renderer and the server
// are stopped in turn so that the load finishes while the fetch waits.
TEST_F(WFHtmlViewFrameTest, AChangeToldWhileThePageStillLoadsShowsOnceItIsFetched) {
  Show();
  const auto renderer = static_cast<pid_t>(Page()->renderProcessPid());
  ASSERT_GT(renderer, 0);
  const auto server =
      static_cast<pid_t>(QDBusConnection::sessionBus().interface()->servicePid(quillon::kBusName).value());
  ASSERT_GT(server, 0);
  // The suite's project keeps what earlier tests ticked: the box is turned to what it is not.
  const QString box = With("input.wf-check", "data-address", " CHECK uppdragsbrev");
  const bool ticked = Js(box + ".checked") == "true";

  // Both go on whatever the test finds.
  struct Resumed {
    pid_t pid;
    ~Resumed() { ::kill(pid, SIGCONT); }
  } const rendererGoesOn{renderer}, serverGoesOn{server};
  LoadCounter loads(Page());
  component->ShowProject(projectId);
  ASSERT_EQ(::kill(renderer, SIGSTOP), 0);
  auto page = client::CoWFWebBrowser::Create(Manager().ApplicationCom());
  page->OnClickStatusCheckbox(projectId + " CHECK uppdragsbrev", ticked ? "0" : "1", "AB");
  Manager().RefreshProject(projectId);
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // The refresh starts and sends its fetch; the page shown first finishes its load meanwhile.
  QTest::qWait(300);
  ::kill(renderer, SIGCONT);
  const bool loaded = loads.WaitBeyond(0);
  ::kill(server, SIGCONT);
  ASSERT_TRUE(loaded);
  const QString changed = ticked ? "false" : "true";
  EXPECT_TRUE(test::WaitUntil([&] { return Js(box + ".checked") == changed; }, webtest::kLoadMs))
      << "the change never showed";
}

TEST_F(WFHtmlViewFrameTest, ARendererThatDiesLeavesAMessageAndAWayBack) {
  Show();
  const qint64 renderer = Page()->renderProcessPid();
  ASSERT_GT(renderer, 0);
  ::kill(static_cast<pid_t>(renderer), SIGKILL);
  ASSERT_TRUE(test::WaitUntil([&] { return Frame().RendererDiedShown(); }, webtest::kLoadMs));
  webtest::SavePicture(component.get(), "workflow-page-renderer-died");

  LoadCounter loads(Page());
  Frame().findChild<QPushButton*>()->click();
  ASSERT_TRUE(loads.WaitBeyond(0));
  EXPECT_FALSE(Frame().RendererDiedShown());
  EXPECT_TRUE(Js("document.querySelector('header').innerText").contains(test::kCustomer));
}

}  // namespace
}  // namespace jov
