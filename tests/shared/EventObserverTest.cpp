/*
 * Exercises TEventObserver<int> through Listener objects that write "name:value" lines into one
 * shared log, so each test can compare the call order with an expected list. Handlers are called
 * newest first. An object and method pair forms one entry however often it is added, and each
 * TSubscription keeps its entry alive until it is reset, moved or destroyed. The tests then change
 * the list from inside a handler, destroy subscribers, subscriptions or the observer itself in the
 * middle of a walk, and throw from a handler. They check that the walk skips entries removed
 * during it, ignores entries added during it, and leaves the list right for the next Notify.
 */
#include "shared/framework/EventObserver.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <stdexcept>

#include "platform/Exception.h"

namespace jov {
namespace {

using TestObserver = TEventObserver<int>;

// A subscriber that records every call in a shared log and can run an action from its handler.
struct Listener {
  // name is moved into the member, while log is held by reference, so the log must outlive the
  // listener.
  Listener(QString name, QStringList& log) : name(std::move(name)), log(log) {}
  void OnEvent(int value) {
    log << QStringLiteral("%1:%2").arg(name).arg(value);
    // action is empty unless a test sets it; tests use it to change the observer while this
    // handler runs.
    if (action) action();
  }
  // A second method on the same object, used to show that a different method makes a separate
  // entry.
  void OnOther(int value) { log << QStringLiteral("%1-other:%2").arg(name).arg(value); }
  QString name;
  QStringList& log;
  std::function<void()> action;
  // Destroyed together with the listener, which ends its entry; tests also reset it to
  // unsubscribe.
  TestObserver::TSubscription sub;
  // A second subscription to the entry already held by sub, for the case that adds a duplicate
  // during a walk.
  TestObserver::TSubscription extra;
};

TEST(TEventObserver, NotifiesTheLastRegisteredFirst) {
  QStringList log;
  TestObserver observer;
  Listener a("a", log), b("b", log), c("c", log);
  a.sub = observer.Add(&a, &Listener::OnEvent);
  b.sub = observer.Add(&b, &Listener::OnEvent);
  c.sub = observer.Add(&c, &Listener::OnEvent);
  observer.Notify(7);
  // Added in the order a, b, c and called in the order c, b, a.
  EXPECT_EQ(log, QStringList({"c:7", "b:7", "a:7"}));
  EXPECT_TRUE(observer.Enabled());
}

TEST(TEventObserver, SameMethodOfSameObjectIsOneEntry) {
  QStringList log;
  TestObserver observer;
  Listener a("a", log), b("b", log);
  auto first = observer.Add(&a, &Listener::OnEvent);
  auto second = observer.Add(&a, &Listener::OnEvent);
  auto otherObject = observer.Add(&b, &Listener::OnEvent);
  auto otherMethod = observer.Add(&a, &Listener::OnOther);
  // Four Add calls make only three entries, because both a/OnEvent calls share one.
  EXPECT_EQ(observer.Count(), 3);
  observer.Notify(1);
  // The log runs newest first: a/OnOther, then b, then the shared a/OnEvent entry once, since
  // first added it before b.
  EXPECT_EQ(log, QStringList({"a-other:1", "b:1", "a:1"}));

  // The shared entry stays until its last subscription has gone.
  first.Reset();
  EXPECT_TRUE(second.Active());
  EXPECT_EQ(observer.Count(), 3);
  // Once the second of the two subscriptions has gone, the shared entry goes as well, and three
  // entries become two.
  second.Reset();
  EXPECT_EQ(observer.Count(), 2);
}

TEST(TEventObserver, RemoveEndsTheEntryAndIgnoresUnknownMethods) {
  QStringList log;
  TestObserver observer;
  Listener a("a", log), b("b", log);
  a.sub = observer.Add(&a, &Listener::OnEvent);
  // Neither b nor a/OnOther was registered, so these two removes change nothing.
  observer.Remove(&b, &Listener::OnEvent);
  observer.Remove(&a, &Listener::OnOther);
  EXPECT_EQ(observer.Count(), 1);
  observer.Remove(&a, &Listener::OnEvent);
  EXPECT_EQ(observer.Count(), 0);
  // Remove also deactivates the subscription that held the entry.
  EXPECT_FALSE(a.sub.Active());
  observer.Notify(2);
  EXPECT_TRUE(log.isEmpty());
  // Registering again after Remove, and dropping the old subscription, leaves the new one alone.
  auto again = observer.Add(&a, &Listener::OnEvent);
  // The old subscription no longer refers to any entry, so resetting it must not end the new entry
  // held by again.
  a.sub.Reset();
  observer.Notify(3);
  EXPECT_EQ(log, QStringList({"a:3"}));
}

TEST(TEventObserver, ChangesDuringANotification) {
  struct Case {
    const char* name;
    // What b (the second of a, b, c) does while it is being called.
    std::function<void(TestObserver&, Listener& a, Listener& b, Listener& c)> action;
    QStringList expected;
  };
  // b runs between c and a, so when b acts c has already been called and a is still to come.
  const Case cases[] = {
      {"removes the entry not yet called",
       [](TestObserver& o, Listener& a, Listener&, Listener&) { o.Remove(&a, &Listener::OnEvent); },
       {"c:1", "b:1"}},
      {"drops the subscription not yet called",
       [](TestObserver&, Listener& a, Listener&, Listener&) { a.sub.Reset(); },
       {"c:1", "b:1"}},
      {"removes itself",
       [](TestObserver&, Listener&, Listener& b, Listener&) { b.sub.Reset(); },
       {"c:1", "b:1", "a:1"}},
      {"removes the entry already called",
       [](TestObserver&, Listener&, Listener&, Listener& c) { c.sub.Reset(); },
       {"c:1", "b:1", "a:1"}},
      {"removes and re-adds the entry not yet called",
       [](TestObserver& o, Listener& a, Listener&, Listener&) {
         a.sub.Reset();
         // The entry added back during the walk is a new one, so a is not called in this walk and
         // a:1 is missing from the expected log.
         a.sub = o.Add(&a, &Listener::OnEvent);
       },
       {"c:1", "b:1"}},
      {"re-adds the entry already called",
       [](TestObserver& o, Listener&, Listener&, Listener& c) {
         c.sub.Reset();
         // c has already been called, and its new entry is not called a second time in this walk.
         c.sub = o.Add(&c, &Listener::OnEvent);
       },
       {"c:1", "b:1", "a:1"}},
      {"adds the entry already registered",
       [](TestObserver& o, Listener& a, Listener&, Listener&) { a.extra = o.Add(&a, &Listener::OnEvent); },
       {"c:1", "b:1", "a:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList log;
    TestObserver observer;
    Listener la("a", log), lb("b", log), lc("c", log);
    la.sub = observer.Add(&la, &Listener::OnEvent);
    lb.sub = observer.Add(&lb, &Listener::OnEvent);
    lc.sub = observer.Add(&lc, &Listener::OnEvent);
    // done limits the action to Notify(1), so Notify(2) sees the list exactly as the action left
    // it.
    bool done = false;
    lb.action = [&] {
      if (!done) c.action(observer, la, lb, lc);
      done = true;
    };
    observer.Notify(1);
    EXPECT_EQ(log, c.expected);
    // The next notification sees the list as the handler left it, each entry once.
    log.clear();
    observer.Notify(2);
    // One log line per entry shows that each remaining entry ran exactly once.
    EXPECT_EQ(log.size(), observer.Count());
    EXPECT_EQ(log.removeDuplicates(), 0);
  }
}

TEST(TEventObserver, HandlerAddedDuringANotificationWaitsForTheNext) {
  QStringList log;
  TestObserver observer;
  Listener a("a", log), late("late", log);
  a.action = [&] {
    // The guard keeps the second notification from adding late a second time.
    if (!late.sub.Active()) late.sub = observer.Add(&late, &Listener::OnEvent);
  };
  a.sub = observer.Add(&a, &Listener::OnEvent);
  observer.Notify(1);
  EXPECT_EQ(log, QStringList({"a:1"}));
  observer.Notify(2);
  // late, added during Notify(1), is missed in that walk; as the newest entry it runs first in
  // Notify(2).
  EXPECT_EQ(log, QStringList({"a:1", "late:2", "a:2"}));
}

TEST(TEventObserver, DestroyedSubscriberIsNeverCalled) {
  QStringList log;
  TestObserver observer;
  Listener a("a", log);
  a.sub = observer.Add(&a, &Listener::OnEvent);
  {
    Listener gone("gone", log);
    gone.sub = observer.Add(&gone, &Listener::OnEvent);
  }
  EXPECT_EQ(observer.Count(), 1);
  // A subscriber destroyed by another handler in the middle of a notification.
  auto doomed = std::make_unique<Listener>("doomed", log);
  doomed->sub = observer.Add(doomed.get(), &Listener::OnEvent);
  Listener killer("killer", log);
  // killer was added after doomed, so it runs first and destroys doomed before doomed's turn
  // comes.
  killer.action = [&] { doomed.reset(); };
  killer.sub = observer.Add(&killer, &Listener::OnEvent);
  observer.Notify(5);
  // doomed is skipped, and a still runs after it.
  EXPECT_EQ(log, QStringList({"killer:5", "a:5"}));
}

TEST(TEventObserver, SubscriptionOutlivingTheObserverIsHarmless) {
  QStringList log;
  Listener a("a", log);
  {
    TestObserver observer;
    a.sub = observer.Add(&a, &Listener::OnEvent);
    EXPECT_TRUE(a.sub.Active());
  }
  EXPECT_FALSE(a.sub.Active());
  // Reset on a subscription whose observer has gone must not reach the destroyed observer.
  a.sub.Reset();
}

TEST(TEventObserver, HandlerMayDestroyThePublisher) {
  QStringList log;
  auto observer = std::make_unique<TestObserver>();
  Listener a("a", log), b("b", log);
  a.sub = observer->Add(&a, &Listener::OnEvent);
  b.sub = observer->Add(&b, &Listener::OnEvent);
  b.action = [&] { observer.reset(); };
  // The walk finishes on its own copy of the list; a was registered when it began.
  observer->Notify(4);
  // a is still called after b has destroyed the observer.
  EXPECT_EQ(log, QStringList({"b:4", "a:4"}));
}

TEST(TEventObserver, ExceptionStopsTheWalkAndReachesTheCaller) {
  QStringList log;
  TestObserver observer;
  Listener a("a", log), b("b", log);
  a.sub = observer.Add(&a, &Listener::OnEvent);
  b.sub = observer.Add(&b, &Listener::OnEvent);
  // b runs first and throws.
  b.action = [] { throw Exception("stop"); };
  EXPECT_THROW(observer.Notify(1), Exception);
  // a, which was due after b, is never called, and the exception reaches the caller of Notify.
  EXPECT_EQ(log, QStringList({"b:1"}));
}

TEST(TEventObserver, FunctionHandlersAreSeparateEntries) {
  // Here the handlers are plain callables that take two arguments.
  TEventObserver<const QString&, int> observer;
  QStringList log;
  // Each lambda becomes its own entry, since there is no object and method pair to match against.
  auto one = observer.Add(
      [&](const QString& id, int kind) { log << QStringLiteral("one %1 %2").arg(id).arg(kind); });
  auto two = observer.Add(
      [&](const QString& id, int kind) { log << QStringLiteral("two %1 %2").arg(id).arg(kind); });
  observer.Notify(QStringLiteral("f"), 3);
  EXPECT_EQ(log, QStringList({"two f 3", "one f 3"}));
  // The move hands the entry to moved and leaves two inactive; the entry itself stays, so Count is
  // still 2.
  TEventObserver<const QString&, int>::TSubscription moved = std::move(two);
  EXPECT_FALSE(two.Active());
  EXPECT_TRUE(moved.Active());
  EXPECT_EQ(observer.Count(), 2);
}

}  // namespace
}  // namespace jov
