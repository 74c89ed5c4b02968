#include "desktop/browser/WorkflowWebPage.h"

#include <QTimer>
#include <QUuid>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <memory>
#include <utility>

#include "desktop/browser/ExternalObject.h"
#include "desktop/browser/NulWBContainer.h"
#include "desktop/browser/PageProfile.h"
#include "desktop/workflow/WorkflowManager.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/Programs.h"
#include "shared/framework/WorkflowPages.h"

namespace jov {
namespace {

bool IsOwnPage(const QUrl& url) { return url.isLocalFile() && IsWorkflowPageFile(url.toLocalFile()); }

}  // namespace

WorkflowWebPage::WorkflowWebPage(QObject* parent)
    : QWebEnginePage(PageProfile(), parent),
      marker_(QStringLiteral("jov-external:") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      callsMarker_(QStringLiteral("jov-calls:") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  QWebEngineScript script;
  script.setName(QStringLiteral("window.external"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(ExternalObjectScript(marker_));
  scripts().insert(script);
  scripts().insert(clicks_.Script());
}

WorkflowWebPage::~WorkflowWebPage() = default;

void WorkflowWebPage::SetHost(TNulWBContainer* host) { host_ = host; }

void WorkflowWebPage::Navigate(const QUrl& url) {
  if (InExternalCall()) {
    pending_ = url;
    return;
  }
  load(url);
}

void WorkflowWebPage::DeleteViewAfterCall(QWidget* view) {
  orphan_ = view;
  view->hide();
  view->setParent(nullptr);
}

bool WorkflowWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  const QString scheme = url.scheme().toLower();
  if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") {
    // Only a link the user clicked opens the user's program; frames, redirects and the page's own
    // script (a click it makes, an address it sets) open nothing.
    if (isMainFrame && type == NavigationTypeLinkClicked && clicks_.Take(url))
      ShellOpenUrl(url.toString(QUrl::FullyEncoded));
    else
      OutputDebugString(QStringLiteral("Web view: not opened without the user's click: %1")
                            .arg(url.toDisplayString().left(300)));
    return false;
  }
  // The view moves only where the program sends it; the history would bring back stale pages.
  const bool allowed = type != NavigationTypeBackForward && IsOwnPage(url);
  if (!allowed)
    OutputDebugString(
        QStringLiteral("Web view: navigation refused to %1").arg(url.toDisplayString().left(300)));
  return allowed;
}

bool WorkflowWebPage::ExternalGranted(const QUrl& href) const {
  return host_ != nullptr && host_->GetExternal() != nullptr && IsOwnPage(href) && IsOwnPage(url());
}

QString WorkflowWebPage::AnswerPrompt(const QUrl& securityOrigin, const QString& request) {
  QString href;
  if (IsExternalProbe(request, href)) return AnswerExternalProbe(ExternalGranted(QUrl(href)));
  // The page's address is checked on every call: the host or the page may have changed since the
  // document asked.
  if (securityOrigin.scheme() != u"file" || !ExternalGranted(url())) {
    OutputDebugString(
        QStringLiteral("Web view: external call refused for %1").arg(url().toDisplayString().left(300)));
    return RefuseExternalCall(QStringLiteral("this page has no external object"));
  }
  // A link of the page opens the user's program as a clicked web address does: only on the user's click.
  if (ExternalCallMethod(request) == u"OnClickLink" && !clicks_.TakeLinkClick(ExternalCallText(request))) {
    OutputDebugString(QStringLiteral("Web view: link not opened without the user's click"));
    return RefuseExternalCall(QStringLiteral("a link opens only when the user clicks it"));
  }
  // Held for the call: the view's owner may let the container go while the call waits.
  const std::shared_ptr<client::IWFWebBrowser> external = host_->GetExternal();
  ++pageCalls_;
  ++externalCalls_;
  const QString answer = AnswerExternalCall(*external, request);
  // What the server could not show, having no display, it keeps for this program: the user hears
  // of it once the engine has the answer, not from inside the engine's prompt.
  const QString kept = TakeServerMessage();
  if (!kept.isEmpty())
    QTimer::singleShot(0, [kept] { TJOVMessages::ShowMsg(TJOVMessageKind::Error, 0, kept); });
  --externalCalls_;
  return answer;
}

bool WorkflowWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                       const QString& defaultValue, QString* result) {
  if (clicks_.IsReport(msg)) {
    clicks_.Record(defaultValue);
    *result = QString();
    return true;
  }
  if (msg == callsMarker_) {
    *result = QString::number(pageCalls_);
    return true;
  }
  // The pages of the workflow ask the user nothing through prompt().
  if (msg != marker_) return false;
  *result = AnswerPrompt(securityOrigin, defaultValue);
  if (!InExternalCall() && orphan_ != nullptr) {
    // From the event loop, once the engine has taken the answer back.
    QTimer::singleShot(0, orphan_.data(), &QObject::deleteLater);
    return true;
  }
  if (!InExternalCall() && !pending_.isEmpty()) {
    // Loaded once the engine has handed the answer to the script.
    QTimer::singleShot(0, this, [this] {
      if (InExternalCall() || pending_.isEmpty()) return;
      load(std::exchange(pending_, QUrl()));
    });
  }
  return true;
}

}  // namespace jov
