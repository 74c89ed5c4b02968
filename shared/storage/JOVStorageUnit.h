#pragma once

#include <memory>
#include <vector>

#include "shared/storage/DataModelTypes.h"
#include "shared/storage/FileStorage.h"
#include "shared/storage/SaveParticipants.h"
#include "shared/storage/StorageEntryFactory.h"
#include "shared/storage/StorageTypes.h"

namespace jov {

// The in-memory counterpart of one stored document: it owns at most one model manager of each
// class, makes them on demand through the model-manager factory, and writes them as its children.
class TJOVStorageUnit final : public TJOVObject,
                              public IStorageContext,
                              public IStorageParticipant,
                              public ChildrenOnlyWriteEntry {
 public:
  // info may be nullptr and is not owned; it must outlive the unit.
  TJOVStorageUnit(IJOVModelManagerInitializator* info, bool withFileStorage);
  ~TJOVStorageUnit() override;
  TJOVStorageUnit(const TJOVStorageUnit&) = delete;
  TJOVStorageUnit& operator=(const TJOVStorageUnit&) = delete;

  // The unit's manager of that class, made through the factory when it has none yet (raises
  // for a class without a creator; nothing is added then).
  IJOVModelManager* GetModelManager(const TJOVModelManagerClass& managerClass);
  template <class Manager>
  Manager* GetModelManager() {
    return dynamic_cast<Manager*>(GetModelManager(TJOVModelManagerClass(typeid(Manager)))->GetObject());
  }
  // Marks the manager removed, tells the event observers, takes it out of the list and frees it
  // when the unit owns it. Raises EListError for an index outside the list.
  void RemoveModelManager(int index);
  // The first manager whose class has the same name as managerClass.
  bool FindModelManager(const TJOVModelManagerClass& managerClass, int& index) const;
  int GetModelManagerCount() const { return static_cast<int>(managers_.size()); }
  IJOVModelManager* GetModelManagerIntf(int index) const;
  TJOVObject* GetModelManagerObject(int index) const { return GetModelManagerIntf(index)->GetObject(); }
  // The managers that take part in saves, in list order.
  TParticipantList GetParticipants() const;

  quint8 GetFlags() const { return flags_; }
  // A change of the loading bit is passed on to every manager.
  void SetFlags(quint8 flags);
  TFileStorage* FileStorage() const { return fileStorage_.get(); }
  IJOVModelManagerInitializator* Info() const { return info_; }

  // IStorageParticipant
  void BeginSave(IStorageWriter& writer) override;
  void EndSave(IStorageWriter& writer) override;

  // IStorageWriteEntry: the managers that are write entries are the children.
  QString GetEntryType() override;
  QString GetDescription() override;
  void WriteChildren(IStorageWriter& writer, const TXMLEntryType& entryNode,
                     const TWriteSettings& settings) override;

 private:
  std::unique_ptr<TFileStorage> fileStorage_;
  std::vector<std::unique_ptr<IJOVModelManager>> managers_;
  IJOVModelManagerInitializator* info_;
  quint8 flags_ = 0;
};

// Told when the storage-unit manager has made a unit.
class IJOVStorageUnitListener {
 public:
  virtual ~IJOVStorageUnitListener() = default;
  virtual void StorageUnitCreated(TJOVStorageUnit& unit) = 0;
};

// Process-wide owner of every storage unit; units live until the process ends.
class TJOVStorageUnitManager {
 public:
  static TJOVStorageUnitManager& GetInstance();

  // A new unit with a file storage: the listeners are told, then the event observers (kind 3).
  TJOVStorageUnit* CreateStorageUnit(IJOVModelManagerInitializator* info);
  void AddListener(std::shared_ptr<IJOVStorageUnitListener> listener);
  int GetUnitCount() const { return static_cast<int>(units_.size()); }

 private:
  TJOVStorageUnitManager() = default;
  ~TJOVStorageUnitManager();
  std::vector<std::unique_ptr<TJOVStorageUnit>> units_;
  std::vector<std::shared_ptr<IJOVStorageUnitListener>> listeners_;
};

// Reads a stored unit entry: finds or makes the unit, marks it loading while its children (the
// model managers' entries) read into it.
class TJOVStorageUnitReadEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;
  bool ReadChildren(IStorageReader& reader, IStorageContext* context) override;
  void EndRead(IStorageContext* context) override;

 protected:
  // The context itself when it is a unit; a new unit when it is an initializator (the same unit
  // for the whole read of this entry); raises otherwise.
  TJOVStorageUnit* GetStorageUnit(IStorageContext* context);

 private:
  IStorageContext* madeFor_ = nullptr;
  TJOVStorageUnit* madeUnit_ = nullptr;
};

// Registers the "JOVStorageUnit" read entry; a second call does nothing.
void RegisterStorageUnitEntries();
void UnregisterStorageUnitEntries();

}  // namespace jov
