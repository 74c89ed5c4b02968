#pragma once

#include "shared/identity/SsnRules.h"

namespace jov {

class TSsnNumber;

// The rules of the current locale, for the user interface. Starts with the Swedish rules (1053).
class TSsnRules {
 public:
  static TSsnRules& GetInstance();

  // Selects the rules of a locale; raises when no rule set serves it, keeping the current one.
  void SetLocale(int lcid);
  // Sets the number from the text; True when it holds a valid number.
  bool Parse(TSsnNumber& number, const QString& text) const;

  const ISsnRules& Rules() const { return *rules_; }
  const QString& ValidChars() const { return validChars_; }

  TSsnRules(const TSsnRules&) = delete;
  TSsnRules& operator=(const TSsnRules&) = delete;

 private:
  TSsnRules();
  QString validChars_;
  ISsnRulesPtr rules_;
};

// One identity number, normalised by the current rules; empty with format 0 when invalid.
class TSsnNumber {
 public:
  // Longer texts are cut to this many characters before they are checked.
  static constexpr qsizetype kMaxTextLength = 255;

  void SetText(const QString& text);
  const QString& Text() const { return text_; }
  int Format() const { return format_; }
  bool IsValid() const { return !text_.isEmpty(); }

 private:
  QString text_;
  int format_ = 0;
};

}  // namespace jov
