/*
 * Builds one shared instance of each rule set on first use and hands them out by locale id.
 */
#include "shared/identity/SsnRuleManager.h"

#include "shared/identity/SsnRulesDANImpl.h"
#include "shared/identity/SsnRulesNORImpl.h"
#include "shared/identity/SsnRulesSVEImpl.h"
#include "shared/identity/SsnRulesStubImpl.h"

namespace jov {

TSsnRuleManager& TSsnRuleManager::GetInstance() {
  static TSsnRuleManager instance;
  return instance;
}

TSsnRuleManager::TSsnRuleManager()
    : rules_{std::make_shared<TSsnRulesSVEImpl>(), std::make_shared<TSsnRulesNORImpl>(),
             std::make_shared<TSsnRulesENUImpl>(), std::make_shared<TSsnRulesDANImpl>(),
             std::make_shared<TSsnRulesNLDImpl>()} {}

ISsnRulesPtr TSsnRuleManager::FindByLocale(int lcid) const {
  // Searched in construction order, so if two rule sets serve one locale the earlier in the list
  // wins.
  for (const ISsnRulesPtr& rules : rules_)
    if (rules->LocaleId() == lcid) return rules;
  return nullptr;
}

}  // namespace jov
