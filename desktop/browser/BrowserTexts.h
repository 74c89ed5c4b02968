#pragma once

// Private to desktop/browser.

#include <QString>

// The texts and numbered messages of the web views and the print preview, looked up so that the
// satellite can replace them.
namespace jov::msg {

enum BrowserNumber : int {
  kPageNotShown = 4340,
  kPrintFailed = 4341,
};

QString NoPageFromServer(const QString& projectId);
QString PageNotShown(const QString& reason);
QString RendererDied();
QString ShowPageAgain();
QString PrintFailed();
QString PreviewCaption();
QString ShowAllChecknodes();
QString ShowSelectedChecknodes();
QString ShowNotSelectedChecknodes();
QString ShowNotes();
QString ShowZoraHelptext();
QString PrintButton();
QString CloseButton();

}  // namespace jov::msg
