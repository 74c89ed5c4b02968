#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Exception.h"

namespace jov {

// An owning list of objects kept in the order of a compare function, with binary search.
template <typename T>
class TSortedObjectList {
 public:
  enum class TDuplicates : uint8_t { Ignore = 0, Accept = 1, Error = 2 };
  // Negative when the first item sorts before the second, 0 when equal, positive after.
  using TCompareEvent = std::function<int(const T&, const T&)>;

  explicit TSortedObjectList(TCompareEvent compareEvent = {}) : compareEvent_(std::move(compareEvent)) {}
  virtual ~TSortedObjectList() = default;
  TSortedObjectList(const TSortedObjectList&) = delete;
  TSortedObjectList& operator=(const TSortedObjectList&) = delete;

  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }

  // Inserts the item in order and returns its index; the list then owns it. When an equal item
  // is there: Ignore returns that item's index and leaves `item` with the caller, Error raises
  // and leaves `item` with the caller, Accept inserts before the equal items.
  int Add(std::unique_ptr<T>&& item) {
    int index = 0;
    if (Find(*item, index)) {
      if (duplicates_ == TDuplicates::Ignore) return index;
      if (duplicates_ == TDuplicates::Error)
        throw Exception(QStringLiteral("TSortedObjectList: Duplicate item (TObject)"));
    }
    items_.insert(items_.begin() + index, std::move(item));
    return index;
  }

  bool Find(const T& item, int& index) const { return BinarySearch(item, index); }

  // True when an equal item is there; `index` is then at one equal item (with Accept, the first
  // of them), otherwise at the position where `item` would be inserted.
  bool BinarySearch(const T& item, int& index) const {
    int low = 0;
    int high = GetCount() - 1;
    bool found = false;
    while (low <= high) {
      const int middle = low + (high - low) / 2;
      const int c = Compare(*items_[middle], item);
      if (c < 0) {
        low = middle + 1;
      } else {
        high = middle - 1;
        if (c == 0) {
          found = true;
          if (duplicates_ != TDuplicates::Accept) low = middle;
        }
      }
    }
    index = low;
    return found;
  }

  virtual int Compare(const T& item1, const T& item2) const {
    if (!compareEvent_)
      throw Exception(QStringLiteral("TSortedObjectList.Compare: CompareEvent not assigned."));
    return compareEvent_(item1, item2);
  }

  void Clear() { items_.clear(); }
  int GetCount() const { return static_cast<int>(items_.size()); }
  T& GetItem(int index) const {
    if (index < 0 || index >= GetCount())
      throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *items_[index];
  }

 private:
  std::vector<std::unique_ptr<T>> items_;
  TDuplicates duplicates_ = TDuplicates::Ignore;
  TCompareEvent compareEvent_;
};

}  // namespace jov
