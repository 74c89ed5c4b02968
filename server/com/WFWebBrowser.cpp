#include "server/com/WFWebBrowser.h"

#include "wfwebbrowseradaptor.h"

namespace jov {

TWFWebBrowser::TWFWebBrowser() {
  new IWFWebBrowserAdaptor(this);  // owned by this object
}

TWFWebBrowser::~TWFWebBrowser() = default;

void TWFWebBrowser::Initialize(TAutomationServer& server, const QString& path) {
  server_ = &server;
  path_ = path;
}

// The page's calls are served by a later part of the server; until then they do nothing.
void TWFWebBrowser::OnClickStatusCheckbox(const QString&, const QString&, const QString&) {}
void TWFWebBrowser::OnClickCommand(const QString&) {}
void TWFWebBrowser::OnClickLink(const QString&) {}
void TWFWebBrowser::OnChangeNotes(const QString&, const QString&) {}
void TWFWebBrowser::OnClickStatusRadioButton(const QString&, const QString&, const QString&) {}
bool TWFWebBrowser::OnAddFile(const QString&) { return false; }
bool TWFWebBrowser::OnShowFile(const QString&) { return false; }
void TWFWebBrowser::OnExpandNode(const QString&, bool) {}
bool TWFWebBrowser::OnDeleteFile(const QString&) { return false; }

}  // namespace jov
