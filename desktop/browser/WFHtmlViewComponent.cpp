#include "desktop/browser/WFHtmlViewComponent.h"

#include <QVBoxLayout>
#include <QWebEngineView>

namespace jov {

TWFHtmlViewComponent::TWFHtmlViewComponent(QWidget* parent)
    : QWidget(parent), frame_(new TWFHtmlViewFrame(this)) {
  setObjectName(QStringLiteral("WFHtmlViewComponent"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);
  // Focus given to the component goes on to the page.
  setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(frame_->WebBrowser());
}

}  // namespace jov
