/*
 * Tests TSortedObjectList, which keeps owned items sorted by a compare function or an overridden
 * Compare. Add returns the insertion index, and the duplicate mode decides whether an equal item
 * is dropped, inserted, or raises. BinarySearch and Find report a found flag and an index. Item
 * counts its live instances, so the tests can check that the list frees what it owns and that
 * rejected items stay with the caller.
 */
#include "shared/framework/SortedObjectList.h"

#include <gtest/gtest.h>

#include <vector>

namespace jov {
namespace {

// An item that counts how many of its kind are alive, so tests see what the list frees.
struct Item {
  Item(int key, int tag = 0) : key(key), tag(tag) { ++alive; }
  ~Item() { --alive; }
  int key;
  int tag;
  // The count is shared by every test, so a check for 0 needs every earlier Item to be destroyed.
  static inline int alive = 0;
};

using List = TSortedObjectList<Item>;

// The difference gives the negative, zero or positive result the list expects.
int ByKey(const Item& a, const Item& b) { return a.key - b.key; }

std::vector<int> Keys(const List& list) {
  std::vector<int> keys;
  for (int i = 0; i < list.GetCount(); ++i) keys.push_back(list.GetItem(i).key);
  return keys;
}

TEST(TSortedObjectList, KeepsOrderAndReturnsInsertIndexes) {
  List list(ByKey);
  EXPECT_EQ(list.Add(std::make_unique<Item>(5)), 0);
  EXPECT_EQ(list.Add(std::make_unique<Item>(1)), 0);
  // 3 lands between 1 and 5, at index 1, and 9 goes after the three items already there, at index
  // 3.
  EXPECT_EQ(list.Add(std::make_unique<Item>(3)), 1);
  EXPECT_EQ(list.Add(std::make_unique<Item>(9)), 3);
  EXPECT_EQ(Keys(list), std::vector<int>({1, 3, 5, 9}));
}

TEST(TSortedObjectList, DuplicatesByMode) {
  struct Case {
    const char* name;
    List::TDuplicates mode;
    int index;  // returned for the second 3 (unused when it raises)
    bool raises;
    bool callerKeepsItem;
    std::vector<int> tags;  // tags of the items in order after the add
  };
  // Ignore returns 1, the index of the 3 already there, and leaves the new item with the caller.
  // Accept puts the new 3 before the old one, so the tags read 0, 2, 1, 0. Error raises and also
  // leaves the item with the caller.
  const Case cases[] = {
      {"ignore", List::TDuplicates::Ignore, 1, false, true, {0, 1, 0}},
      {"accept", List::TDuplicates::Accept, 1, false, false, {0, 2, 1, 0}},
      {"error", List::TDuplicates::Error, 0, true, true, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list(ByKey);
    list.SetDuplicates(c.mode);
    list.Add(std::make_unique<Item>(5));
    list.Add(std::make_unique<Item>(1));
    list.Add(std::make_unique<Item>(3, 1));
    auto second = std::make_unique<Item>(3, 2);
    if (c.raises) {
      try {
        list.Add(std::move(second));
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TSortedObjectList: Duplicate item (TObject)");
      }
    } else {
      EXPECT_EQ(list.Add(std::move(second)), c.index);
    }
    // When Add does not take the item, the caller's unique_ptr still holds it.
    EXPECT_EQ(second != nullptr, c.callerKeepsItem);
    std::vector<int> tags;
    for (int i = 0; i < list.GetCount(); ++i) tags.push_back(list.GetItem(i).tag);
    EXPECT_EQ(tags, c.tags);
  }
  // The items the caller kept were freed when their unique_ptrs went out of scope, and the lists
  // freed the rest.
  EXPECT_EQ(Item::alive, 0);
}

TEST(TSortedObjectList, BinarySearchFindsFirstEqualWhenAccepting) {
  List list(ByKey);
  list.SetDuplicates(List::TDuplicates::Accept);
  for (int key : {2, 4, 4, 4, 4, 6, 8}) list.Add(std::make_unique<Item>(key));
  struct Case {
    int key;
    bool found;
    int index;
  };
  // With Accept, 4 is found at 1, the first of the four equal items; a missing key gives its
  // insertion point, for example 5 at 5 and 9 at 7.
  const Case cases[] = {{4, true, 1},  {2, true, 0},  {8, true, 6},
                        {1, false, 0}, {5, false, 5}, {9, false, 7}};
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(list.BinarySearch(Item(c.key), index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
  // Without Accept any equal item will do.
  list.SetDuplicates(List::TDuplicates::Ignore);
  int index = -1;
  EXPECT_TRUE(list.Find(Item(4), index));
  EXPECT_EQ(list.GetItem(index).key, 4);
  List empty(ByKey);
  EXPECT_FALSE(empty.Find(Item(4), index));
  // An empty list reports not found and index 0.
  EXPECT_EQ(index, 0);
}

TEST(TSortedObjectList, CompareWithoutEventRaises) {
  // No compare event is given, so only an override of Compare could order the items.
  List list;
  list.Add(std::make_unique<Item>(1));  // the first item needs no comparison
  try {
    list.Add(std::make_unique<Item>(2));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TSortedObjectList.Compare: CompareEvent not assigned.");
  }
  // The item whose comparison failed is not added.
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(TSortedObjectList, CompareCanBeOverridden) {
  struct Descending : List {
    // Overriding Compare takes the place of the compare event and reverses the order.
    int Compare(const Item& a, const Item& b) const override { return b.key - a.key; }
  };
  Descending list;
  for (int key : {1, 3, 2}) list.Add(std::make_unique<Item>(key));
  EXPECT_EQ(Keys(list), std::vector<int>({3, 2, 1}));
}

TEST(TSortedObjectList, OwnsItsItems) {
  {
    List list(ByKey);
    for (int key : {3, 1, 2}) list.Add(std::make_unique<Item>(key));
    EXPECT_EQ(Item::alive, 3);
    // Clear destroys the items, and the list stays usable afterwards.
    list.Clear();
    EXPECT_EQ(Item::alive, 0);
    EXPECT_EQ(list.GetCount(), 0);
    list.Add(std::make_unique<Item>(4));
  }
  // The list's destructor freed the item added after Clear.
  EXPECT_EQ(Item::alive, 0);
}

TEST(TSortedObjectList, GetItemOutsideTheListRaises) {
  List list(ByKey);
  list.Add(std::make_unique<Item>(1));
  // Both -1 and the count are out of range, and the message carries the bad index.
  for (int index : {-1, 1}) {
    try {
      list.GetItem(index);
      ADD_FAILURE() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (%1)").arg(index));
    }
  }
}

}  // namespace
}  // namespace jov
