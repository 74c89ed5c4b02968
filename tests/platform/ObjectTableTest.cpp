/*
 * Exercises ObjectTable, which owns objects handed in by Add and keeps each alive through
 * per-client reference counts. It deletes an object once all of its references are released, and
 * calls onLastRelease once no live object is left. The fixture watches objects through QPointer,
 * which turns null when the table deletes them. Further tests cover DropClient giving back a
 * departing client's references and sinks, weak active registrations by prog ID, and sink cookies
 * that only the advising client can remove.
 */
#include "platform/automation/ObjectTable.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace jov::automation {

class ObjectTableTest : public ::testing::Test {
 protected:
  // The table takes ownership; Add counts as one reference held by client, as the first Release by
  // ":1.1" in the tests shows.
  QString Add(const QString& client, QPointer<QObject>* watch = nullptr) {
    auto object = std::make_unique<QObject>();
    if (watch) *watch = object.get();
    return table.Add(std::move(object), "Quillon.WFApplicationCom", client);
  }
  ObjectTable table;
  int lastReleases = 0;
  void SetUp() override {
    // Counts calls so the tests can check when the table reports that it holds no live object.
    table.onLastRelease = [this] { ++lastReleases; };
  }
};

TEST_F(ObjectTableTest, ObjectLivesUntilEveryClientReleasedItsReferences) {
  QPointer<QObject> object;
  const QString path = Add(":1.1", &object);
  ASSERT_TRUE(table.AddRef(path, ":1.2"));
  ASSERT_TRUE(table.AddRef(path, ":1.2"));
  EXPECT_TRUE(table.Release(path, ":1.1"));
  // ":1.1" held only the single reference from Add, so a second Release fails and changes no
  // count.
  EXPECT_FALSE(table.Release(path, ":1.1")) << "a client cannot give back what it does not hold";
  EXPECT_TRUE(table.Release(path, ":1.2"));
  EXPECT_FALSE(object.isNull());
  // ":1.2" took two references, so the object survives the first of its Releases and dies on this
  // second one.
  EXPECT_TRUE(table.Release(path, ":1.2"));
  EXPECT_TRUE(object.isNull());
  EXPECT_EQ(lastReleases, 1);
}

TEST_F(ObjectTableTest, ClientThatLeavesGivesBackReferencesAndSinks) {
  QPointer<QObject> first, second;
  const QString a = Add(":1.1", &first);
  const QString b = Add(":1.1", &second);
  table.AddRef(b, ":1.2");
  table.Advise(b, ":1.1", "/sink");
  const quint32 kept = table.Advise(b, ":1.2", "/sink");
  // a is held only by ":1.1" and dies; b keeps the reference of ":1.2", and only that client's
  // sink stays, identified by its cookie.
  table.DropClient(":1.1");
  EXPECT_TRUE(first.isNull());
  ASSERT_FALSE(second.isNull());
  const auto sinks = table.Sinks(b);
  ASSERT_EQ(sinks.size(), 1);
  EXPECT_EQ(sinks[0].cookie, kept);
  // b still lives, so the callback has not fired yet.
  EXPECT_EQ(lastReleases, 0);
  table.DropClient(":1.2");
  EXPECT_TRUE(second.isNull());
  EXPECT_EQ(lastReleases, 1);
  EXPECT_EQ(table.Find(a), nullptr);
}

TEST_F(ObjectTableTest, ActiveRegistrationIsWeak) {
  const QString path = Add(":1.1");
  table.RegisterActive("Quillon.WFApplicationCom", path);
  EXPECT_EQ(table.ActivePath("Quillon.WFApplicationCom"), path);
  // Registration adds no reference: releasing the only reference deletes the object and clears its
  // registration with it.
  table.Release(path, ":1.1");
  EXPECT_TRUE(table.ActivePath("Quillon.WFApplicationCom").isEmpty());
  EXPECT_EQ(table.LiveObjectCount(), 0);
}

TEST_F(ObjectTableTest, EveryLiveObjectStaysRegisteredAndTheOldestIsTheRunningOne) {
  const QString progId = "Quillon.WFApplicationCom";
  const QString a = Add(":1.1");
  const QString b = Add(":1.2");
  table.RegisterActive(progId, a);
  table.RegisterActive(progId, b);
  EXPECT_EQ(table.ActivePath(progId), a);
  // ActivePathFor prefers an object the asking client holds; otherwise it falls back to the oldest
  // registration, as ActivePath does.
  EXPECT_EQ(table.ActivePathFor(progId, ":1.2"), b);
  EXPECT_EQ(table.ActivePathFor(progId, ":1.9"), a) << "a client holding none gets the oldest";
  table.Release(a, ":1.1");
  // Once a is gone, b is the oldest live registration, even for the client that held a.
  EXPECT_EQ(table.ActivePath(progId), b);
  EXPECT_EQ(table.ActivePathFor(progId, ":1.1"), b);
  table.RevokeActive(progId, b);
  EXPECT_TRUE(table.ActivePath(progId).isEmpty());
}

TEST_F(ObjectTableTest, UnadviseOnlyByTheClientThatAdvised) {
  const QString path = Add(":1.1");
  const quint32 cookie = table.Advise(path, ":1.1", "/sink");
  // Another client's Unadvise with a valid cookie fails and leaves the sink in place.
  EXPECT_FALSE(table.Unadvise(path, ":1.9", cookie));
  EXPECT_TRUE(table.Unadvise(path, ":1.1", cookie));
  EXPECT_TRUE(table.Sinks(path).isEmpty());
}

}  // namespace jov::automation
