#pragma once

// Private to desktop/browser.

#include <QWebEngineUrlRequestInterceptor>

namespace jov {

// What a workflow page may load besides itself: its own style sheets, images and fonts from the
// data-files folder. Everything else is refused, above all files that the page's script asks for
// (XMLHttpRequest, fetch) and anything from the network.
class PageRequestFilter : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace jov
