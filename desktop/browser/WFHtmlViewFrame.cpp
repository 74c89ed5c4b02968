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
#include <optional>
#include <variant>

#include "desktop/browser/BrowserTexts.h"
#include "desktop/browser/PageMorph.h"
#include "desktop/browser/WorkflowWebPage.h"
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
    if (!ok || !restoreScroll_) return RefreshShownNow();
    page_->runJavaScript(QString::fromLatin1(kRestoreScript)
                             .arg(QString::number(restoreScroll_->x()), QString::number(restoreScroll_->y()),
                                  restoreFocus_.isEmpty() ? QStringLiteral("null") : restoreFocus_),
                         QWebEngineScript::ApplicationWorld,
                         [frame = QPointer<TWFHtmlViewFrame>(this)](const QVariant&) {
                           if (frame != nullptr) frame->RefreshShownNow();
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
  morphing_ = 0;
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

QString TWFHtmlViewFrame::FetchPage() {
  // A note still being typed belongs to the page that goes: it reaches the server first.
  const QString place = HandOnEdit();
  const QString file = FetchFile();
  // What a refresh meant to carry in is in the page now loaded.
  refreshWanted_ = false;
  loadNext_ = false;
  morphing_ = 0;
  restoreScroll_.reset();
  restoreFocus_.clear();
  shown_ = QUrl::fromLocalFile(file);
  pageReady_ = false;
  page_->Navigate(shown_);
  if (layout_->currentWidget() == noPage_) layout_->setCurrentWidget(webBrowser_);
  return place;
}

void TWFHtmlViewFrame::HoldInput() {
  if (inputHeld_) return;
  inputHeld_.emplace();
  // A page that never shows holds the person's input no longer than a moment.
  QTimer::singleShot(kInputHeldMs, this, [this, hold = ++heldFor_] {
    if (hold == heldFor_) inputHeld_.reset();
  });
}

void TWFHtmlViewFrame::RefreshShownNow() {
  if (refreshWanted_ || morphing_ != 0) return;  // the refresh still to come shows the page
  inputHeld_.reset();
  emit RefreshShown();
}

void TWFHtmlViewFrame::AskRefresh() {
  // The window closes as the program ends: a page fetched now is never seen, and its wait would
  // take the time the end leaves for the save and close of the project.
  if (ProgramEnd::Ending()) return;
  refreshWanted_ = true;
  HoldInput();
  // Not inside the event that told of the change: the fetch waits for the server.
  if (!refreshRetry_->isActive()) refreshRetry_->start(0);
}

bool TWFHtmlViewFrame::OtherCallWaits() {
  // A fetch inside a save's or close's call would meet the project they close.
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
  if (!refreshWanted_ || morphing_ != 0 || ProgramEnd::Ending()) return;
  if (projectId_.isEmpty()) {
    refreshWanted_ = false;
    return RefreshShownNow();
  }
  // The page's script waits for a call of its own: its answer comes first.
  if (OtherCallWaits() || page_->InExternalCall()) return RetryRefresh();
  refreshWanted_ = false;
  try {
    if (!CanRefreshInPlace()) return RefreshByLoading();
    const quint64 generation = page_->PageCalls();
    const QString file = FetchFile();
    const std::optional<QString> html = PageText(file);
    if (!html || QUrl::fromLocalFile(file) != shown_) {
      loadNext_ = true;
      return RefreshByLoading();
    }
    morphing_ = ++morphs_;
    // A renderer that never answers leaves the page to be loaded anew.
    QTimer::singleShot(kInputHeldMs, this, [this, morph = morphing_] {
      if (morphing_ != morph) return;
      morphing_ = 0;
      Morphed(QVariant());
    });
    page_->runJavaScript(
        PageMorphScript(*html, page_->PageCallsMarker(), generation), QWebEngineScript::ApplicationWorld,
        [frame = QPointer<TWFHtmlViewFrame>(this), morph = morphing_](const QVariant& answer) {
          if (frame == nullptr || frame->morphing_ != morph) return;
          frame->morphing_ = 0;
          frame->Morphed(answer);
        });
  } catch (const std::exception& e) {
    // The change arrived as the server's event: the user hears of the failure once it is over,
    // and the view keeps the page it showed.
    morphing_ = 0;
    inputHeld_.reset();
    const QString text = msg::PageNotShown(QString::fromUtf8(e.what()));
    OutputDebugString(text);
    QTimer::singleShot(0, this,
                       [text] { TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kPageNotShown, text); });
  }
}

void TWFHtmlViewFrame::Morphed(const QVariant& answer) {
  switch (PageMorphResultOf(answer)) {
    case PageMorphResult::Done:
      break;
    case PageMorphResult::Stale:
      // The person changed something after the fetch: a page fetched now shows it.
      refreshWanted_ = true;
      break;
    case PageMorphResult::Navigate:
      OutputDebugString(QStringLiteral("Web view: the page is loaded anew"));
      loadNext_ = true;
      refreshWanted_ = true;
      break;
  }
  if (!refreshWanted_) return RefreshShownNow();
  // The fetch waits for the server: not inside the engine's answer.
  refreshRetry_->start(0);
}

void TWFHtmlViewFrame::RefreshByLoading() {
  // A page still loading is not yet where the person was: that is still to come.
  std::optional<QPointF> scroll = restoreScroll_;
  QString focus = restoreFocus_;
  const bool ready = pageReady_;
  if (ready) scroll = page_->scrollPosition();
  const QString place = FetchPage();
  restoreScroll_ = scroll;
  restoreFocus_ = ready ? place : focus;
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
  morphing_ = 0;
  pageReady_ = false;
  inputHeld_.reset();
  layout_->setCurrentWidget(crashNotice_);
}

void TWFHtmlViewFrame::ReloadAfterCrash() {
  layout_->setCurrentWidget(webBrowser_);
  if (!shown_.isEmpty()) page_->Navigate(shown_);
}

}  // namespace jov
