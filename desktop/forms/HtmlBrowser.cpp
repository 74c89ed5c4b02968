/*
 * Routes a web address by the stored connection type, either showing the no-connection error or
 * opening the address in the system browser.
 */
#include "desktop/forms/HtmlBrowser.h"

#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/Programs.h"
#include "update/download/HttpDownload.h"

namespace jov {

void OpenUrl(const QString& url) {
  switch (TInternetSettingsFrame::GetConnectionType()) {
    case 0:
      TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kWebLinkNoInternet, msg::WebLinkNoInternet());
      return;
    case 1:
    case 2:
      ShellOpenUrl(url);
      return;
    // Unknown types return silently, with no message.
    default:
      return;
  }
}

}  // namespace jov
