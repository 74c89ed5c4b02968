/*
 * Decides each request of the profile. A main-frame load of a workflow page file passes, and a
 * style sheet, image, font or favicon passes when its file lies inside the data-files folder. Any
 * other request is blocked and logged.
 */
#include "desktop/browser/PageRequestFilter.h"

#include <QDir>

#include "platform/debuglog/DebugLog.h"
#include "shared/framework/WorkflowPages.h"

namespace jov {
namespace {

bool IsPagePart(QWebEngineUrlRequestInfo::ResourceType type) {
  switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
      return true;
    default:
      return false;
  }
}

bool InDataFilesFolder(const QUrl& url) {
  const QString folder = WorkflowDataFilesFolder();
  // Both paths are cleaned and the folder gets a trailing slash, so a sibling such as Data2 beside
  // Data does not match. With no folder set, nothing passes.
  return url.isLocalFile() && !folder.isEmpty() &&
         QDir::cleanPath(url.toLocalFile()).startsWith(QDir::cleanPath(folder) + u'/');
}

}  // namespace

void PageRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  // The page decides where the view goes; a view whose page never asks goes nowhere else either.
  if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && url.isLocalFile() &&
      IsWorkflowPageFile(url.toLocalFile()))
    return;
  if (IsPagePart(info.resourceType()) && InDataFilesFolder(url)) return;
  info.block(true);
  OutputDebugString(QStringLiteral("Web view: request refused to %1").arg(url.toDisplayString().left(300)));
}

}  // namespace jov
