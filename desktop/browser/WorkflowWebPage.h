#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include "desktop/browser/UserClicks.h"

namespace jov {

class TNulWBContainer;

// The page of every web view of the program. It shows only the workflow's own page files (a
// browser id followed by "res.html" or "printres.html" directly in the data-files folder): any other
// navigation is refused, history navigation included (Backspace, Alt+Left); an http, https or
// mailto link that the user clicked opens in the user's own program through the shell, one that
// the page's script follows opens nothing. The page belongs to the program's profile (PageProfile),
// which keeps it, its frames and its workers to themselves. The page's window.external
// answers synchronously through the host (TNulWBContainer), and only for an own page file: this
// is checked again on every call, so a document the view somehow shows from elsewhere gets no
// external object. A message the server kept for the program during a call (it had no display to
// show it on) is shown as an error once the call has returned.
class WorkflowWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  explicit WorkflowWebPage(QObject* parent = nullptr);
  ~WorkflowWebPage() override;

  // The host answers window.external; nullptr leaves the page without one.
  void SetHost(TNulWBContainer* host);
  TNulWBContainer* Host() const { return host_; }

  // Loads url, or, while the page's script waits for a call of its external object, as soon as
  // that call has returned: the server's refresh arrives in the middle of the call, and a reload
  // then would take the call's answer away from the script.
  void Navigate(const QUrl& url);
  // True while a call of window.external is being served.
  bool InExternalCall() const { return externalCalls_ > 0; }
  // How many calls the page's script has made through window.external: each may be the person's
  // change, which a page fetched before it does not show.
  quint64 PageCalls() const { return pageCalls_; }
  // A script of the program's own world that calls prompt() with this marker is answered
  // PageCalls(), at the moment it asks.
  const QString& PageCallsMarker() const { return callsMarker_; }
  // Deletes the view (and this page with it) once the call being served has returned: its owner
  // went while the page's script waited inside the engine.
  void DeleteViewAfterCall(QWidget* view);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;

 private:
  // Whether the document at href may use the host's external object now.
  bool ExternalGranted(const QUrl& href) const;
  QString AnswerPrompt(const QUrl& securityOrigin, const QString& request);

  TNulWBContainer* host_ = nullptr;  // takes itself off in its destructor
  QString marker_;
  QString callsMarker_;
  UserClicks clicks_;
  int externalCalls_ = 0;
  quint64 pageCalls_ = 0;
  QUrl pending_;
  QPointer<QWidget> orphan_;
};

}  // namespace jov
