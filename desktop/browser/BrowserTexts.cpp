/*
 * Supplies the texts of the web views and the print preview: each function asks ResStr for the
 * text under a fixed key, with the English wording as the second argument, and NoPageFromServer
 * and PageNotShown put their value in for %1.
 */
#include "desktop/browser/BrowserTexts.h"

#include "shared/framework/ResourceStrings.h"

namespace jov::msg {

QString NoPageFromServer(const QString& projectId) {
  return ResStr("SNoPageFromServer", "The workflow server made no page for the project %1.").arg(projectId);
}
// The 4340 in this key matches kPageNotShown in the header, as the 4341 in PrintFailed's key
// matches kPrintFailed.
QString PageNotShown(const QString& reason) {
  return ResStr("SMsg4340PageNotShown", "The workflow page could not be shown: %1").arg(reason);
}
QString RendererDied() {
  return ResStr("SPageRendererDied",
                "The workflow page stopped working in the web view and can not be shown right now.");
}
// The & marks the letter Qt shows as the keyboard accelerator.
QString ShowPageAgain() { return ResStr("SShowPageAgain", "&Show the page again"); }
QString PrintFailed() { return ResStr("SMsg4341PrintFailed", "The workflow could not be printed."); }
QString PreviewCaption() { return ResStr("SWorkflowPrintPreview", "Workflow print preview"); }
QString ShowAllChecknodes() { return ResStr("SShowAllChecknodes", "&Show all checknodes"); }
QString ShowSelectedChecknodes() {
  return ResStr("SShowSelectedChecknodes", "S&how only selected checknodes");
}
QString ShowNotSelectedChecknodes() {
  return ResStr("SShowNotSelectedChecknodes", "Sh&ow only not selected checknodes");
}
QString ShowNotes() { return ResStr("SShowNotes", "Show &notes"); }
QString ShowZoraHelptext() { return ResStr("SShowZoraHelptext", "Show &ZORA helptext"); }
QString PrintButton() { return ResStr("SPrintButton", "&Print"); }
QString CloseButton() { return ResStr("SCloseButton", "&Close"); }

}  // namespace jov::msg
