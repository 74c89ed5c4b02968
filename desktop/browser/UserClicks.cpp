#include "desktop/browser/UserClicks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

namespace jov {
namespace {

// %1 is the marker. Reported before the page's own handlers run, so that a link of the page that
// calls the external object finds the click already known.
const char kScript[] = R"JS((function () {
  "use strict";
  var marker = %1, ask = window.prompt.bind(window), encode = JSON.stringify;
  window.addEventListener("click", function (event) {
    if (!event.isTrusted) return;
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) {
        var values = [];
        for (var a = 0; a < node.attributes.length; a++) values.push(String(node.attributes[a].value));
        ask(marker, encode({href: String(node.href), values: values}));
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

void UserClicks::Record(const QString& report) {
  const QJsonObject object = QJsonDocument::fromJson(report.toUtf8()).object();
  clicked_ = QUrl(object.value(QStringLiteral("href")).toString());
  values_.clear();
  for (const QJsonValue& value : object.value(QStringLiteral("values")).toArray())
    values_ << value.toString();
  since_.start();
}

void UserClicks::Forget() {
  clicked_.clear();
  values_.clear();
  since_.invalidate();
}

bool UserClicks::Take(const QUrl& url) {
  if (url.isEmpty() || url != clicked_ || !Fresh()) return false;
  Forget();
  return true;
}

bool UserClicks::TakeLinkClick(const QString& address) {
  if (!Fresh()) return false;
  bool held = values_.contains(address);
  const QString scheme = clicked_.scheme().toLower();
  if (!held && (scheme == u"http" || scheme == u"https" || scheme == u"mailto")) {
    // A link list names its web address as one of its fields, which blanks, commas or quotes part.
    static const QRegularExpression separators(QStringLiteral("[\\s,\"]+"));
    held = address.split(separators, Qt::SkipEmptyParts).contains(clicked_.toString());
  }
  if (held) Forget();
  return held;
}

}  // namespace jov
