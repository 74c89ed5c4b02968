#pragma once

#include <QtGlobal>
#include <typeindex>

namespace jov {

class TJOVStorageUnit;
class IJOVModelManager;

// Root of the objects that events carry and that model managers hand out as themselves;
// receivers find out what they got with dynamic_cast.
class TJOVObject {
 public:
  virtual ~TJOVObject() = default;
};

// The kind of a model manager: its class. Two kinds are the same when they are the same class.
using TJOVModelManagerClass = std::type_index;

// The information a storage unit is created for; it prepares each manager that joins the unit.
class IJOVModelManagerInitializator {
 public:
  virtual ~IJOVModelManagerInitializator() = default;
  virtual void InitializeModelManager(IJOVModelManager& manager) = 0;
};

// Flag bits of a model manager.
constexpr quint8 kModelManagerLoading = 0x01;
constexpr quint8 kModelManagerRemoved = 0x02;

// A model manager as its storage unit sees it.
class IJOVModelManager : public TJOVObject {
 public:
  // The manager object itself.
  virtual TJOVObject* GetObject() = 0;
  // True: the unit frees the manager when it removes it.
  virtual bool IsOwnedByUnit() = 0;
  virtual bool IsModified() = 0;
  virtual void ClearModified() = 0;
  virtual TJOVStorageUnit* GetStorageUnit() = 0;
  virtual void SetStorageUnit(TJOVStorageUnit* unit) = 0;
  // Bit 0: its unit is loading; bit 1: removed from its unit.
  virtual quint8 GetFlags() = 0;
  virtual void SetFlags(quint8 flags) = 0;
  // Called once after the manager joined a unit; info may be nullptr.
  virtual void Initialize(IJOVModelManagerInitializator* info) = 0;
};

}  // namespace jov
