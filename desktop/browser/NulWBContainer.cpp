#include "desktop/browser/NulWBContainer.h"

#include <QChildEvent>
#include <QEvent>
#include <QWebEngineView>

#include "desktop/browser/PageProfile.h"
#include "desktop/browser/WorkflowWebPage.h"

namespace jov {

TNulWBContainer::TNulWBContainer(QWebEngineView* Browser, bool ShowContextMenu)
    : browser_(Browser), showContextMenu_(ShowContextMenu) {
  Q_ASSERT(Browser != nullptr);
  Browser->setContextMenuPolicy(ShowContextMenu ? Qt::DefaultContextMenu : Qt::NoContextMenu);
  // A file dropped on the view would be opened in it; the view takes no drops at all.
  Browser->setAcceptDrops(false);
  WatchDrops(Browser);
  SetBrowserOleClientSite(this);
}

TNulWBContainer::~TNulWBContainer() { SetBrowserOleClientSite(nullptr); }

void TNulWBContainer::SetBrowserOleClientSite(TNulWBContainer* Site) {
  Q_ASSERT(Site == nullptr || Site == this);
  if (browser_ == nullptr) return;
  if (Site == nullptr) {
    if (page_ != nullptr && page_->Host() == this) page_->SetHost(nullptr);
    return;
  }
  // Asking a view for its page makes one if it has none: the engine must start kept to its pages.
  PageProfile();
  page_ = qobject_cast<WorkflowWebPage*>(browser_->page());
  if (page_ == nullptr) {
    page_ = new WorkflowWebPage(browser_);  // owned by the view
    browser_->setPage(page_);
  }
  page_->SetHost(this);
}

void TNulWBContainer::WatchDrops(QObject* object) {
  object->installEventFilter(this);
  for (QObject* child : object->children())
    if (child->isWidgetType()) WatchDrops(child);
}

bool TNulWBContainer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      event->ignore();
      return true;
    case QEvent::ChildAdded: {
      // The engine puts its own widget into the view when it renders.
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) WatchDrops(child);
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace jov
