#pragma once

// Private to desktop/browser.

#include <QString>
#include <QVariant>

namespace jov {

// Carries a page fetched anew into the shown document without loading it: element by element (by
// id where the page has ids, else by position and tag), attributes, texts and the state of controls;
// the focused element keeps its value, caret and selection, and the scroll stays. The script runs in
// the application's own world, where the page's script cannot change what it runs. It first asks,
// through a prompt() with the marker, how many calls the person has made through the page since
// (an answer other than the generation means the fetched page may predate one of them), and leaves
// the document alone when the new page's head or scripts differ from the shown one's. Afterwards
// the page's load handlers run again: what they work out (the panels' "all" boxes) follows the new
// state.
QString PageMorphScript(const QString& html, const QString& marker, quint64 generation);

enum class PageMorphResult {
  Done,      // the document shows the new page
  Stale,     // the person made a call since the fetch: fetch again
  Navigate,  // the new page needs loading anew (head or scripts differ, or the script failed)
};
PageMorphResult PageMorphResultOf(const QVariant& answer);

}  // namespace jov
