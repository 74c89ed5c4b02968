/*
 * Tries each format from 1 upward on a fresh copy and keeps the first one that validates.
 */
#include "shared/identity/SsnRules.h"

namespace jov {

bool TSsnRulesBase::ValidateAny(QString& number, int& format) const {
  for (int candidate = 1; candidate <= FormatCount(); ++candidate) {
    QString copy = number;
    if (Validate(copy, candidate)) {
      number = copy;
      format = candidate;
      return true;
    }
  }
  number.clear();
  format = 0;
  return false;
}

}  // namespace jov
