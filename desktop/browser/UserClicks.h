#pragma once

// Private to desktop/browser.

#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <QWebEngineScript>

namespace jov {

// Which link the user clicked. A script in a world of its own, out of the page script's reach,
// reports every link the user really clicked (by mouse or key; the page's script cannot make such a
// click) through a prompt() with a marker and the link's address; a navigation counts as the
// user's only when it goes to the address just reported, a link of the page's own (handled by its
// script) only right after the user clicked a link.
class UserClicks {
 public:
  UserClicks();

  // The script to inject into every document of the page.
  QWebEngineScript Script() const;
  // True when a prompt() of the page is the script's report.
  bool IsReport(const QString& message) const { return message == marker_; }
  void Record(const QString& href);
  // True, once, when url is the address of the link the user clicked last, a moment ago; another
  // address leaves the click for its own navigation.
  bool Take(const QUrl& url);
  // True, once, when the user clicked a link a moment ago, whatever its address.
  bool TakeLinkClick();

  // A click's navigation reaches the page within this time, on a loaded machine too.
  static constexpr int kValidMs = 5000;

 private:
  QString marker_;
  QUrl clicked_;
  QElapsedTimer since_;
};

}  // namespace jov
