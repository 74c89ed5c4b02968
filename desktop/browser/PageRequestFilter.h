#pragma once

// Private to desktop/browser.

#include <QWebEngineUrlRequestInterceptor>

namespace jov {

// What the program's web views may load: their own page files, and for them their style sheets,
// images and fonts from the data-files folder. Everything else is refused, from the page, its
// frames and workers of every kind alike: above all files that script asks for (XMLHttpRequest,
// fetch, a worker's script) and anything from the network. It filters the whole profile, so what
// belongs to no page passes it too (PageProfile).
class PageRequestFilter : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace jov
