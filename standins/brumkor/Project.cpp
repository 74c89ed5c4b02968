/*
 * Gives one opening its current year's data, and a copy of the shared data carrying that opening's
 * own year and signature.
 */
#include "standins/brumkor/Project.h"

#include "standins/brumkor/EngineError.h"

namespace jov::brumkor {

YearData& Project::Current() const {
  YearData* y = state->data.FindYear(currentYear);
  if (!y) throw EngineError(QStringLiteral("The project has no current financial year."));
  return *y;
}

UserData Project::Snapshot() const {
  UserData data = state->data;
  data.currentYear = currentYear;
  data.signature = signature;
  return data;
}

}  // namespace jov::brumkor
