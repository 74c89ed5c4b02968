/*
 * Keeps the process-wide table of startable programs, a sorted list of rows compared by
 * lower-cased name, and starts one by name. JovApplications builds the table with its rows on the
 * first call; StartApplication looks the name up and returns that row's Start result, or false
 * when no row matches.
 */
#include "server/apps/JovApplications.h"

#include "server/apps/SwedishJovAppInfo.h"

namespace jov {

int TJovApplications::CompareAppInfo(const TJovAppInfo& a, const TJovAppInfo& b) {
  return QString::localeAwareCompare(a.Name.toLower(), b.Name.toLower());
}

TJovApplications::TJovApplications() : list_(&TJovApplications::CompareAppInfo) {
  // Set before the rows are added, so a repeated name among them raises.
  list_.SetDuplicates(TSortedObjectList<TJovAppInfo>::TDuplicates::Error);
  RegisterApplications();
}

void TJovApplications::RegisterApplications() {
  Add(std::make_unique<TSwedishRavelin>());
  Add(std::make_unique<TSwedishTornby>());
}

void TJovApplications::Add(std::unique_ptr<TJovAppInfo> row) { list_.Add(std::move(row)); }

TJovAppInfo* TJovApplications::Find(const QString& name) const {
  const TSearchJovAppInfo probe(name);
  int index = 0;
  return list_.Find(probe, index) ? &list_.GetItem(index) : nullptr;
}

TJovApplications& JovApplications() {
  static TJovApplications table;
  return table;
}

bool StartApplication(const QString& name, const QString& parameter) {
  TJovAppInfo* row = JovApplications().Find(name);
  return row != nullptr && row->Start(parameter);
}

}  // namespace jov
