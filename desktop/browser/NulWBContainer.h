#pragma once

#include <QObject>
#include <QPointer>
#include <QWebEngineView>
#include <memory>

#include "desktop/workflow/QuillonClient.h"

namespace jov {

class WorkflowWebPage;

// The program's host of a web view: the page behaves as part of the program, not as a browser
// window. It gives the view the program's page (WorkflowWebPage: own page files only, no history
// navigation, web links to the user's browser), no context menu unless asked for, and no drops
// onto the view. The page has no external object; TExternalContainer adds one. The owner frees
// the host; the view then keeps its page without a host.
class TNulWBContainer : public QObject {
  Q_OBJECT
 public:
  // Browser must not be null.
  TNulWBContainer(QWebEngineView* Browser, bool ShowContextMenu);
  ~TNulWBContainer() override;
  TNulWBContainer(const TNulWBContainer&) = delete;
  TNulWBContainer& operator=(const TNulWBContainer&) = delete;

  QWebEngineView* Browser() const { return browser_; }
  bool ShowContextMenu() const { return showContextMenu_; }
  // The page's external object; none here.
  virtual std::shared_ptr<client::IWFWebBrowser> GetExternal() const { return nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Site is this host or nullptr: hooks the view's page to it or takes it off.
  void SetBrowserOleClientSite(TNulWBContainer* Site);
  void WatchDrops(QObject* object);

  QPointer<QWebEngineView> browser_;
  QPointer<WorkflowWebPage> page_;
  bool showContextMenu_;
};

}  // namespace jov
