#include "desktop/browser/WFHtmlViewFrame.h"

#include <QEventLoop>
#include <QFile>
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

// Where the person is in the page: whether its focused element takes typing, and how far the page
// is scrolled. Run where the page's script cannot change what it sees.
const QString kPlaceScript = QStringLiteral(R"((() => {
  const e = document.activeElement;
  const typed = () => {
    if (!e || e === document.body || !document.hasFocus()) return false;
    if (e.isContentEditable) return true;
    if (e.disabled || e.readOnly) return false;
    if (e.tagName === 'TEXTAREA' || e.tagName === 'SELECT') return true;
    const notTyped = ['checkbox', 'radio', 'button', 'submit', 'reset', 'image', 'file', 'range', 'color', 'hidden'];
    return e.tagName === 'INPUT' && !notTyped.includes(e.type);
  };
  return {editing: typed(), x: window.scrollX, y: window.scrollY};
})())");

// Leaves the focused element, which sends its edit, and comes back to it as it was, caret and
// selection: the person who saved goes on typing where they were.
const QString kHandOnEditScript = QStringLiteral(R"((() => {
  const e = document.activeElement;
  if (!e || e === document.body) return;
  let range = null;
  try {
    if (typeof e.selectionStart === 'number') range = [e.selectionStart, e.selectionEnd, e.selectionDirection];
  } catch (error) {}
  e.blur();
  if (!e.isConnected) return;
  e.focus({preventScroll: true});
  if (range) e.setSelectionRange(range[0], range[1], range[2]);
})())");

}  // namespace

TWFHtmlViewFrame::TWFHtmlViewFrame(QWidget* parent)
    : QWidget(parent),
      webBrowser_(new QWebEngineView(this)),
      page_(new WorkflowWebPage(webBrowser_)),
      crashNotice_(new QWidget(this)),
      noPage_(new QWidget(this)),
      crashText_(new QLabel(msg::RendererDied(), crashNotice_)),
      fieldLeftPoll_(new QTimer(this)) {
  webBrowser_->setPage(page_);
  fieldLeftPoll_->setInterval(kFieldLeftPollMs);
  connect(fieldLeftPoll_, &QTimer::timeout, this, &TWFHtmlViewFrame::AskWhetherFieldLeft);
  // A page the person did not ask for comes back where they were in it.
  connect(page_, &QWebEnginePage::loadStarted, this, [this] { loading_ = true; });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    loading_ = false;
    if (!ok || !restoreScroll_) return inputHeld_.reset();
    // The input made meanwhile goes to the page once it is where the person made it.
    page_->runJavaScript(
        QStringLiteral("window.scrollTo(%1, %2)").arg(restoreScroll_->x()).arg(restoreScroll_->y()),
        QWebEngineScript::ApplicationWorld, [frame = QPointer<TWFHtmlViewFrame>(this)](const QVariant&) {
          if (frame != nullptr) frame->inputHeld_.reset();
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
  inputHeld_.reset();
  refreshWaits_ = false;
  fieldLeftPoll_->stop();
  projectId_.clear();
  shown_.clear();
  layout_->setCurrentWidget(noPage_);
}

void TWFHtmlViewFrame::CommitPendingEdit() {
  if (shown_.isEmpty() || layout_->currentWidget() != webBrowser_) return;
  // A page inside a call of its own cannot run a script now; that call is what sends its edit.
  if (page_->InExternalCall()) return;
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
  page_->runJavaScript(kHandOnEditScript, QWebEngineScript::MainWorld,
                       [waiting = QPointer<QEventLoop>(&loop)](const QVariant&) {
                         if (waiting) waiting->quit();  // an answer after the time-out finds the loop gone
                       });
  const automation::InputDuringWaits::Wait wait;
  loop.exec();
}

void TWFHtmlViewFrame::FetchPage() {
  const QString file = TWorkflowManager::GetInstance().GetHtmlFile(projectId_, browserId_);
  // An empty name would show an empty view and nobody would know why.
  if (file.isEmpty()) throw Exception(msg::NoPageFromServer(projectId_));
  htmlFiles_.insert(file);
  refreshWaits_ = false;
  fieldLeftPoll_->stop();
  restoreScroll_.reset();
  inputHeld_.reset();
  shown_ = QUrl::fromLocalFile(file);
  page_->Navigate(shown_);
  if (layout_->currentWidget() == noPage_) layout_->setCurrentWidget(webBrowser_);
}

void TWFHtmlViewFrame::Refresh(std::optional<QPointF> scroll) {
  // The window closes as the program ends: a page fetched now is never seen, and its wait would
  // take the time the end leaves for the save and close of the project.
  if (ProgramEnd::Ending()) return;
  try {
    // A note still being typed belongs to the page that goes: it reaches the server first.
    CommitPendingEdit();
    FetchPage();
    restoreScroll_ = scroll;
    if (scroll) {
      inputHeld_.emplace();
      // A load that never finishes holds the person's input no longer than a moment.
      QTimer::singleShot(kInputHeldMs, this, [this, load = ++heldLoad_] {
        if (load == heldLoad_) inputHeld_.reset();
      });
    }
  } catch (const std::exception& e) {
    // The change arrived as the server's event: the user hears of the failure once it is over,
    // and the view keeps the page it showed.
    const QString text = msg::PageNotShown(QString::fromUtf8(e.what()));
    OutputDebugString(text);
    QTimer::singleShot(0, this,
                       [text] { TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kPageNotShown, text); });
  }
}

void TWFHtmlViewFrame::RefreshUnasked() {
  if (ProgramEnd::Ending()) return;
  // Asked without waiting for the answer: a wait here would hold the keys being typed.
  refreshWaits_ = true;
  if (!fieldLeftPoll_->isActive()) fieldLeftPoll_->start();
  AskWhetherFieldLeft();
}

TWFHtmlViewFrame::PlaceInPage TWFHtmlViewFrame::PlaceFrom(const QVariant& answer) {
  const QVariantMap map = answer.toMap();
  PlaceInPage place;
  place.editing = map.value(QStringLiteral("editing")).toBool();
  if (map.contains(QStringLiteral("y")))
    place.scroll =
        QPointF(map.value(QStringLiteral("x")).toDouble(), map.value(QStringLiteral("y")).toDouble());
  return place;
}

void TWFHtmlViewFrame::AskWhetherFieldLeft() {
  if (!refreshWaits_ || OtherCallWaits()) return;
  // No page to type into (a renderer that died): nothing to wait for.
  if (shown_.isEmpty() || layout_->currentWidget() != webBrowser_) return RefreshNow({});
  // The page's script waits for a call of its own (a note sent as it was left): asked once it is over.
  if (page_->InExternalCall()) return;
  page_->runJavaScript(kPlaceScript, QWebEngineScript::ApplicationWorld,
                       [frame = QPointer<TWFHtmlViewFrame>(this)](const QVariant& answer) {
                         const PlaceInPage place = PlaceFrom(answer);
                         if (frame == nullptr || place.editing) return;
                         // The fetch waits for the server: not inside the engine's answer.
                         QTimer::singleShot(0, frame, [frame, place] {
                           if (frame != nullptr) frame->RefreshNow(place);
                         });
                       });
}

bool TWFHtmlViewFrame::OtherCallWaits() {
  // The poll asks again: a fetch inside a save's or close's call would meet the project they close.
  return automation::InputDuringWaits::Instance().Waiting();
}

void TWFHtmlViewFrame::RefreshNow(const PlaceInPage& place) {
  if (!refreshWaits_ || OtherCallWaits()) return;
  refreshWaits_ = false;
  fieldLeftPoll_->stop();
  // A page still loading is not yet where the person was: that is still to come.
  Refresh(loading_ && restoreScroll_ ? restoreScroll_ : place.scroll);
}

void TWFHtmlViewFrame::ProjectEvent(const QString& ProjectId, int Kind,
                                    TWorkflowManager::ProjectEventParam Param) {
  if (ProjectId != projectId_ || projectId_.isEmpty()) return;
  if (Kind == TWorkflowManager::kProjectChanged) {
    if (std::holds_alternative<TWorkflowManager::TServerRefresh*>(Param))
      RefreshUnasked();
    else
      Refresh();
  } else if (Kind == TWorkflowManager::kMatchRightBrowser) {
    if (auto* const* match = std::get_if<TWorkflowManager::TMatchRightBrowser*>(&Param)) {
      if (*match != nullptr && (*match)->BrowserId == browserId_) (*match)->Matched = true;
    }
  }
}

void TWFHtmlViewFrame::RendererTerminated(int status) {
  if (status == QWebEnginePage::NormalTerminationStatus) return;
  OutputDebugString(QStringLiteral("Web view: the page's renderer ended (status %1)").arg(status));
  inputHeld_.reset();
  layout_->setCurrentWidget(crashNotice_);
}

void TWFHtmlViewFrame::ReloadAfterCrash() {
  layout_->setCurrentWidget(webBrowser_);
  if (!shown_.isEmpty()) page_->Navigate(shown_);
}

}  // namespace jov
