#pragma once

#include <memory>

#include "desktop/browser/NulWBContainer.h"

namespace jov {

// The host that gives the page its external object: one page object of the server, made when the
// host is made and handed to every document the view loads, and released when the host goes.
class TExternalContainer : public TNulWBContainer {
  Q_OBJECT
 public:
  // Makes the page object on the server that Client is attached to; raises EAutomationError when
  // the server makes none (the host is then not made).
  TExternalContainer(QWebEngineView* Browser, bool ShowContextMenu,
                     const client::TWFApplicationClient* Client);
  // Hands the page this object (a stand-in in tests).
  TExternalContainer(QWebEngineView* Browser, bool ShowContextMenu,
                     std::shared_ptr<client::IWFWebBrowser> External);

  std::shared_ptr<client::IWFWebBrowser> GetExternal() const override { return external_; }

 private:
  std::shared_ptr<client::IWFWebBrowser> external_;
};

// The workflow manager's CreateExternalContainer: a host with the page object for the view, no
// context menu, on the manager's own connection. It lives here because only this area links the
// web engine.
std::unique_ptr<TExternalContainer> CreateExternalContainer(QWebEngineView* Browser);

}  // namespace jov
