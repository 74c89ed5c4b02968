#pragma once

#include "shared/identity/SsnRules.h"

#include <vector>

namespace jov {

// One instance of every country's rules, found by Windows locale id.
class TSsnRuleManager {
 public:
  static TSsnRuleManager& GetInstance();

  // The first rule set serving the locale; null when none does.
  ISsnRulesPtr FindByLocale(int lcid) const;

  TSsnRuleManager(const TSsnRuleManager&) = delete;
  TSsnRuleManager& operator=(const TSsnRuleManager&) = delete;

 private:
  TSsnRuleManager();
  std::vector<ISsnRulesPtr> rules_;
};

}  // namespace jov
