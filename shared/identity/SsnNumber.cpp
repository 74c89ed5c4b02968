/*
 * Holds the process-wide current rule set and uses it to normalise identity numbers.
 * TSsnNumber::SetText always goes through TSsnRules::GetInstance, so a locale change alters how
 * every later text is checked.
 */
#include "shared/identity/SsnNumber.h"

#include "platform/Exception.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/identity/SsnRuleManager.h"

namespace jov {
namespace {
constexpr int kSwedishLocale = 1053;
}  // namespace

TSsnRules& TSsnRules::GetInstance() {
  static TSsnRules instance;
  return instance;
}

TSsnRules::TSsnRules() { SetLocale(kSwedishLocale); }

void TSsnRules::SetLocale(int lcid) {
  ISsnRulesPtr found = TSsnRuleManager::GetInstance().FindByLocale(lcid);
  if (!found)
    throw Exception(ResStr("SSsnNoRulesForLocale", "No SsnRules implementation matching locale: was found."));
  // Assigned only after a rule set was found, so a failed lookup keeps both the old rules and
  // their valid characters.
  rules_ = std::move(found);
  validChars_ = rules_->ValidChars();
}

bool TSsnRules::Parse(TSsnNumber& number, const QString& text) const {
  number.SetText(text);
  return number.IsValid();
}

void TSsnNumber::SetText(const QString& text) {
  QString number = text.left(kMaxTextLength);
  int format = 0;
  // The empty text may pass a rule set's validation, but it is no number.
  if (TSsnRules::GetInstance().Rules().ValidateAny(number, format) && !number.isEmpty()) {
    text_ = number;
    format_ = format;
  } else {
    text_.clear();
    format_ = 0;
  }
}

}  // namespace jov
