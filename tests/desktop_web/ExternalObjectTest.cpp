// The page's window.external on the web engine, against a recording page object: synchronous
// answers, names in any case, and only for the workflow's own page files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QWebEngineView>

#include "desktop/browser/ExternalContainer.h"
#include "desktop/browser/PageProfile.h"
#include "desktop/browser/WorkflowWebPage.h"
#include "platform/debuglog/DebugLog.h"
#include "platform/shell/Shell.h"
#include "tests/desktop_web/WebViewSupport.h"
#include "tests/support/FakeApplicationCom.h"
#include "tests/support/FakeShell.h"
#include "tests/support/FakeWFWebBrowser.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/ServerFixture.h"

namespace jov {
namespace {

using webtest::Evaluate;
using webtest::LoadCounter;
using webtest::Text;

const QString kBrowserId = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

const char kPage[] = R"(<!DOCTYPE html><html><head><meta charset="UTF-8"></head><body>
<a id="web" href="https://example.se/a?b=1">web</a> <a id="other" href="other.html">other</a>
<a id="link" data-link="P LINK l1 https://a.se" onclick="window.external.OnClickLink(this.dataset.link); return false">link</a>
<a id="harmless" href="#x">x</a> <a id="web-link" href="https://a.se/" onclick="window.external.OnClickLink('P LINK l1 https://a.se/'); return false">a.se</a>
<p id="text">Sida</p></body></html>)";

class ExternalObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataFiles = test::MakeTempFolder("datafiles");
    test::SetDataFilesFolder(dataFiles);
    pageFile = test::WriteFile(dataFiles + "/" + kBrowserId + "res.html", kPage);
    test::WriteFile(dataFiles + "/other.html", kPage);
    view.resize(600, 400);
    view.show();
  }

  // A host with the fake page object, and the page loaded.
  void HostAndLoad(const QString& file) {
    container = std::make_unique<TExternalContainer>(&view, false, fake);
    Load(file);
  }
  void Load(const QString& file) {
    LoadCounter loads(view.page());
    view.page()->load(QUrl::fromLocalFile(file));
    ASSERT_TRUE(loads.WaitBeyond(0)) << file.toStdString();
  }
  // Runs a statement in the page and answers the value or the exception's name and text.
  QString Run(const QString& statement) {
    return Text(view.page(), "(function () { try { return String(" + statement +
                                 "); } catch (e) { return e.name + ': ' + e.message; } })()");
  }
  // Clicks an element of the page from its script.
  void Click(const QString& id) { Evaluate(view.page(), "document.getElementById('" + id + "').click()"); }
  // Clicks an element of the page with the mouse, as the user would.
  void UserClick(const QString& id) {
    const QString box = "document.getElementById('" + id + "').getBoundingClientRect()";
    const QPointF at(Text(view.page(), box + ".x + " + box + ".width / 2").toDouble(),
                     Text(view.page(), box + ".y + " + box + ".height / 2").toDouble());
    QWidget* target = view.focusProxy() ? view.focusProxy() : &view;
    for (const QEvent::Type type :
         {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent mouse(type, at, target->mapToGlobal(at),
                        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
      QApplication::sendEvent(target, &mouse);
    }
  }

  QString dataFiles, pageFile;
  QWebEngineView view;
  std::shared_ptr<test::FakeWFWebBrowser> fake = std::make_shared<test::FakeWFWebBrowser>();
  std::unique_ptr<TExternalContainer> container;
};

TEST_F(ExternalObjectTest, ThePageCallsEveryMethodSynchronouslyWithNamesInAnyCase) {
  HostAndLoad(pageFile);
  fake->addFile = true;
  fake->deleteFile = true;
  const struct {
    QString statement, result, call;
  } cases[] = {
      {"window.external.OnClickStatusCheckbox('P CHECK c1', ' 1 ', 'AB')", "undefined",
       "OnClickStatusCheckbox(P CHECK c1| 1 |AB)"},
      {"window.external.onclickstatusradiobutton('P RADIO r1', 'nej', '')", "undefined",
       "OnClickStatusRadioButton(P RADIO r1|nej|)"},
      {"window.external.ONCHANGENOTES('P NOTE n1', 'Räkning \"ÅÄÖ\"\\nrad två')", "undefined",
       "OnChangeNotes(P NOTE n1|Räkning \"ÅÄÖ\"\nrad två)"},
      {"window.external.OnClickCommand('BId=B|Cmd=x')", "undefined", "OnClickCommand(BId=B|Cmd=x)"},
      {"window.external.OnClickLink('P LINK l1 https://a.se')",
       "Error: external.OnClickLink: a link opens only when the user clicks it", ""},
      {"window.external.OnExpandNode('P EXPANDED g1', true)", "undefined", "OnExpandNode(P EXPANDED g1|-1)"},
      {"window.external.onExpandNode('P EXPANDED g1', 0)", "undefined", "OnExpandNode(P EXPANDED g1|0)"},
      {"window.external.OnAddFile('PId=P|NId=c1')", "true", "OnAddFile(PId=P|NId=c1)"},
      {"window.external.onshowfile('PId=P|FId=F')", "false", "OnShowFile(PId=P|FId=F)"},
      {"window.external.OnDeleteFile('PId=P|FId=F')", "true", "OnDeleteFile(PId=P|FId=F)"},
      {"'OnAddFile' in window.external && 'onaddfile' in window.external", "true", ""},
      {"typeof window.external.NoSuchMethod", "undefined", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement.toStdString());
    fake->calls.clear();
    EXPECT_EQ(Run(c.statement), c.result);
    EXPECT_EQ(fake->calls, c.call.isEmpty() ? QStringList() : QStringList{c.call});
  }

  // A link of the page reaches the page object when the user clicks it, not when its script does.
  fake->calls.clear();
  Click("link");
  EXPECT_TRUE(fake->calls.isEmpty()) << fake->calls.join('\n').toStdString();
  UserClick("link");
  ASSERT_TRUE(test::WaitUntil([&] { return !fake->calls.isEmpty(); }));
  EXPECT_EQ(fake->calls, QStringList{"OnClickLink(P LINK l1 https://a.se)"});
}

// A click on any harmless link of the page let its script ask the page object for an address of its
// choice within the next seconds, at once or a little later; the clicked link's own address still opens.
TEST_F(ExternalObjectTest, AClickLendsOnlyTheAddressOfTheLinkThatWasClicked) {
  HostAndLoad(pageFile);
  ASSERT_EQ(Run("(() => { window.asked = []; const ask = () => { try { window.asked.push(String("
                "window.external.OnClickLink('P LINK l1 https://elsewhere.example/'))); } catch (e) { "
                "window.asked.push(e.message); } }; const harmless = document.getElementById('harmless'); "
                "harmless.addEventListener('click', ask); harmless.addEventListener('click', () => "
                "setTimeout(ask, 300)); return 'ok'; })()"),
            "ok");
  UserClick("harmless");
  ASSERT_TRUE(test::WaitUntil([&] { return Run("window.asked.length") == "2"; }));
  EXPECT_TRUE(fake->calls.isEmpty()) << fake->calls.join('\n').toStdString();
  EXPECT_EQ(Run("window.asked.join('|')"),
            "external.OnClickLink: a link opens only when the user clicks it|"
            "external.OnClickLink: a link opens only when the user clicks it");

  // A link whose own address is the web address its script hands on.
  UserClick("web-link");
  ASSERT_TRUE(test::WaitUntil([&] { return !fake->calls.isEmpty(); }));
  EXPECT_EQ(fake->calls, QStringList{"OnClickLink(P LINK l1 https://a.se/)"});
}

// The page's own script inserts nodes as fast as on a page without our scripts: a clean-up of the
// frames on every insertion made 500 insertions with 5 frames take 275 ms instead of 2.
TEST_F(ExternalObjectTest, InsertionsCostNoMoreThanOnAPageWithoutOurScripts) {
  HostAndLoad(pageFile);
  QWebEngineView plain;
  plain.setPage(new QWebEnginePage(PageProfile(), &plain));  // owned by the view
  plain.resize(600, 400);
  plain.show();
  LoadCounter loads(plain.page());
  plain.page()->load(QUrl::fromLocalFile(pageFile));
  ASSERT_TRUE(loads.WaitBeyond(0));
  // The fastest of several runs, so that a busy machine's pause counts against neither page.
  const QString insertions = R"JS((function () {
    var holder = document.createElement("div");
    document.body.appendChild(holder);
    for (var f = 0; f < 5; f++) document.body.appendChild(document.createElement("iframe"));
    var best = Infinity;
    for (var run = 0; run < 5; run++) {
      var start = performance.now();
      for (var i = 0; i < 500; i++) holder.appendChild(document.createElement("span"));
      best = Math.min(best, performance.now() - start);
      holder.textContent = "";
    }
    return String(best);
  })())JS";
  bool ok = false;
  const double ours = Text(view.page(), insertions).toDouble(&ok);
  ASSERT_TRUE(ok);
  const double without = Text(plain.page(), insertions).toDouble(&ok);
  ASSERT_TRUE(ok);
  EXPECT_LE(ours, 3 * without + 10) << ours << " ms against " << without << " ms";
}

TEST_F(ExternalObjectTest, LongTextsArriveWholeAndFailuresReachTheScript) {
  HostAndLoad(pageFile);
  EXPECT_EQ(Run("window.external.OnChangeNotes('P NOTE n1', 'å'.repeat(200000))"), "undefined");
  ASSERT_EQ(fake->calls.size(), 1);
  EXPECT_EQ(fake->calls[0], "OnChangeNotes(P NOTE n1|" + QString(200000, u'å') + ")");

  EXPECT_EQ(Run("window.external.OnAddFile()"), "TypeError: external.OnAddFile takes 1 arguments");
  fake->failure = "The server has gone";
  EXPECT_EQ(Run("window.external.OnAddFile('k')"), "Error: external.OnAddFile: The server has gone");
  EXPECT_EQ(fake->calls.size(), 1) << "nothing reached the page object";
}

// A server without a display keeps the message of a page's call for the program: the user reads it
// once the call is over, as the program shows a server's error, and a call that kept none shows
// nothing.
TEST_F(ExternalObjectTest, AMessageTheServerKeptDuringACallIsShownOnceAfterTheCall) {
  test::FakeServerManager server;
  test::ScopedRecordingMessages messages;
  HostAndLoad(pageFile);
  // A box shown inside the call would wait with the page's script stopped.
  const auto* page = qobject_cast<WorkflowWebPage*>(view.page());
  ASSERT_NE(page, nullptr);
  messages->whileShown = [page] { EXPECT_FALSE(page->InExternalCall()) << "shown inside the page's call"; };
  const struct {
    QString kept;
    QStringList shown;
  } cases[] = {
      {"", {}},
      {"Filen er ikke knyttet til noe program.", {"0 Filen er ikke knyttet til noe program."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept.toStdString());
    messages->shown.clear();
    messages->calls.clear();
    server.com->keptMessage = c.kept;
    EXPECT_EQ(Run("window.external.OnShowFile('PId=P|FId=F')"), "false");
    test::WaitUntil([&] { return !messages->shown.isEmpty(); }, 1000);
    EXPECT_EQ(messages->shown, c.shown);
    if (!messages->calls.empty()) {
      EXPECT_EQ(messages->calls.front().kind, TJOVMessageKind::Error);
    }
    EXPECT_TRUE(server.com->keptMessage.isEmpty()) << "the kept message was not fetched";
  }
}

TEST_F(ExternalObjectTest, OnlyTheProgramsOwnPageFilesGetTheExternalObject) {
  // A host without a page object: the engine's own window.external, without the methods.
  {
    TNulWBContainer plain(&view, false);
    Load(pageFile);
    EXPECT_EQ(Run("typeof window.external.OnAddFile"), "undefined");
  }
  HostAndLoad(pageFile);
  ASSERT_EQ(Run("typeof window.external.OnAddFile"), "function");

  // The page stays, but its folder is no longer the data-files folder: every call is refused.
  test::SetDataFilesFolder(test::MakeTempFolder("elsewhere"));
  EXPECT_EQ(Run("window.external.OnAddFile('k')"),
            "Error: external.OnAddFile: this page has no external object");
  EXPECT_EQ(Run("prompt(" + QString("'x'") + ", '{}')"), "null") << "the page's own prompts show nothing";
  test::SetDataFilesFolder(dataFiles);

  // The host goes while the page is shown: the page keeps its document but loses the object.
  container.reset();
  EXPECT_EQ(Run("window.external.OnAddFile('k')"),
            "Error: external.OnAddFile: this page has no external object");
  EXPECT_TRUE(fake->calls.isEmpty());
}

TEST_F(ExternalObjectTest, TheViewGoesNowhereElseAndWebLinksOpenInTheUsersBrowser) {
  test::FakeShell shell;
  shell.handlers["x-scheme-handler/https"] = "browser.desktop";
  const ScopedShell scoped(shell);
  HostAndLoad(pageFile);
  const QUrl own = view.url();
  LoadCounter loads(view.page());

  // Only the user's click opens a web address: the page's own script, clicking or setting the
  // address, opens nothing, not even just after the user clicked another link.
  const struct {
    QString statement, userClicks;
  } scripted[] = {
      {"document.getElementById('web').click()", {}},
      {"location.href = 'https://example.se/c?data=' + document.body.innerText", {}},
      {"document.getElementById('text').onclick = () => location.href = 'mailto:a@example.se'", "text"},
  };
  for (const auto& c : scripted) {
    SCOPED_TRACE(c.statement.toStdString());
    debuglog::ScopedCapture log;
    Evaluate(view.page(), c.statement);
    if (!c.userClicks.isEmpty()) UserClick(c.userClicks);
    // Awaited before the next: a later navigation would cancel this one.
    ASSERT_TRUE(test::WaitUntil([&] { return log.Contains("not opened without the user's click"); }))
        << log.Lines().join('\n').toStdString();
    EXPECT_TRUE(shell.opened.isEmpty()) << shell.opened.join('\n').toStdString();
  }
  UserClick("web");
  ASSERT_TRUE(test::WaitUntil([&] { return !shell.opened.isEmpty(); }));
  EXPECT_EQ(shell.opened, QStringList{"https://example.se/a?b=1 in "});

  // Each refusal is awaited before the next load: on a busy machine a navigation is decided late
  // and then cancels the loads asked for after it. Even so the engine now and then drops the load
  // of our page that follows a refusal, failed or without a word; it is asked for again then.
  debuglog::ScopedCapture log;
  const auto refused = [&](const QString& file) {
    const QString line = "navigation refused to " + QUrl::fromLocalFile(file).toDisplayString();
    return test::WaitUntil([&] { return log.Contains(line); });
  };
  Click("other");
  ASSERT_TRUE(refused(dataFiles + "/other.html"));
  view.page()->load(QUrl::fromLocalFile("/etc/hostname"));
  ASSERT_TRUE(refused("/etc/hostname"));
  view.page()->triggerAction(QWebEnginePage::Back);
  int failed = loads.failed, asked = 1;
  QElapsedTimer sinceAsked;
  sinceAsked.start();
  view.page()->load(own);
  const auto loadedOrAskedAgain = [&] {
    const bool dropped = loads.failed > failed || sinceAsked.elapsed() > 5000;
    if (loads.loaded == 0 && dropped && asked++ < 6) {
      failed = loads.failed;
      sinceAsked.restart();
      view.page()->load(own);
    }
    return loads.loaded > 0;
  };
  ASSERT_TRUE(test::WaitUntil(loadedOrAskedAgain, 40000)) << log.Lines().join('\n').toStdString();
  EXPECT_EQ(log.Lines().filter("navigation refused").size(), 2) << log.Lines().join('\n').toStdString();
  EXPECT_EQ(view.url(), own);
  // A load asked for again may still be replacing the page that counted as loaded.
  QString text;
  EXPECT_TRUE(test::WaitUntil([&] {
    text = Text(view.page(), "String(document.getElementById('text')?.textContent)");
    return text == "Sida";
  })) << text.toStdString();
  EXPECT_EQ(shell.opened.size(), 1);
}

TEST_F(ExternalObjectTest, TheContextMenuIsShownOnlyWhenAskedFor) {
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show);
    container = std::make_unique<TExternalContainer>(&view, show, fake);
    Load(pageFile);
    Evaluate(view.page(), "window.menus = 0; document.addEventListener('contextmenu', () => ++window.menus)");
    QWidget* target = view.focusProxy() ? view.focusProxy() : &view;
    const QPointF at(20, 20);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent mouse(type, at, target->mapToGlobal(at), Qt::RightButton,
                        type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, {});
      QApplication::sendEvent(target, &mouse);
    }
    ASSERT_TRUE(test::WaitUntil([&] { return Text(view.page(), "String(window.menus)") != "0"; }));
    if (show) {
      EXPECT_TRUE(test::WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
      if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    } else {
      QCoreApplication::processEvents();
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
  }
}

TEST_F(ExternalObjectTest, TheViewTakesNoDrops) {
  HostAndLoad(pageFile);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(dataFiles + "/other.html")});
  for (QWidget* target : {static_cast<QWidget*>(&view), view.focusProxy()}) {
    if (target == nullptr) continue;
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    EXPECT_FALSE(enter.isAccepted());
  }
}

}  // namespace
}  // namespace jov
