/*
 * Checks that the message front end passes show and ask requests to the installed handler, each
 * value in its own field, and lets handler exceptions through. It also checks that the default
 * dialog handler is made lazily and returns when the handler is set to null, and that unknown
 * dialog results raise. The remaining tests check that stored "don't ask again" answers accept
 * only 0 to 3 and that message texts fill each placeholder once. The first tests install a
 * recording handler through ScopedMessageHandler. The settings tests call TJOVSettings::Init
 * before reading or writing.
 */
#include "shared/framework/JOVMessages.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <optional>

#include "platform/Exception.h"
#include "shared/framework/JOVMessagesDefault.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/MessageTexts.h"
#include "tests/support/RecordingMessages.h"

namespace jov {
namespace {

using test::RecordingMessages;

// These run without the program settings: a message that uses them would raise.
TEST(TJOVMessages, ShowMsgHandsEverythingToTheHandler) {
  // The recording handler keeps every call it receives and answers with whatever answer is set on
  // it.
  auto handler = std::make_shared<RecordingMessages>();
  ScopedMessageHandler scope(handler);
  TJOVMessages::ShowMsg(TJOVMessageKind::Error, 1715, "text");
  TJOVMessages::ShowMsg(TJOVMessageKind::Warning, 2402, "warn", "details", 42);
  TJOVMessages::ShowMsg(TJOVMessageKind::Information, 4318, "info");
  // Values that are not passed arrive as defaults: empty details and extra 0.
  ASSERT_EQ(handler->calls.size(), 3u);
  const auto& c = handler->calls;
  EXPECT_EQ(c[0].kind, TJOVMessageKind::Error);
  EXPECT_EQ(c[0].number, 1715);
  EXPECT_EQ(c[0].text, "text");
  EXPECT_EQ(c[0].details, "");
  EXPECT_EQ(c[0].extra, 0);
  EXPECT_EQ(c[1].kind, TJOVMessageKind::Warning);
  EXPECT_EQ(c[1].details, "details");
  EXPECT_EQ(c[1].extra, 42);
  EXPECT_EQ(c[2].kind, TJOVMessageKind::Information);
  // No call here offers "don't ask again", so the flag is false on each.
  for (const auto& call : c) EXPECT_FALSE(call.allowDontAsk);
}

TEST(TJOVMessages, AskMsgReturnsTheHandlersAnswer) {
  auto handler = std::make_shared<RecordingMessages>();
  ScopedMessageHandler scope(handler);
  struct Case {
    TJOVAskKind kind;
    TJOVAskResult answer;
  };
  const Case cases[] = {{TJOVAskKind::YesNo, TJOVAskResult::Yes},
                        {TJOVAskKind::YesNo, TJOVAskResult::No},
                        {TJOVAskKind::YesNoCancel, TJOVAskResult::Cancel},
                        {TJOVAskKind::OkCancel, TJOVAskResult::Ok},
                        {TJOVAskKind::Ok, TJOVAskResult::Ok}};
  // Each row sets the handler's answer, and AskMsg must return it unchanged for every ask kind.
  for (const Case& c : cases) {
    handler->answer = c.answer;
    EXPECT_EQ(TJOVMessages::AskMsg(4319, "Delete?", c.kind), c.answer);
    EXPECT_EQ(handler->calls.back().askKind, c.kind);
  }
  // Details, x and y arrive in their own places.
  TJOVMessages::AskMsg(2400, "Check?", TJOVAskKind::YesNo, "Needs a connection.", 7, true);
  const auto& last = handler->calls.back();
  // A question records no message kind, which sets it apart from ShowMsg calls.
  EXPECT_FALSE(last.kind.has_value());
  EXPECT_EQ(last.number, 2400);
  EXPECT_EQ(last.text, "Check?");
  EXPECT_EQ(last.details, "Needs a connection.");
  EXPECT_EQ(last.x, 7);
  EXPECT_TRUE(last.y);
  for (const auto& call : handler->calls) EXPECT_FALSE(call.allowDontAsk);
}

TEST(TJOVMessages, HandlerFailuresReachTheCaller) {
  auto handler = std::make_shared<RecordingMessages>();
  handler->failure = "handler failed";
  ScopedMessageHandler scope(handler);
  // The recording handler raises because failure is set, and both entry points let the Exception
  // reach the caller.
  EXPECT_THROW(TJOVMessages::ShowMsg(TJOVMessageKind::Error, 1, "x"), Exception);
  EXPECT_THROW(TJOVMessages::AskMsg(1, "x", TJOVAskKind::YesNo), Exception);
}

TEST(TJOVMessages, DialogHandlerIsMadeOnceAndComesBack) {
  // GetHandler creates a default dialog handler on first use and returns the same object
  // afterwards.
  const auto first = TJOVMessages::GetHandler();
  EXPECT_NE(dynamic_cast<TJOVMessagesDefault*>(first.get()), nullptr);
  EXPECT_EQ(TJOVMessages::GetHandler(), first);
  auto recording = std::make_shared<RecordingMessages>();
  // SetHandler returns the handler it replaces.
  EXPECT_EQ(TJOVMessages::SetHandler(recording), first);
  EXPECT_EQ(TJOVMessages::GetHandler(), recording);
  // Setting null puts a default dialog handler back instead of leaving none.
  EXPECT_EQ(TJOVMessages::SetHandler(nullptr), recording);
  EXPECT_NE(dynamic_cast<TJOVMessagesDefault*>(TJOVMessages::GetHandler().get()), nullptr);
}

TEST(TJOVMessages, UnexpectedDialogResultRaises) {
  EXPECT_EQ(TJOVMessagesDefault::MapModalResult(QDialogButtonBox::Yes), TJOVAskResult::Yes);
  // 0, 1 and Abort have no mapped answer.
  for (int result : {0, 1, static_cast<int>(QDialogButtonBox::Abort)}) {
    try {
      TJOVMessagesDefault::MapModalResult(result);
      ADD_FAILURE() << result;
    } catch (const Exception& e) {
      // The message carries the raw value, so an unmapped button can be identified.
      EXPECT_EQ(e.Message(),
                QStringLiteral("Unexpected result in TJOVMessagesDefault.AskMsg (%1)").arg(result));
    }
  }
}

TEST(TJOVMessages, StoredAnswersAreOnlyTheFourAnswers) {
  TJOVSettings::Init("TestCompany", "MessagesTest");
  TJOVSettings& settings = TJOVSettings::GetInstance();
  struct Case {
    std::optional<int> stored;
    bool has;
  };
  // Nothing stored, -1, or 4 and above count as no answer. 0 to 3 map straight to TJOVAskResult by
  // cast.
  const Case cases[] = {
      {std::nullopt, false}, {-1, false}, {0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {7, false}};
  // Each row uses its own number, counting up from 4301, so a value stored for one row cannot leak
  // into the next.
  int number = 4300;
  for (const Case& c : cases) {
    ++number;
    SCOPED_TRACE(c.stored.value_or(-99));
    // The row with nothing stored skips the write, so nothing exists under its number.
    if (c.stored) settings.WriteInteger("DontAgain", QString::number(number), *c.stored);
    EXPECT_EQ(TJOVMessages::HasDontAgainValue(number), c.has);
    if (c.has) {
      EXPECT_EQ(static_cast<int>(TJOVMessages::GetDontAgainValue(number)), *c.stored);
    } else {
      try {
        TJOVMessages::GetDontAgainValue(number);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TJOVMessages.GetDontAgainValue");
      }
    }
  }
}

TEST(TJOVMessages, SetDontAgainValueKeepsAnswerAndText) {
  TJOVSettings::Init("TestCompany", "MessagesTest");
  // The answer No is stored as the integer 1 under the plain number, and the text under "s" plus
  // the number.
  TJOVMessages::SetDontAgainValue(2403, "Later version?\r\n\r\nDetails", TJOVAskResult::No);
  TJOVSettings& settings = TJOVSettings::GetInstance();
  // -1 as the default shows the value was actually written.
  EXPECT_EQ(settings.ReadInteger("DontAgain", "2403", -1), 1);
  EXPECT_EQ(settings.ReadString("DontAgain", "s2403", ""), "Later version?\r\n\r\nDetails");
  EXPECT_EQ(TJOVMessages::GetDontAgainValue(2403), TJOVAskResult::No);
}

TEST(MessageTexts, PlaceholdersAreFilledOnceEach) {
  // A file name that itself looks like a placeholder must not be filled in again.
  EXPECT_EQ(msg::OpenFileFailed("a%2b.doc", "5"),
            "Unknown error when opening the file \"a%2b.doc\".\r\n\r\nError code: 5");
  // A %1 inside an argument stays as literal text.
  EXPECT_EQ(msg::CannotCreateTempPath("/x/%1", "/tmp"),
            "Cannot create temp path \"/x/%1\". Using \"/tmp\" instead.");
  EXPECT_EQ(msg::ServerWrongVersion("1.5", "1.4"),
            "The workflow can not be activate. Server has wrong version number. Wants:1.5. Finds: 1.4");
  EXPECT_EQ(msg::DeleteFileFailed("f.zip"), "Failed deleting file ''f.zip''.");
  EXPECT_EQ(msg::CheckForUpdatesDetails(),
            "This requires an Internet connection. Don''t forget to hang up when done.");
}

}  // namespace
}  // namespace jov
