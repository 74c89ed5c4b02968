#pragma once

#include <QtGlobal>
#include <array>
#include <memory>
#include <vector>

#include "shared/storage/DataModelTypes.h"

namespace jov {

// The kinds of storage events that are fired.
constexpr quint8 kEventStorageUnitCreated = 3;
constexpr quint8 kEventModelManagerRemoved = 7;
constexpr int kEventKindCount = 8;

class IJOVEventObserver {
 public:
  virtual ~IJOVEventObserver() = default;
  virtual void Notify(quint8 kind, TJOVObject* subject) = 0;
};

using TJOVEventList = std::vector<std::shared_ptr<IJOVEventObserver>>;

// Process-wide: one observer list per event kind 0 to 7.
class TJOVEventManager {
 public:
  static TJOVEventManager& GetInstance();

  // Raise EListError for a kind outside 0 to 7.
  void AddObserver(int kind, std::shared_ptr<IJOVEventObserver> observer);
  void RemoveObserver(int kind, const std::shared_ptr<IJOVEventObserver>& observer);
  // Calls every observer of the kind's list, in order.
  void Fire(int kind, TJOVObject* subject);

 private:
  TJOVEventManager() = default;
  TJOVEventList& List(int kind);
  std::array<TJOVEventList, kEventKindCount> lists_;
};

}  // namespace jov
