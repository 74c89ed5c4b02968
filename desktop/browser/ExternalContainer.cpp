/*
 * Builds the host that hands a web view its external page object, which is either made on the
 * server through a client or given ready, plus the factory that makes one on the workflow
 * manager's connection.
 */
#include "desktop/browser/ExternalContainer.h"

#include "desktop/workflow/WorkflowManager.h"

namespace jov {

// Creates the page object, then stores it the way the other constructor stores a given one.
TExternalContainer::TExternalContainer(QWebEngineView* Browser, bool ShowContextMenu,
                                       const client::TWFApplicationClient* Client)
    : TExternalContainer(Browser, ShowContextMenu, client::CoWFWebBrowser::Create(Client)) {}

TExternalContainer::TExternalContainer(QWebEngineView* Browser, bool ShowContextMenu,
                                       std::shared_ptr<client::IWFWebBrowser> External)
    : TNulWBContainer(Browser, ShowContextMenu), external_(std::move(External)) {}

std::unique_ptr<TExternalContainer> CreateExternalContainer(QWebEngineView* Browser) {
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  return std::make_unique<TExternalContainer>(Browser, /*ShowContextMenu=*/false, manager.ApplicationCom());
}

}  // namespace jov
