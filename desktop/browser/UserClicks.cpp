#include "desktop/browser/UserClicks.h"

#include <QUuid>

namespace jov {
namespace {

// %1 is the marker. Reported before the page's own handlers run, so that a link of the page that
// calls the external object finds the click already known.
const char kScript[] = R"JS((function () {
  "use strict";
  var marker = %1, ask = window.prompt.bind(window);
  window.addEventListener("click", function (event) {
    if (!event.isTrusted) return;
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) {
        ask(marker, String(node.href));
        return;
      }
    }
  }, true);
})();)JS";

}  // namespace

UserClicks::UserClicks()
    : marker_(QStringLiteral("jov-click:") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

QWebEngineScript UserClicks::Script() const {
  QWebEngineScript script;
  script.setName(QStringLiteral("user clicks"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // Not the page's world: its script can neither see the marker nor change what this one reads.
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(QString::fromLatin1(kScript).arg(u'"' + marker_ + u'"'));
  return script;
}

void UserClicks::Record(const QString& href) {
  clicked_ = QUrl(href);
  since_.start();
}

bool UserClicks::Take(const QUrl& url) {
  if (url.isEmpty() || url != clicked_) return false;
  return TakeLinkClick();
}

bool UserClicks::TakeLinkClick() {
  if (!since_.isValid() || since_.elapsed() > kValidMs) return false;
  clicked_.clear();
  since_.invalidate();
  return true;
}

}  // namespace jov
