/*
 * A storage unit owns its model managers as unique pointers, makes missing ones through the
 * factory and passes its loading bit down to them. The unit-manager singleton creates and keeps
 * units, telling its listeners first and then the event observers. The read entry finds or makes
 * the unit that a stored entry reads into. It sets loading before the children read and clears it
 * at EndRead. A manager whose IsOwnedByUnit is false is released from its pointer, not deleted.
 */
#include "shared/storage/JOVStorageUnit.h"

#include "platform/debuglog/DebugLog.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/storage/JOVEvent.h"
#include "shared/storage/JOVModelManagerFactory.h"

namespace jov {

namespace {

const QString kStorageUnitEntryType = QStringLiteral("JOVStorageUnit");

}  // namespace

TJOVStorageUnit::TJOVStorageUnit(IJOVModelManagerInitializator* info, bool withFileStorage) : info_(info) {
  if (withFileStorage) fileStorage_ = std::make_unique<TFileStorage>(this);
}

TJOVStorageUnit::~TJOVStorageUnit() {
  // The file storage goes first. The managers then go from the last index down, so each removal
  // leaves the lower indices valid.
  fileStorage_.reset();
  for (int i = GetModelManagerCount() - 1; i >= 0; --i) {
    try {
      RemoveModelManager(i);
    } catch (const Exception& e) {
      // An observer failed; the manager must still go.
      debuglog::Write(QStringLiteral("TJOVStorageUnit.Destroy: ") + e.Message());
      // A throw from Fire comes before the erase, so the manager is still listed. It is taken out
      // here without a second event.
      if (i < GetModelManagerCount()) {
        std::unique_ptr<IJOVModelManager> manager = std::move(managers_[static_cast<std::size_t>(i)]);
        managers_.erase(managers_.begin() + i);
        if (!manager->IsOwnedByUnit()) (void)manager.release();
      }
    }
  }
}

IJOVModelManager* TJOVStorageUnit::GetModelManager(const TJOVModelManagerClass& managerClass) {
  int index = -1;
  if (FindModelManager(managerClass, index)) return managers_[static_cast<std::size_t>(index)].get();
  std::unique_ptr<IJOVModelManager> created =
      TJOVModelManagerFactory::GetInstance().CreateModelManager(managerClass);
  // A creator that returns an empty pointer is treated like a missing creator, and nothing joins
  // the list.
  if (!created)
    throw Exception(QStringLiteral("Class %1 not registred in TJOVModelManagerFactory")
                        .arg(ModelManagerClassName(managerClass)));
  IJOVModelManager* manager = created.get();
  // The manager joins the list before Initialize runs, so a lookup of its class made during
  // Initialize already finds it.
  managers_.push_back(std::move(created));
  manager->SetStorageUnit(this);
  // A manager made while the unit is loading starts with the loading bit, as SetFlags gives the
  // managers already listed.
  if (flags_ & kModelManagerLoading) manager->SetFlags(manager->GetFlags() | kModelManagerLoading);
  manager->Initialize(info_);
  return manager;
}

void TJOVStorageUnit::RemoveModelManager(int index) {
  IJOVModelManager* manager = GetModelManagerIntf(index);
  // Observers see the manager with the removed bit set and still in the list at its index.
  manager->SetFlags(manager->GetFlags() | kModelManagerRemoved);
  TJOVEventManager::GetInstance().Fire(kEventModelManagerRemoved, manager->GetObject());
  std::unique_ptr<IJOVModelManager> taken = std::move(managers_[static_cast<std::size_t>(index)]);
  managers_.erase(managers_.begin() + index);
  // A manager the unit does not own lives by its other owner.
  if (!taken->IsOwnedByUnit()) (void)taken.release();
}

bool TJOVStorageUnit::FindModelManager(const TJOVModelManagerClass& managerClass, int& index) const {
  for (std::size_t i = 0; i < managers_.size(); ++i) {
    TJOVObject* object = managers_[i]->GetObject();
    // Compared by name, as two builds of one class would be.
    if (object != nullptr && QLatin1String(typeid(*object).name()) == QLatin1String(managerClass.name())) {
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

IJOVModelManager* TJOVStorageUnit::GetModelManagerIntf(int index) const {
  if (index < 0 || index >= GetModelManagerCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  return managers_[static_cast<std::size_t>(index)].get();
}

TParticipantList TJOVStorageUnit::GetParticipants() const {
  TParticipantList participants;
  for (const auto& manager : managers_)
    if (auto* participant = dynamic_cast<IStorageParticipant*>(manager.get()))
      participants.push_back(participant);
  return participants;
}

void TJOVStorageUnit::SetFlags(quint8 flags) {
  // Only a change of the loading bit is passed on, and each manager keeps its other bits. Example:
  // unit flags going from loading to clear clear that bit on every manager, while the unit stores
  // all its new bits as given.
  if ((flags & kModelManagerLoading) != (flags_ & kModelManagerLoading)) {
    const bool loading = flags & kModelManagerLoading;
    for (const auto& manager : managers_) {
      const quint8 old = manager->GetFlags();
      manager->SetFlags(loading ? (old | kModelManagerLoading) : (old & ~kModelManagerLoading));
    }
  }
  flags_ = flags;
}

void TJOVStorageUnit::BeginSave(IStorageWriter& writer) { BeginSaveParticipants(GetParticipants(), writer); }

void TJOVStorageUnit::EndSave(IStorageWriter& writer) { EndSaveParticipants(GetParticipants(), writer, -1); }

QString TJOVStorageUnit::GetEntryType() { return kStorageUnitEntryType; }

QString TJOVStorageUnit::GetDescription() { return ResStr("SStorageUnit", "Storage unit"); }

void TJOVStorageUnit::WriteChildren(IStorageWriter& writer, const TXMLEntryType& entryNode,
                                    const TWriteSettings&) {
  // Managers that are not write entries are skipped; the rest are written in list order.
  for (const auto& manager : managers_)
    if (auto* entry = dynamic_cast<IStorageWriteEntry*>(manager.get())) writer.WriteEntry(*entry, entryNode);
}

TJOVStorageUnitManager& TJOVStorageUnitManager::GetInstance() {
  static TJOVStorageUnitManager manager;
  return manager;
}

TJOVStorageUnitManager::~TJOVStorageUnitManager() = default;

TJOVStorageUnit* TJOVStorageUnitManager::CreateStorageUnit(IJOVModelManagerInitializator* info) {
  // Units stay in units_ until the unit manager is destroyed, so the returned pointer stays valid.
  units_.push_back(std::make_unique<TJOVStorageUnit>(info, true));
  TJOVStorageUnit* unit = units_.back().get();
  // Listeners are told from a copy, so one that adds a listener does not disturb this loop.
  const auto listeners = listeners_;
  for (const auto& listener : listeners) listener->StorageUnitCreated(*unit);
  TJOVEventManager::GetInstance().Fire(kEventStorageUnitCreated, unit);
  return unit;
}

void TJOVStorageUnitManager::AddListener(std::shared_ptr<IJOVStorageUnitListener> listener) {
  if (listener) listeners_.push_back(std::move(listener));
}

TJOVStorageUnit* TJOVStorageUnitReadEntry::GetStorageUnit(IStorageContext* context) {
  if (auto* unit = dynamic_cast<TJOVStorageUnit*>(context)) return unit;
  if (auto* info = dynamic_cast<IJOVModelManagerInitializator*>(context)) {
    // A unit made for an initializator context is reused while that same context comes back, so
    // ReadChildren and EndRead work on one unit. A different context makes a new unit.
    if (madeUnit_ == nullptr || madeFor_ != context) {
      madeUnit_ = TJOVStorageUnitManager::GetInstance().CreateStorageUnit(info);
      madeFor_ = context;
    }
    return madeUnit_;
  }
  throw Exception(QStringLiteral("TJOVStorageUnitReadEntry.GetStorageUnit: aInfo is not a valid parameter."));
}

bool TJOVStorageUnitReadEntry::ReadChildren(IStorageReader& reader, IStorageContext* context) {
  TJOVStorageUnit* unit = GetStorageUnit(context);
  // Loading is set on the unit, and through SetFlags on every manager it already has, before any
  // child reads.
  unit->SetFlags(unit->GetFlags() | kModelManagerLoading);
  for (int i = 0; i < GetCount(); ++i) reader.ReadEntry(GetItem(i), unit);
  return true;
}

void TJOVStorageUnitReadEntry::EndRead(IStorageContext* context) {
  TJOVStorageUnit* unit = GetStorageUnit(context);
  unit->SetFlags(unit->GetFlags() & ~kModelManagerLoading);
  // The children read into the unit, so they end their read with it.
  TStorageReadEntry::EndRead(unit);
}

void RegisterStorageUnitEntries() {
  TStorageEntryFactory& factory = TStorageEntryFactory::GetInstance();
  if (!factory.IsRegistered(kStorageUnitEntryType))
    factory.RegisterEntry(kStorageUnitEntryType, StorageEntryClass<TJOVStorageUnitReadEntry>());
}

void UnregisterStorageUnitEntries() {
  TStorageEntryFactory::GetInstance().UnregisterEntry(kStorageUnitEntryType);
}

}  // namespace jov
