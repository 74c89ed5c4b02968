#pragma once

#include <QPointF>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>
#include <set>

#include "desktop/browser/ExternalContainer.h"
#include "desktop/workflow/WorkflowManager.h"
#include "platform/automation/InputDuringWaits.h"

class QLabel;
class QStackedLayout;
class QTimer;
class QWebEngineView;

namespace jov {

class WorkflowWebPage;

// The project's workflow page in the main window: asks the server for the page under a browser id
// of its own, shows it with the page object as its external object, fetches it again whenever
// the project changes, tells the workflow manager which browser id is its own, and deletes its
// page files when it goes. Keys go to the page itself; the view never navigates back. A renderer
// that dies leaves a message and a button that loads the page again instead of a blank view.
// A change the server tells of while the person is in an editable element of the page (a note, a
// text field) is shown once they have left it: a reload would take the field and the keys typed
// into it away from them.
class TWFHtmlViewFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TWFHtmlViewFrame(QWidget* parent = nullptr);
  ~TWFHtmlViewFrame() override;

  // Shows the project under a new browser id; an empty id keeps what the view shows. Raises the
  // server's message when the page cannot be made (the view keeps the previous page), and
  // EAutomationError when the server makes no page object.
  void ShowProject(const QString& ProjectId);
  // Forgets the shown project and shows an empty view: a closed project's page would take clicks
  // and notes that reach no open project. The next ShowProject shows its page again.
  void ShowNoProject();
  // Hands the page's edit in progress (a note still being typed, which the page sends when the
  // note loses the focus) to the server, and returns once the page has done so, its renderer has
  // ended, or after kEditMs (kEndingEditMs while the program ends).
  void CommitPendingEdit();
  static constexpr int kEditMs = 5000;
  // The program's end leaves its calls a few seconds in all (ProgramEnd): the save comes after this.
  static constexpr int kEndingEditMs = 1500;
  // The project observer: kind 0 for the shown project fetches the page again (the server's
  // refresh once no editable element has the focus), kind 4 answers whether a browser id is this
  // view's.
  void ProjectEvent(const QString& ProjectId, int Kind, TWorkflowManager::ProjectEventParam Param);

  QWebEngineView* WebBrowser() const { return webBrowser_; }
  TExternalContainer* Container() const { return container_.get(); }
  const QString& ProjectId() const { return projectId_; }
  const QString& BrowserId() const { return browserId_; }
  // The page files navigated to, sorted, each once.
  QStringList HtmlFiles() const;
  // True while the message about a renderer that died is shown.
  bool RendererDiedShown() const;
  // True while a change the server told of waits for the person to leave the page's field (or for
  // the page's own call to end).
  bool RefreshWaits() const { return refreshWaits_; }
  // How often the page is asked whether it may be fetched again.
  static constexpr int kFieldLeftPollMs = 250;

 private:
  // Fetches the page of the project under the current browser id and shows it.
  void FetchPage();
  // The fetch of a change notification: a failure is told to the user once the event is over. The
  // page comes back scrolled as given.
  void Refresh(std::optional<QPointF> scroll = std::nullopt);
  // The server's refresh: once no editable element of the page has the focus (at once, most
  // often), keeping the page's scroll.
  void RefreshUnasked();
  struct PlaceInPage {
    bool editing = false;  // an editable element of the page has the focus
    std::optional<QPointF> scroll;
  };
  static PlaceInPage PlaceFrom(const QVariant& answer);
  // Asks the page where the person is and refreshes once they are not in a field.
  void AskWhetherFieldLeft();
  void RefreshNow(const PlaceInPage& place);
  // A wait of another call is under way: the refresh is left to the next poll.
  static bool OtherCallWaits();
  void RendererTerminated(int status);
  void ReloadAfterCrash();

  QWebEngineView* webBrowser_;  // owned through the QObject tree
  WorkflowWebPage* page_;       // owned by the view
  QWidget* crashNotice_;        // owned through the QObject tree, shown in place of a dead page
  QWidget* noPage_;             // owned through the QObject tree, shown while no project is shown
  QLabel* crashText_;
  QStackedLayout* layout_;
  std::unique_ptr<TExternalContainer> container_;
  TWorkflowManager::ProjectSubscription observer_;
  std::set<QString> htmlFiles_;
  std::set<QString> browserIds_;  // every id this view has used: its files are the only ones it deletes
  QString projectId_;
  QString browserId_;
  QUrl shown_;
  bool refreshWaits_ = false;
  std::optional<QPointF> restoreScroll_;  // where the page fetched last is scrolled once loaded
  // Input kept from the refresh's waits was aimed at the page being put back: it waits for it.
  std::optional<automation::InputDuringWaits::Hold> inputHeld_;
  int heldLoad_ = 0;
  static constexpr int kInputHeldMs = 3000;
  bool loading_ = false;
  QTimer* fieldLeftPoll_;  // owned through the QObject tree
};

}  // namespace jov
