/*
 * Checks TBrumkorDllTalk against FakeEngine. The binding forwards each call to an engine built by
 * a factory it is given, and FakeEngine records the operations it receives and returns the results
 * and errors set on it. Fixture wires a counting factory into a binding, and AllWrappers holds one
 * text-returning lambda per binding method. Each test can then loop over every method with a fresh
 * Fixture, so no recorded calls or errors carry over. The engine exists only once the factory has
 * run, on Connect or on the first wrapper call, so tests that set engine fields call Connect
 * first.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <map>
#include <string>

#include "server/engine/BrumkorDllTalk.h"
#include "tests/support/FakeEngine.h"

namespace jov {
namespace {

using plugin::Bool16;
using plugin::Result;
using test::FakeEngine;

// A binding whose engine is a FakeEngine made by a counting factory.
struct Fixture {
  // Number of factory runs; the binding must run the factory once and keep its engine, which the
  // lifetime test checks by expecting 1.
  int created = 0;
  FakeEngine* engine = nullptr;  // owned by the binding once created
  // The factory captures this, so its counter and pointer updates land in the Fixture that built
  // the binding; the FakeEngine goes in as the second Engine argument.
  TBrumkorDllTalk talk{[this] {
    ++created;
    engine = new FakeEngine();
    return TBrumkorDllTalk::Engine(nullptr, engine);
  }};
};

// One call of every shape the binding has; each returns its result as text for comparison.
struct Wrapped {
  // Must equal the operation name FakeEngine records, since tests compare it with the recorded
  // calls and assign it to failingCall.
  const char* name;
  // Void methods return an empty QString and numeric ones go through QString::number, so one text
  // comparison fits every method.
  std::function<QString(TBrumkorDllTalk&)> call;
  // Numbers appear in their text form, e.g. LoadFile gives 4 and CloseProject gives -1.
  QString defaultResult;  // without an engine
};

const std::vector<Wrapped>& AllWrappers() {
  // Built once on first use and shared by every test; the lambdas hold no state, so nothing passes
  // from one test to the next through them.
  static const std::vector<Wrapped> all = {
      {"GetAssemblyVersion", [](TBrumkorDllTalk& t) { return t.GetAssemblyVersion(); }, ""},
      {"NewProject", [](TBrumkorDllTalk& t) { return t.NewProject("d", "y", "s", "n"); }, ""},
      {"OpenProject", [](TBrumkorDllTalk& t) { return t.OpenProject("u", "d", "y", "s"); }, ""},
      {"HookOntoProject", [](TBrumkorDllTalk& t) { return t.HookOntoProject("f"); }, ""},
      {"CloseProject", [](TBrumkorDllTalk& t) { return QString::number(t.CloseProject("p")); }, "-1"},
      {"IsProjectOpen", [](TBrumkorDllTalk& t) { return QString::number(t.IsProjectOpen("f", "y")); }, "0"},
      {"SaveDataToFile", [](TBrumkorDllTalk& t) { return QString::number(t.SaveDataToFile("p", "f")); }, "0"},
      {"LoadFile", [](TBrumkorDllTalk& t) { return QString::number(t.LoadFile("p", "f", "y")); }, "4"},
      {"SetCurrentYear",
       [](TBrumkorDllTalk& t) {
         t.SetCurrentYear("p", "y");
         return QString();
       },
       ""},
      {"GetCurrentYear", [](TBrumkorDllTalk& t) { return t.GetCurrentYear("p"); }, ""},
      {"GetListOfYears", [](TBrumkorDllTalk& t) { return t.GetListOfYears("p"); }, ""},
      {"ReplaceCurrentYear",
       [](TBrumkorDllTalk& t) {
         t.ReplaceCurrentYear("p", "y");
         return QString();
       },
       ""},
      {"DeleteYear", [](TBrumkorDllTalk& t) { return QString::number(t.DeleteYear("p", "y")); }, "0"},
      {"SetUsedFile",
       [](TBrumkorDllTalk& t) {
         t.SetUsedFile("p", "f", "t");
         return QString();
       },
       ""},
      {"GetUsedFile", [](TBrumkorDllTalk& t) { return t.GetUsedFile("p", "t"); }, ""},
      {"BrowserClick", [](TBrumkorDllTalk& t) { return QString::number(t.BrowserClick("a", "d")); }, "-1"},
      {"GetXml", [](TBrumkorDllTalk& t) { return t.GetXml("p", "x", "b"); }, ""},
      {"GetCustomerName", [](TBrumkorDllTalk& t) { return t.GetCustomerName("p"); }, ""},
      {"GetCustomerSSN", [](TBrumkorDllTalk& t) { return t.GetCustomerSSN("p"); }, ""},
      {"GetCustomerClientId", [](TBrumkorDllTalk& t) { return t.GetCustomerClientId("p"); }, ""},
      {"SetCustomerName",
       [](TBrumkorDllTalk& t) {
         t.SetCustomerName("p", "n");
         return QString();
       },
       ""},
      {"SetCustomerSSN",
       [](TBrumkorDllTalk& t) {
         t.SetCustomerSSN("p", "n");
         return QString();
       },
       ""},
      {"SetCustomerClientId",
       [](TBrumkorDllTalk& t) {
         t.SetCustomerClientId("p", "n");
         return QString();
       },
       ""},
      {"ChangeCustomerData",
       [](TBrumkorDllTalk& t) {
         t.ChangeCustomerData("p");
         return QString();
       },
       ""},
      {"GetUserSignature", [](TBrumkorDllTalk& t) { return t.GetUserSignature("p"); }, ""},
      {"GetTemplateName", [](TBrumkorDllTalk& t) { return t.GetTemplateName("p"); }, ""},
      {"SetTemplate",
       [](TBrumkorDllTalk& t) {
         t.SetTemplate("p", "t");
         return QString();
       },
       ""},
      {"GetUserDataFileName", [](TBrumkorDllTalk& t) { return t.GetUserDataFileName("p"); }, ""},
      {"SetNodeCommandParam",
       [](TBrumkorDllTalk& t) {
         t.SetNodeCommandParam("p", "n", "x");
         return QString();
       },
       ""},
      {"SetNodeLinkedFile", [](TBrumkorDllTalk& t) { return t.SetNodeLinkedFile("p", "n", "f", "d", -1); },
       ""},
      {"DeleteNodeLinkedFile",
       [](TBrumkorDllTalk& t) {
         t.DeleteNodeLinkedFile("p", "n", "f");
         return QString();
       },
       ""},
      {"GetNodeGroupName", [](TBrumkorDllTalk& t) { return t.GetNodeGroupName("p", "n"); }, ""},
  };
  return all;
}

// No Connect here: the wrapper's own call must create the engine, and the recorded list must then
// hold exactly the operation followed by one GetLastErrorMessage and nothing else.
TEST(BrumkorDllTalk, EveryWrapperCallsItsOperationThenAsksForTheLastError) {
  for (const Wrapped& w : AllWrappers()) {
    SCOPED_TRACE(w.name);
    Fixture f;
    w.call(f.talk);
    EXPECT_EQ(f.engine->calls, QStringList({w.name, "GetLastErrorMessage"}));
  }
}

TEST(BrumkorDllTalk, EveryWrapperRaisesTheLastErrorTextExactly) {
  for (const Wrapped& w : AllWrappers()) {
    SCOPED_TRACE(w.name);
    Fixture f;
    f.talk.Connect();
    // Quotes, a comma and non-ASCII letters check that the text reaches the exception without
    // escaping or loss.
    f.engine->lastError = "Kan inte öppna \"x\", rad 3";
    try {
      w.call(f.talk);
      ADD_FAILURE() << "no exception";
    } catch (const EOleException&) {
      // Reaching this handler means the failing-result path raised instead of the last-error path.
      ADD_FAILURE() << "wrong class";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), QString::fromUtf8("Kan inte öppna \"x\", rad 3"));
    }
  }
}

TEST(BrumkorDllTalk, AFailingResultRaisesItsDescriptionWithoutAskingTheLastError) {
  for (const Wrapped& w : AllWrappers()) {
    SCOPED_TRACE(w.name);
    Fixture f;
    f.talk.Connect();
    // The engine's result for this one operation reports failure, with errorInfo as its
    // description; lastError holds a text that would show up if the binding read it.
    f.engine->failingCall = w.name;
    f.engine->errorInfo = "Motorn svarar inte";
    f.engine->lastError = "must not be read";
    try {
      w.call(f.talk);
      ADD_FAILURE() << "no exception";
    } catch (const EOleException& e) {
      EXPECT_EQ(e.Message(), QString::fromUtf8("Motorn svarar inte"));
    }
    // Only the operation is recorded: after a failing result the binding raises at once and never
    // calls GetLastErrorMessage.
    EXPECT_EQ(f.engine->calls, QStringList({w.name}));
  }
}

TEST(BrumkorDllTalk, AFailingResultWithoutDescriptionRaisesAnEmptyMessage) {
  Fixture f;
  f.talk.Connect();
  f.engine->failingCall = "GetCurrentYear";
  EXPECT_THROW(
      {
        try {
          f.talk.GetCurrentYear("p");
        } catch (const EOleException& e) {
          EXPECT_EQ(e.Message(), QString());
          // Rethrowing lets EXPECT_THROW confirm the exception type after the message was checked
          // to be empty, since no errorInfo was set.
          throw;
        }
      },
      EOleException);
}

TEST(BrumkorDllTalk, WithoutAnEngineEveryWrapperGivesItsDefault) {
  // The factory returns an empty Engine, so Connect reports false and every wrapper must return
  // its default instead of raising.
  TBrumkorDllTalk talk([] { return TBrumkorDllTalk::Engine(); });
  EXPECT_FALSE(talk.Connect());
  for (const Wrapped& w : AllWrappers()) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.call(talk), w.defaultResult);
  }
  // The out-parameter overload clears the caller's variable rather than leaving the old text when
  // no engine answers.
  QString kept = "old";
  talk.GetCustomerName("p", kept);
  EXPECT_EQ(kept, QString()) << "a text result is emptied";
  // With no engine there is no last error to raise either.
  EXPECT_NO_THROW(talk.CheckLastError());
}

TEST(BrumkorDllTalk, TheEngineIsCreatedOnceAndKeptAfterAnEngineError) {
  Fixture f;
  EXPECT_EQ(f.created, 0) << "nothing is created before the first call";
  // The first call runs the factory; the pointer is kept to show that the same engine serves the
  // later calls.
  f.talk.GetAssemblyVersion();
  FakeEngine* first = f.engine;
  first->lastError = "fel";
  // An error raised from the engine's last-error text does not drop the engine: after the text is
  // cleared the next call reaches the same object, and the factory count stays 1.
  EXPECT_THROW(f.talk.GetCurrentYear("p"), Exception);
  first->lastError.clear();
  f.talk.GetCurrentYear("p");
  EXPECT_EQ(f.created, 1);
  EXPECT_EQ(f.engine, first);
}

TEST(BrumkorDllTalk, AFailedCreationIsTriedAgainOnTheNextCall) {
  int attempts = 0;
  // Throws on the first run only, to show the binding keeps no memory of a failed creation and
  // runs the factory again on the next call; attempts ends at 2.
  TBrumkorDllTalk talk([&] {
    if (++attempts == 1) throw EPluginError("Class not registered, ClassID: {x}");
    return TBrumkorDllTalk::Engine(nullptr, new FakeEngine());
  });
  EXPECT_THROW(talk.GetAssemblyVersion(), EPluginError);
  // The second call gets its answer from the engine built on the second attempt.
  EXPECT_EQ(talk.GetAssemblyVersion(), "text");
  EXPECT_EQ(attempts, 2);
}

TEST(BrumkorDllTalk, ATextResultStaysInTheCallersVariableWhenTheLastErrorRaises) {
  Fixture f;
  f.talk.Connect();
  // Both are set before the call, so the out-parameter receives this text and then the last-error
  // check raises.
  f.engine->text = "0A1B2C3D-0000-0000-0000-000000000001";
  f.engine->lastError = "trasig mall";
  QString id;
  EXPECT_THROW(f.talk.OpenProject("u", "d", "y", "s", id), Exception);
  // The out-parameter is written before the error is raised, so the caller keeps the value even
  // though the call throws.
  EXPECT_EQ(id, "0A1B2C3D-0000-0000-0000-000000000001");
}

TEST(BrumkorDllTalk, BooleansAreSixteenBitAndAnyNonZeroValueIsTrue) {
  // 256 and -32768 both have a zero low byte, so narrowing them to 8 bits would read them as
  // false.
  const Bool16 values[] = {-1, 1, 2, 256, -32768, 0};
  for (Bool16 v : values) {
    SCOPED_TRACE(v);
    Fixture f;
    f.talk.Connect();
    f.engine->flag = v;
    // IsProjectOpen hands the engine's 16-bit value back unchanged; SaveDataToFile's result is
    // checked only for truth through IsTrue.
    EXPECT_EQ(f.talk.IsProjectOpen("f", "y"), v) << "the engine's value is passed through";
    EXPECT_EQ(plugin::IsTrue(f.talk.SaveDataToFile("p", "f")), v != 0);
  }
  Fixture f;
  // A fresh Fixture without Connect: the call itself creates the engine, and ToBool16(true) must
  // arrive as -1 among the recorded arguments.
  f.talk.SetNodeLinkedFile("p", "n", "f", "d", plugin::ToBool16(true));
  EXPECT_EQ(f.engine->lastArgs["embedded"], "-1");
}

TEST(BrumkorDllTalk, TextsCrossAsUtf8BothWays) {
  Fixture f;
  f.talk.Connect();
  f.engine->text = "Åkesson & Söner AB";
  // Both arguments carry non-ASCII letters and an en dash outside Latin-1, so any conversion other
  // than UTF-8 would change the recorded text.
  f.talk.SetCustomerName(QString::fromUtf8("Ölund – Ärligt AB"), QString::fromUtf8("Ölund – Ärligt AB"));
  EXPECT_EQ(f.engine->lastArgs["SetCustomerName"], "Ölund – Ärligt AB");
  EXPECT_EQ(f.talk.GetCustomerName("p"), QString::fromUtf8("Åkesson & Söner AB"));
}

TEST(BrumkorDllTalk, TheGlobalBindingUsesTheReplacedFactoryAndReleasesTheEngine) {
  bool released = false;
  int created = 0;
  // Replaces the factory used by the process-wide instance; the engine it makes reports its
  // release through the released flag.
  TBrumkorDllTalk::SetEngineFactoryForTesting([&] {
    ++created;
    auto* e = new FakeEngine();
    e->released = &released;
    return TBrumkorDllTalk::Engine(nullptr, e);
  });
  TBrumkorDllTalk::GetInstance().GetAssemblyVersion();
  TBrumkorDllTalk::GetInstance().GetAssemblyVersion();
  // Two calls through GetInstance share one engine, created once.
  EXPECT_EQ(created, 1);
  // Replacing the factory again releases the engine made by the previous one; the next call then
  // has no engine and returns the empty default.
  TBrumkorDllTalk::SetEngineFactoryForTesting([] { return TBrumkorDllTalk::Engine(); });
  EXPECT_TRUE(released);
  EXPECT_EQ(TBrumkorDllTalk::GetInstance().GetAssemblyVersion(), QString());
}

}  // namespace
}  // namespace jov
