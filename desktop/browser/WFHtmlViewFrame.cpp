#include "desktop/browser/WFHtmlViewFrame.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "desktop/browser/BrowserTexts.h"
#include "desktop/browser/PageMorph.h"
#include "desktop/browser/WorkflowWebPage.h"
#include "desktop/workflow/PageFetch.h"
#include "platform/Exception.h"
#include "platform/automation/InputDuringWaits.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/framework/GuidText.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/ProgramEnd.h"
#include "shared/framework/WorkflowPages.h"

namespace jov {

namespace {

// Leaves the focused element, which sends its edit, and comes back to it as it was, caret and
// selection: the person who saved goes on typing where they were. Answers where that is, for a page
// loaded anew to put them back: the element's id, its way from the body, its caret and selection.
const QString kHandOnEditScript = QStringLiteral(R"((() => {
  const e = document.activeElement;
  if (!e || e === document.body) return null;
  let range = null;
  try {
    if (typeof e.selectionStart === 'number') range = [e.selectionStart, e.selectionEnd, e.selectionDirection];
  } catch (error) {}
  e.blur();
  if (!e.isConnected) return null;
  e.focus({preventScroll: true});
  if (range) e.setSelectionRange(range[0], range[1], range[2]);
  const path = [];
  for (let at = e; at !== document.body; at = at.parentElement) {
    if (!at.parentElement) return null;
    path.unshift([at.tagName, Array.prototype.indexOf.call(at.parentElement.children, at)]);
  }
  return {id: e.id, path: path, range: range};
})())");

// %1 the scroll's x, %2 its y, %3 the place the hand-on script answered, or null.
const char kRestoreScript[] = R"JS((function (x, y, place) {
  window.scrollTo(x, y);
  if (!place) return;
  var e = place.id ? document.getElementById(place.id) : null;
  if (!e) {
    e = document.body;
    for (var i = 0; e && i < place.path.length; i++) {
      e = e.children[place.path[i][1]];
      if (e && e.tagName !== place.path[i][0]) e = null;
    }
  }
  if (!e || e === document.body) return;
  e.focus({preventScroll: true});
  if (place.range) {
    try {
      var length = e.value.length;
      e.setSelectionRange(Math.min(place.range[0], length), Math.min(place.range[1], length), place.range[2]);
    } catch (error) {}
  }
})(%1, %2, %3))JS";

}  // namespace

TWFHtmlViewFrame::TWFHtmlViewFrame(QWidget* parent)
    : QWidget(parent),
      webBrowser_(new QWebEngineView(this)),
      page_(new WorkflowWebPage(webBrowser_)),
      crashNotice_(new QWidget(this)),
      noPage_(new QWidget(this)),
      crashText_(new QLabel(msg::RendererDied(), crashNotice_)),
      refreshRetry_(new QTimer(this)) {
  webBrowser_->setPage(page_);
  refreshRetry_->setSingleShot(true);
  refreshRetry_->setInterval(kRetryMs);
  connect(refreshRetry_, &QTimer::timeout, this, &TWFHtmlViewFrame::RunRefresh);
  connect(page_, &QWebEnginePage::loadStarted, this, [this] {
    loading_ = true;
    pageReady_ = false;
  });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    loading_ = false;
    pageReady_ = ok && page_->url() == shown_;
    // A page the person did not ask for comes back where they were in it, scroll, field and caret;
    // the input made meanwhile goes to the page once it is there.
    if (!ok || !restoreScroll_) return LoadShown();
    page_->runJavaScript(QString::fromLatin1(kRestoreScript)
                             .arg(QString::number(restoreScroll_->x()), QString::number(restoreScroll_->y()),
                                  restoreFocus_.isEmpty() ? QStringLiteral("null") : restoreFocus_),
                         QWebEngineScript::ApplicationWorld,
                         [frame = QPointer<TWFHtmlViewFrame>(this)](const QVariant&) {
                           if (frame != nullptr) frame->LoadShown();
                         });
  });
  auto* again = new QPushButton(msg::ShowPageAgain(), crashNotice_);
  auto* noticeLayout = new QVBoxLayout(crashNotice_);
  crashText_->setWordWrap(true);
  crashText_->setAlignment(Qt::AlignCenter);
  noticeLayout->addStretch(1);
  noticeLayout->addWidget(crashText_);
  noticeLayout->addWidget(again, 0, Qt::AlignHCenter);
  noticeLayout->addStretch(1);
  layout_ = new QStackedLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->addWidget(webBrowser_);
  layout_->addWidget(crashNotice_);
  layout_->addWidget(noPage_);
  layout_->setCurrentWidget(webBrowser_);
  setFocusPolicy(Qt::NoFocus);  // the view takes the focus, the frame is no tab stop

  connect(again, &QPushButton::clicked, this, &TWFHtmlViewFrame::ReloadAfterCrash);
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { RendererTerminated(status); });
}

TWFHtmlViewFrame::~TWFHtmlViewFrame() {
  observer_.Reset();
  container_.reset();  // the server's page object is released
  // Gone while the page's script waits inside the engine: the view goes once that call is over.
  if (page_->InExternalCall()) page_->DeleteViewAfterCall(webBrowser_);
  // The server named these files; only the files of this view's own ids in the data-files folder go.
  for (const QString& file : htmlFiles_) {
    for (const QString& id : browserIds_) {
      if (IsPageFileOf(file, id)) {
        QFile::remove(file);
        break;
      }
    }
  }
}

QStringList TWFHtmlViewFrame::HtmlFiles() const { return QStringList(htmlFiles_.begin(), htmlFiles_.end()); }

bool TWFHtmlViewFrame::RendererDiedShown() const { return layout_->currentWidget() == crashNotice_; }

void TWFHtmlViewFrame::ShowProject(const QString& ProjectId) {
  projectId_ = ProjectId;
  browserId_ = GuidToText(QUuid::createUuid());
  browserIds_.insert(browserId_);
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  if (!container_) container_ = CreateExternalContainer(webBrowser_);
  if (!observer_.Active()) observer_ = manager.AddProjectObserver(this, &TWFHtmlViewFrame::ProjectEvent);
  if (projectId_.isEmpty()) return;
  FetchPage();
}

void TWFHtmlViewFrame::ShowNoProject() {
  refreshWanted_ = false;
  refreshRetry_->stop();
  running_ = 0;
  inputHeld_.reset();
  projectId_.clear();
  shown_.clear();
  pageReady_ = false;
  layout_->setCurrentWidget(noPage_);
}

void TWFHtmlViewFrame::CommitPendingEdit() { HandOnEdit(); }

QString TWFHtmlViewFrame::HandOnEdit() {
  if (shown_.isEmpty() || layout_->currentWidget() != webBrowser_) return {};
  // A page inside a call of its own cannot run a script now; that call is what sends its edit.
  if (page_->InExternalCall()) return {};
  // Leaving the focused element fires its change event, whose handler calls the server before the
  // script returns. A page that never answers is not waited for long: a hang-up to the process group
  // ends the renderer with the program, and the engine may tell of that only after seconds.
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  connect(&limit, &QTimer::timeout, &loop, [&loop] {
    OutputDebugString(QStringLiteral("Web view: the page did not hand on its edit in time"));
    loop.quit();
  });
  limit.start(ProgramEnd::Ending() ? kEndingEditMs : kEditMs);
  connect(page_, &QWebEnginePage::renderProcessTerminated, &loop, &QEventLoop::quit);
  QString place;
  page_->runJavaScript(
      kHandOnEditScript, QWebEngineScript::MainWorld,
      [waiting = QPointer<QEventLoop>(&loop), &place](const QVariant& answer) {
        if (!waiting) return;  // an answer after the time-out finds the loop gone
        if (answer.typeId() == QMetaType::QVariantMap)
          place = QString::fromUtf8(
              QJsonDocument(QJsonObject::fromVariantMap(answer.toMap())).toJson(QJsonDocument::Compact));
        waiting->quit();
      });
  const automation::InputDuringWaits::Wait wait;
  loop.exec();
  return place;
}

QString TWFHtmlViewFrame::FetchFile() {
  const QString file = TWorkflowManager::GetInstance().GetHtmlFile(projectId_, browserId_);
  // An empty name would show an empty view and nobody would know why.
  if (file.isEmpty()) throw Exception(msg::NoPageFromServer(projectId_));
  htmlFiles_.insert(file);
  return file;
}

void TWFHtmlViewFrame::FetchPage() {
  // A note still being typed belongs to the page that goes: it reaches the server first.
  HandOnEdit();
  const QString file = FetchFile();
  // What a refresh meant to carry in is in the page now loaded.
  refreshWanted_ = false;
  loadNext_ = false;
  running_ = 0;
  restoreScroll_.reset();
  restoreFocus_.clear();
  shown_ = QUrl::fromLocalFile(file);
  pageReady_ = false;
  HoldInput();
  page_->Navigate(shown_);
  if (layout_->currentWidget() == noPage_) layout_->setCurrentWidget(webBrowser_);
}

void TWFHtmlViewFrame::HoldInput() {
  if (inputHeld_) return;
  inputHeld_.emplace();
  // A page that never shows holds the person's input no longer than a moment.
  QTimer::singleShot(kInputHeldMs, this, [this, hold = ++heldFor_] {
    if (hold == heldFor_) inputHeld_.reset();
  });
}

void TWFHtmlViewFrame::LoadShown() {
  // A load begun before the run navigated (the page shown first, still loading as a change came) is
  // not the run's: ended now, the run would drop the page it fetched and the change would never show.
  if (running_ != 0 && loadAnewFor_ == running_) return;
  // The page loaded anew is there: what the person typed meanwhile goes to it.
  inputHeld_.reset();
  if (running_ != 0) return RunEnded();
  RefreshShownNow();
}

void TWFHtmlViewFrame::RunEnded() {
  running_ = 0;
  if (!refreshWanted_) return RefreshShownNow();
  // The changes told of meanwhile: one more refresh, from the event loop.
  refreshRetry_->start(0);
}

void TWFHtmlViewFrame::RefreshShownNow() {
  if (refreshWanted_ || running_ != 0) return;  // the refresh still to come shows the page
  emit RefreshShown();
}

void TWFHtmlViewFrame::AskRefresh() {
  // The window closes as the program ends: a page fetched now is never seen, and its call would
  // take the time the end leaves for the save and close of the project.
  if (ProgramEnd::Ending()) return;
  refreshWanted_ = true;
  // Not inside the event that told of the change, which is answered at once; a refresh under way
  // runs once more when it is done.
  if (running_ == 0 && !refreshRetry_->isActive()) refreshRetry_->start(0);
}

bool TWFHtmlViewFrame::OtherCallWaits() {
  // A fetch sent while a save or close waits would meet the project they close.
  return automation::InputDuringWaits::Instance().Waiting();
}

void TWFHtmlViewFrame::RetryRefresh() { refreshRetry_->start(kRetryMs); }

bool TWFHtmlViewFrame::CanRefreshInPlace() const {
  return !loadNext_ && pageReady_ && !loading_ && !shown_.isEmpty() &&
         layout_->currentWidget() == webBrowser_ && page_->url() == shown_;
}

std::optional<QString> TWFHtmlViewFrame::PageText(const QString& file) {
  // The server names the file: only a page file of the data-files folder, of a size read at once.
  const QFileInfo info(file);
  if (!IsWorkflowPageFile(file) || !info.isFile() || info.size() > kMaxInPlaceBytes) return std::nullopt;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = in.read(kMaxInPlaceBytes + 1);
  if (bytes.size() > kMaxInPlaceBytes) return std::nullopt;
  return QString::fromUtf8(bytes);
}

void TWFHtmlViewFrame::RunRefresh() {
  if (!refreshWanted_ || running_ != 0 || ProgramEnd::Ending()) return;
  if (projectId_.isEmpty()) {
    refreshWanted_ = false;
    return RefreshShownNow();
  }
  // The page's script waits for a call of its own: its answer comes first.
  if (OtherCallWaits() || page_->InExternalCall()) return RetryRefresh();
  running_ = ++runs_;
  if (!CanRefreshInPlace()) return LoadAnew();
  // The calls the person made through the page so far: a page fetched from here on shows them.
  const quint64 generation = page_->PageCalls();
  Fetch([this, generation](const QString& file) { CarryIn(file, generation); });
}

void TWFHtmlViewFrame::Fetch(std::function<void(const QString& file)> then) {
  const int run = running_;
  // The page fetched now shows every change told of so far.
  refreshWanted_ = false;
  try {
    PageFetch* fetch = TWorkflowManager::GetInstance().GetHtmlFileLater(projectId_, browserId_, this);
    connect(fetch, &PageFetch::Fetched, this, [this, run, then = std::move(then)](const QString& file) {
      if (run != running_) return;
      // An empty name would show an empty view and nobody would know why.
      if (file.isEmpty()) return RefreshFailed(msg::NoPageFromServer(projectId_));
      htmlFiles_.insert(file);
      WhenFree(run, [then, file] { then(file); });
    });
    connect(fetch, &PageFetch::Failed, this, [this, run](const QString& message) {
      if (run == running_) RefreshFailed(message);
    });
  } catch (const std::exception& e) {
    RefreshFailed(QString::fromUtf8(e.what()));
  }
}

void TWFHtmlViewFrame::WhenFree(int run, const std::function<void()>& step) {
  if (run != running_) return;
  // The window closes as the program ends: the refresh goes no further.
  if (ProgramEnd::Ending()) {
    running_ = 0;
    inputHeld_.reset();
    return;
  }
  // Not in the middle of another call's wait, nor while the page's script waits for a call of its
  // own: the engine would run the step only after it, and the step would meet what that call changed.
  if (OtherCallWaits() || page_->InExternalCall()) {
    QTimer::singleShot(kRetryMs, this, [this, run, step] { WhenFree(run, step); });
    return;
  }
  step();
}

void TWFHtmlViewFrame::CarryIn(const QString& file, quint64 generation) {
  const std::optional<QString> html = PageText(file);
  if (!html || QUrl::fromLocalFile(file) != shown_ || !CanRefreshInPlace()) {
    loadNext_ = true;
    return LoadAnew();
  }
  const int run = running_;
  // A renderer that never answers leaves the page to be loaded anew.
  QTimer::singleShot(kMorphMs, this, [this, run] {
    if (running_ == run) Morphed(QVariant());
  });
  page_->runJavaScript(PageMorphScript(*html, page_->PageCallsMarker(), generation),
                       QWebEngineScript::ApplicationWorld,
                       [frame = QPointer<TWFHtmlViewFrame>(this), run](const QVariant& answer) {
                         if (frame != nullptr && frame->running_ == run) frame->Morphed(answer);
                       });
}

void TWFHtmlViewFrame::Morphed(const QVariant& answer) {
  switch (PageMorphResultOf(answer)) {
    case PageMorphResult::Done:
      break;
    case PageMorphResult::Stale:
      // The person changed something after the fetch: a page fetched now shows it.
      OutputDebugString(QStringLiteral("Web view: the page predates a call of the person's; fetched again"));
      refreshWanted_ = true;
      break;
    case PageMorphResult::Navigate:
      OutputDebugString(QStringLiteral("Web view: the page is loaded anew"));
      loadNext_ = true;
      refreshWanted_ = true;
      break;
  }
  RunEnded();
}

void TWFHtmlViewFrame::LoadAnew() {
  loadAnewFor_ = running_;
  // The page the person's input is aimed at goes: what they type meanwhile waits for the new one.
  HoldInput();
  // A page still loading is not yet where the person was: that is still to come.
  const bool ready = pageReady_ && layout_->currentWidget() == webBrowser_;
  const std::optional<QPointF> scroll =
      ready ? std::optional<QPointF>(page_->scrollPosition()) : restoreScroll_;
  const QString focus = restoreFocus_;
  HandOnLater([this, ready, scroll, focus](const QString& place) {
    Fetch([this, ready, scroll, focus, place](const QString& file) {
      loadNext_ = false;
      restoreScroll_ = scroll;
      restoreFocus_ = ready ? place : focus;
      shown_ = QUrl::fromLocalFile(file);
      pageReady_ = false;
      loadAnewFor_ = 0;
      // The refresh ends once the page has loaded (LoadShown).
      page_->Navigate(shown_);
      if (layout_->currentWidget() == noPage_) layout_->setCurrentWidget(webBrowser_);
    });
  });
}

void TWFHtmlViewFrame::HandOnLater(const std::function<void(const QString& place)>& then) {
  const int run = running_;
  // A note still being typed belongs to the page that goes: it reaches the server before the page
  // is fetched.
  if (shown_.isEmpty() || !pageReady_ || layout_->currentWidget() != webBrowser_) return then({});
  auto done = std::make_shared<bool>(false);
  const auto finish = [this, run, then, done](const QString& place) {
    if (*done || run != running_) return;
    *done = true;
    WhenFree(run, [then, place] { then(place); });
  };
  // A page that never answers is not waited for long.
  QTimer::singleShot(kEditMs, this, [finish] {
    OutputDebugString(QStringLiteral("Web view: the page did not hand on its edit in time"));
    finish({});
  });
  page_->runJavaScript(
      kHandOnEditScript, QWebEngineScript::MainWorld,
      [frame = QPointer<TWFHtmlViewFrame>(this), finish](const QVariant& answer) {
        if (frame == nullptr) return;
        QString place;
        if (answer.typeId() == QMetaType::QVariantMap)
          place = QString::fromUtf8(
              QJsonDocument(QJsonObject::fromVariantMap(answer.toMap())).toJson(QJsonDocument::Compact));
        finish(place);
      });
}

void TWFHtmlViewFrame::RefreshFailed(const QString& message) {
  // The change arrived as the server's event: the user hears of the failure once it is over, and
  // the view keeps the page it showed.
  running_ = 0;
  inputHeld_.reset();
  const QString text = msg::PageNotShown(message);
  OutputDebugString(text);
  QTimer::singleShot(0, this,
                     [text] { TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kPageNotShown, text); });
}

void TWFHtmlViewFrame::ProjectEvent(const QString& ProjectId, int Kind,
                                    TWorkflowManager::ProjectEventParam Param) {
  if (ProjectId != projectId_ || projectId_.isEmpty()) return;
  if (Kind == TWorkflowManager::kProjectChanged) {
    AskRefresh();
  } else if (Kind == TWorkflowManager::kMatchRightBrowser) {
    if (auto* const* match = std::get_if<TWorkflowManager::TMatchRightBrowser*>(&Param)) {
      if (*match != nullptr && (*match)->BrowserId == browserId_) (*match)->Matched = true;
    }
  }
}

void TWFHtmlViewFrame::RendererTerminated(int status) {
  if (status == QWebEnginePage::NormalTerminationStatus) return;
  OutputDebugString(QStringLiteral("Web view: the page's renderer ended (status %1)").arg(status));
  running_ = 0;
  pageReady_ = false;
  inputHeld_.reset();
  layout_->setCurrentWidget(crashNotice_);
}

void TWFHtmlViewFrame::ReloadAfterCrash() {
  layout_->setCurrentWidget(webBrowser_);
  if (shown_.isEmpty()) return;
  HoldInput();
  page_->Navigate(shown_);
}

}  // namespace jov
