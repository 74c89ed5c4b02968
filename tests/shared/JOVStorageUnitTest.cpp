/*
 * Checks the storage unit and its helpers. The factory maps a manager class to a creator. The unit
 * creates each manager on first request, keeps it, passes it to the initializator and copies its
 * loading bit to it. On destruction the unit sends a removed event for each manager, last first,
 * and frees only the managers it owns. The unit manager tells listeners and observers about each
 * new unit, and the unit entry writes managers as children and reads them back into a unit. The
 * fixture registers two owned fakes and two observers on shared GetInstance objects and removes
 * them in TearDown, so no test leaves state behind.
 */
#include "shared/storage/JOVStorageUnit.h"

#include <gtest/gtest.h>

#include "shared/storage/JOVEvent.h"
#include "shared/storage/JOVModelManagerFactory.h"
#include "tests/shared/support/MemoryStorage.h"

namespace jov {
namespace {

// What happened to the fake managers, in order.
QStringList& Journal() {
  // A function-local static gives one journal shared by all fakes; SetUp clears it before each
  // test.
  static QStringList journal;
  return journal;
}

// Tag gives each instantiation its own type for the factory's typeid lookup and its own entry type
// "Fake<Tag>". Owned is the answer to IsOwnedByUnit, which decides whether the unit deletes the
// manager.
template <int Tag, bool Owned>
class FakeManager : public IJOVModelManager, public IStorageWriteEntry {
 public:
  // Logs "freed <Tag>", so tests can see which managers the unit deleted and in what order.
  ~FakeManager() override { Journal() << QStringLiteral("freed %1").arg(Tag); }
  // The manager is its own TJOVObject, so event subjects can be compared with manager pointers.
  TJOVObject* GetObject() override { return this; }
  bool IsOwnedByUnit() override { return Owned; }
  bool IsModified() override { return false; }
  void ClearModified() override {}
  TJOVStorageUnit* GetStorageUnit() override { return unit; }
  void SetStorageUnit(TJOVStorageUnit* u) override { unit = u; }
  quint8 GetFlags() override { return flags; }
  void SetFlags(quint8 f) override { flags = f; }
  // Hands itself to the initializator, so tests can see which managers it received.
  void Initialize(IJOVModelManagerInitializator* info) override {
    if (info) info->InitializeModelManager(*this);
  }
  QString GetEntryType() override { return QStringLiteral("Fake%1").arg(Tag); }
  QString GetDescription() override { return {}; }
  bool GetWriteEnabled() override { return true; }
  // With no streams, only the entry and its children are written.
  std::unique_ptr<QIODevice> GetFirstStream(const TWriteSettings&) override { return nullptr; }
  std::unique_ptr<QIODevice> GetNextStream(const TWriteSettings&) override { return nullptr; }
  void WriteProperties(XmlElement, const TWriteSettings&) override {}
  void WriteChildren(IStorageWriter&, const TXMLEntryType&, const TWriteSettings&) override {}

  TJOVStorageUnit* unit = nullptr;
  quint8 flags = 0;
};

using ManagerA = FakeManager<1, true>;
using ManagerB = FakeManager<2, true>;
using NotOwned = FakeManager<3, false>;

template <class Manager>
class Creator : public IJOVModelManagerCreator {
 public:
  // Counts calls, so tests can prove a manager is created only once.
  std::unique_ptr<IJOVModelManager> CreateModelManager() override {
    ++created;
    return std::make_unique<Manager>();
  }
  int created = 0;
};

struct Recorder : IJOVEventObserver {
  void Notify(quint8 kind, TJOVObject* subject) override { events.push_back({kind, subject}); }
  std::vector<std::pair<quint8, TJOVObject*>> events;
};

// Info serves both as the unit's initializator and, in the read test, as the storage context
// passed to Read.
struct Info : IJOVModelManagerInitializator, IStorageContext {
  void InitializeModelManager(IJOVModelManager& manager) override { initialized.push_back(&manager); }
  std::vector<IJOVModelManager*> initialized;
};

class StorageUnitTest : public ::testing::Test {
 protected:
  // Only ManagerA and ManagerB are registered here; NotOwned stays unknown unless a test registers
  // it.
  void SetUp() override {
    Journal().clear();
    factory.RegisterModelManager(typeid(ManagerA), creatorA);
    factory.RegisterModelManager(typeid(ManagerB), creatorB);
    TJOVEventManager::GetInstance().AddObserver(kEventModelManagerRemoved, removed);
    TJOVEventManager::GetInstance().AddObserver(kEventStorageUnitCreated, created);
  }
  // NotOwned is also unregistered because one test registers it. Unregistering a class that is not
  // registered does not raise, as the double unregister below shows.
  void TearDown() override {
    factory.UnregisterModelManager(typeid(ManagerA));
    factory.UnregisterModelManager(typeid(ManagerB));
    factory.UnregisterModelManager(typeid(NotOwned));
    TJOVEventManager::GetInstance().RemoveObserver(kEventModelManagerRemoved, removed);
    TJOVEventManager::GetInstance().RemoveObserver(kEventStorageUnitCreated, created);
  }

  TJOVModelManagerFactory& factory = TJOVModelManagerFactory::GetInstance();
  std::shared_ptr<Creator<ManagerA>> creatorA = std::make_shared<Creator<ManagerA>>();
  std::shared_ptr<Creator<ManagerB>> creatorB = std::make_shared<Creator<ManagerB>>();
  std::shared_ptr<Recorder> removed = std::make_shared<Recorder>();
  std::shared_ptr<Recorder> created = std::make_shared<Recorder>();
};

TEST_F(StorageUnitTest, FactoryRegistrationRules) {
  // A second registration throws and keeps the first creator. Lookup is by exact type, so a base
  // class finds nothing.
  try {
    factory.RegisterModelManager(typeid(ManagerA), std::make_shared<Creator<ManagerA>>());
    FAIL() << "registered twice";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "Class FakeManager<1, true> already registred in TJOVModelManagerFactory.RegisterModelManager");
  }
  EXPECT_EQ(factory.FindCreator(typeid(ManagerA)), creatorA.get()) << "the first row stays";
  EXPECT_EQ(factory.FindCreator(typeid(IJOVModelManager)), nullptr) << "a base class is another class";

  // Unregistering twice does not raise, but creating afterwards does.
  factory.UnregisterModelManager(typeid(ManagerA));
  factory.UnregisterModelManager(typeid(ManagerA));
  try {
    factory.CreateModelManager(typeid(ManagerA));
    FAIL() << "created without a creator";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Class FakeManager<1, true> not registred in TJOVModelManagerFactory");
  }
}

TEST_F(StorageUnitTest, ManagersAreMadeOnceAndJoinTheUnit) {
  Info info;
  // The second argument decides whether the unit gets a file storage; false leaves it null.
  TJOVStorageUnit unit(&info, false);
  EXPECT_EQ(unit.FileStorage(), nullptr);
  // The first request creates the manager through creatorA, sets the unit on it and passes it to
  // the initializator. A later request returns the same pointer without creating another.
  auto* a = unit.GetModelManager<ManagerA>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(unit.GetModelManager<ManagerA>(), a);
  EXPECT_EQ(creatorA->created, 1);
  EXPECT_EQ(a->unit, &unit);
  EXPECT_EQ(info.initialized, std::vector<IJOVModelManager*>{a});

  // NotOwned has no creator here, so the request raises and adds nothing to the unit.
  EXPECT_THROW(unit.GetModelManager(typeid(NotOwned)), Exception);
  EXPECT_EQ(unit.GetModelManagerCount(), 1) << "nothing added for an unknown class";
}

TEST_F(StorageUnitTest, LoadingBitFollowsTheUnit) {
  TJOVStorageUnit unit(nullptr, true);
  EXPECT_NE(unit.FileStorage(), nullptr);
  auto* a = unit.GetModelManager<ManagerA>();
  // Setting the loading bit on the unit copies it to every manager already joined and to any
  // manager that joins later.
  unit.SetFlags(kModelManagerLoading);
  EXPECT_EQ(a->flags, kModelManagerLoading);
  auto* b = unit.GetModelManager<ManagerB>();
  EXPECT_EQ(b->flags, kModelManagerLoading) << "a manager joining while loading starts loading";
  // a now holds 0x11. Clearing the unit's flags leaves 0x10, because only bit 0 is touched.
  a->flags |= 0x10;
  unit.SetFlags(0);
  EXPECT_EQ(a->flags, 0x10) << "only bit 0 is cleared";
  EXPECT_EQ(b->flags, 0);
}

// NotOwned is registered for this test only, so the unit can hold a manager it does not delete.
TEST_F(StorageUnitTest, DestroyingRemovesManagersLastFirst) {
  factory.RegisterModelManager(typeid(NotOwned), std::make_shared<Creator<NotOwned>>());
  NotOwned* keptAlive = nullptr;
  TJOVObject *a = nullptr, *b = nullptr;
  {
    TJOVStorageUnit unit(nullptr, false);
    a = unit.GetModelManager<ManagerA>();
    keptAlive = unit.GetModelManager<NotOwned>();
    b = unit.GetModelManager<ManagerB>();
  }
  // Removed events arrive in reverse order of creation: b, NotOwned, then a. Only owned managers
  // are freed, ManagerB (2) before ManagerA (1).
  ASSERT_EQ(removed->events.size(), 3u);
  EXPECT_EQ(removed->events[0].second, b);
  EXPECT_EQ(removed->events[1].second, keptAlive);
  EXPECT_EQ(removed->events[2].second, a);
  EXPECT_EQ(removed->events[0].first, kEventModelManagerRemoved);
  EXPECT_EQ(Journal(), QStringList({"freed 2", "freed 1"})) << "a manager the unit does not own stays";
  // The unit marks the unowned manager removed and leaves freeing it to the caller, hence the
  // delete.
  EXPECT_TRUE(keptAlive->flags & kModelManagerRemoved);
  delete keptAlive;
}

TEST_F(StorageUnitTest, UnitManagerTellsListenersAndObservers) {
  struct Listener : IJOVStorageUnitListener {
    void StorageUnitCreated(TJOVStorageUnit& unit) override { units.push_back(&unit); }
    std::vector<TJOVStorageUnit*> units;
  };
  auto listener = std::make_shared<Listener>();
  TJOVStorageUnitManager& manager = TJOVStorageUnitManager::GetInstance();
  manager.AddListener(listener);
  // A unit made through the unit manager gets a file storage. Listeners receive it directly, and
  // observers receive it as the subject of kEventStorageUnitCreated.
  TJOVStorageUnit* unit = manager.CreateStorageUnit(nullptr);
  EXPECT_NE(unit->FileStorage(), nullptr);
  EXPECT_EQ(listener->units, std::vector<TJOVStorageUnit*>{unit});
  ASSERT_EQ(created->events.size(), 1u);
  EXPECT_EQ(created->events[0], std::make_pair(kEventStorageUnitCreated, static_cast<TJOVObject*>(unit)));
  EXPECT_THROW(TJOVEventManager::GetInstance().Fire(8, unit), EListError);
}

// A manager entry below the unit entry that records the unit's state when it is read.
class ProbeEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;
  // Registered as the reader for "Fake1" entries. It logs whether the context was a unit and
  // whether the unit and its ManagerA carried the loading bit while children were read.
  bool ReadChildren(IStorageReader&, IStorageContext* context) override {
    auto* unit = dynamic_cast<TJOVStorageUnit*>(context);
    Journal() << (unit ? QStringLiteral("read in unit, loading %1").arg(unit->GetFlags() & 1)
                       : "read elsewhere");
    // The target unit is empty at this point, so this call creates its ManagerA during the read.
    if (unit)
      Journal() << QStringLiteral("manager loading %1").arg(unit->GetModelManager<ManagerA>()->flags & 1);
    return true;
  }
};

TEST_F(StorageUnitTest, UnitEntryWritesManagersAndReadsIntoTheUnit) {
  // Registering the unit entries twice must not raise.
  RegisterStorageUnitEntries();
  RegisterStorageUnitEntries();
  // The probe takes over reading of the children that ManagerA writes as "Fake1".
  TStorageEntryFactory::GetInstance().RegisterEntry("Fake1", StorageEntryClass<ProbeEntry>());

  test::MemoryStorage storage;
  {
    TJOVStorageUnit empty(nullptr, false);
    EXPECT_EQ(empty.GetEntryType(), "JOVStorageUnit");
    // A unit without managers writes its entry with no children and no stream items.
    storage.Write(empty);
    EXPECT_EQ(storage.index.Entry(0).GetChildren().Count(), 0);
    EXPECT_TRUE(storage.items.isEmpty());
  }
  TJOVStorageUnit written(nullptr, false);
  written.GetModelManager<ManagerA>();
  storage.Write(written);
  // The second written unit is index entry 1, and its child carries the type from GetEntryType.
  EXPECT_EQ(storage.index.Entry(1).GetChildren().Entry(0).GetType(), "Fake1");

  TJOVStorageUnit target(nullptr, false);
  // Reading runs with the loading bit set on the unit and its managers; afterwards EndRead clears
  // both.
  storage.Read(&target);
  EXPECT_EQ(Journal(), QStringList({"read in unit, loading 1", "manager loading 1"}));
  EXPECT_EQ(target.GetFlags(), 0);
  EXPECT_EQ(target.GetModelManager<ManagerA>()->flags, 0) << "EndRead clears the loading bit";

  Info info;
  Journal().clear();
  // With an initializator as context, the reader makes a unit of its own and reads into it in the
  // same way.
  storage.Read(&info);
  EXPECT_EQ(Journal(), QStringList({"read in unit, loading 1", "manager loading 1"}))
      << "an initializator gets a unit of its own";

  struct Other : IStorageContext {
  } other;
  // A context that is neither a unit nor an initializator raises, and so does null.
  for (IStorageContext* bad :
       {static_cast<IStorageContext*>(&other), static_cast<IStorageContext*>(nullptr)}) {
    try {
      storage.Read(bad);
      FAIL() << "read without a unit";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "TJOVStorageUnitReadEntry.GetStorageUnit: aInfo is not a valid parameter.");
    }
  }
  // The factory entries are shared, so the probe and the unit entries are removed for later tests.
  TStorageEntryFactory::GetInstance().UnregisterEntry("Fake1");
  UnregisterStorageUnitEntries();
}

}  // namespace
}  // namespace jov
