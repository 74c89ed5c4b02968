#pragma once

// Private to desktop/browser.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineScript>

namespace jov {

// Which link the user clicked. A script in a world of its own, out of the page script's reach,
// reports every link the user really clicked (by mouse or key; the page's script cannot make such a
// click) through a prompt() with a marker, the link's address and the values of its attributes as
// they were at the click; a navigation counts as the user's only when it goes to the address just
// reported, a link of the page's own (handled by its script) only when its script hands on what the
// clicked link holds, right after the click.
class UserClicks {
 public:
  UserClicks();

  // The script to inject into every document of the page.
  QWebEngineScript Script() const;
  // True when a prompt() of the page is the script's report.
  bool IsReport(const QString& message) const { return message == marker_; }
  // The script's report: a JSON object with "href" and "values".
  void Record(const QString& report);
  // True, once, when url is the address of the link the user clicked last, a moment ago; another
  // address leaves the click for its own navigation.
  bool Take(const QUrl& url);
  // True, once, when the user clicked a link a moment ago and address is what that link held: the
  // value of one of its attributes, or text that names the link's own web address.
  bool TakeLinkClick(const QString& address);

  // A click's navigation reaches the page within this time, on a loaded machine too.
  static constexpr int kValidMs = 5000;

 private:
  bool Fresh() const { return since_.isValid() && since_.elapsed() <= kValidMs; }
  void Forget();

  QString marker_;
  QUrl clicked_;
  QStringList values_;
  QElapsedTimer since_;
};

}  // namespace jov
