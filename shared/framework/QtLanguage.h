#pragma once

#include <QLocale>
#include <QtGlobal>
#include <memory>

class QTranslator;

namespace jov {

// Makes Qt speak the language of the program's active satellite for as long as it lives: Qt's own
// texts (file and print dialogs, standard buttons, context menus) come from Qt's catalogue for
// that language and, where the catalogue has none, from the satellite's
// "Qt:<context>:<source text>" lines (asked first, so they also mend the catalogue); dates and
// numbers take that language's locale. While the program runs with its built-in texts nothing
// changes. Made once, after the satellite is loaded and before any window.
class QtLanguage {
 public:
  explicit QtLanguage(quint32 lcid);
  ~QtLanguage();
  QtLanguage(const QtLanguage&) = delete;
  QtLanguage& operator=(const QtLanguage&) = delete;

  // False when the built-in texts are active (no satellite) or the language is unknown.
  bool Active() const { return active_; }

 private:
  bool active_ = false;
  QLocale previousLocale_;
  std::unique_ptr<QTranslator> catalogue_;
  std::unique_ptr<QTranslator> satelliteTexts_;
};

}  // namespace jov
