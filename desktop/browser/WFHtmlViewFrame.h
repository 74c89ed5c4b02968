#pragma once

#include <QPointF>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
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
// A refresh (another program's change, the person's Update data, a save's) never waits on the
// window's thread: the page is fetched without a wait (PageFetch) and carried into the shown
// document in place (PageMorph); the person keeps the field they type in, its caret and the scroll,
// their input goes to the live page all the while, and the change shows at once. One refresh runs at
// a time; changes told of meanwhile make one more. A page fetched before a call the person made
// through the page is fetched again. The view loads the page anew only to show another project,
// after its renderer ended, for a page too large to carry in, or where the new page's head differs;
// input made during such a load waits for the new page.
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
  // The project observer: kind 0 for the shown project fetches the page again, kind 4 answers
  // whether a browser id is this view's.
  void ProjectEvent(const QString& ProjectId, int Kind, TWorkflowManager::ProjectEventParam Param);

  QWebEngineView* WebBrowser() const { return webBrowser_; }
  TExternalContainer* Container() const { return container_.get(); }
  const QString& ProjectId() const { return projectId_; }
  const QString& BrowserId() const { return browserId_; }
  // The page files navigated to, sorted, each once.
  QStringList HtmlFiles() const;
  // True while the message about a renderer that died is shown.
  bool RendererDiedShown() const;
  // How often a refresh step that cannot run yet (another call waits) is tried again.
  static constexpr int kRetryMs = 20;
  // The largest page carried in place; a larger one is loaded.
  static constexpr qint64 kMaxInPlaceBytes = 64 * 1024 * 1024;

 signals:
  // A refresh shows: the page was carried in place or loaded anew.
  void RefreshShown();

 private:
  // Asks the server for the page of the project under the current browser id; raises its message.
  QString FetchFile();
  // Hands on the person's edit, fetches the page and loads it (the person's own road: it waits).
  void FetchPage();
  // CommitPendingEdit's work; answers the focused element's place as JSON, empty where there is none.
  QString HandOnEdit();
  // A change's refresh: marked, and run from the event loop.
  void AskRefresh();
  void RunRefresh();
  void RetryRefresh();
  bool CanRefreshInPlace() const;
  // The fetched page's text, or nothing where it is no page to carry in place.
  static std::optional<QString> PageText(const QString& file);
  // The refresh's steps, each from the event loop; a step of a refresh that was given up does nothing.
  void Fetch(std::function<void(const QString& file)> then);
  void WhenFree(int run, const std::function<void()>& step);
  void CarryIn(const QString& file, quint64 generation);
  void Morphed(const QVariant& answer);
  void LoadAnew();
  void HandOnLater(const std::function<void(const QString& place)>& then);
  void RefreshFailed(const QString& message);
  void RunEnded();
  void LoadShown();
  void RefreshShownNow();
  void HoldInput();
  // A wait of another call is under way: the refresh goes on later.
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
  bool pageReady_ = false;  // shown_ is loaded and shown
  bool refreshWanted_ = false;
  bool loadNext_ = false;  // the next refresh loads the page anew
  int running_ = 0;        // the refresh under way (fetch, carry-in or load), 0 when none
  int runs_ = 0;
  int loadAnewFor_ = 0;                   // the run that loads the page anew until it navigates
  std::optional<QPointF> restoreScroll_;  // where the page loaded last is scrolled once loaded
  QString restoreFocus_;                  // and the element focused there, as HandOnEdit answered it
  // Input made while the page is loaded anew was aimed at the page that went: it waits for the new.
  std::optional<automation::InputDuringWaits::Hold> inputHeld_;
  int heldFor_ = 0;
  static constexpr int kInputHeldMs = 3000;
  // A renderer that does not answer the carry-in within this leaves the page to be loaded anew.
  static constexpr int kMorphMs = 3000;
  bool loading_ = false;
  QTimer* refreshRetry_;  // owned through the QObject tree
};

}  // namespace jov
