/*
 * Keeps one observer list for each event kind inside a function-local static manager. Adding,
 * removing and firing all reach their list through List, which checks the kind. Fire tells the
 * observers in the order they were added.
 */
#include "shared/storage/JOVEvent.h"

#include <algorithm>

#include "platform/Exception.h"

namespace jov {

TJOVEventManager& TJOVEventManager::GetInstance() {
  static TJOVEventManager manager;
  return manager;
}

// Kinds 0 to 7 map straight to array slots; a kind such as -1 or 8 raises EListError before any
// slot is touched.
TJOVEventList& TJOVEventManager::List(int kind) {
  if (kind < 0 || kind >= kEventKindCount)
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(kind));
  return lists_[static_cast<std::size_t>(kind)];
}

void TJOVEventManager::AddObserver(int kind, std::shared_ptr<IJOVEventObserver> observer) {
  List(kind).push_back(std::move(observer));
}

void TJOVEventManager::RemoveObserver(int kind, const std::shared_ptr<IJOVEventObserver>& observer) {
  TJOVEventList& list = List(kind);
  // Only the first entry holding the same pointer is erased, so an observer added twice is still
  // told once after one removal.
  const auto it = std::find(list.begin(), list.end(), observer);
  if (it != list.end()) list.erase(it);
}

void TJOVEventManager::Fire(int kind, TJOVObject* subject) {
  // A copy: an observer may change the list while it is told.
  const TJOVEventList observers = List(kind);
  for (const auto& observer : observers) observer->Notify(static_cast<quint8>(kind), subject);
}

}  // namespace jov
