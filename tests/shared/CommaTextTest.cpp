/*
 * Checks that CommaText quotes an item only when it holds a blank, comma, tab or quote, doubling
 * any inner quotes, and that TStorageErrorList runs every step despite failures and then raises
 * one EStorageException joining their messages.
 */
#include "shared/storage/CommaText.h"

#include <gtest/gtest.h>

#include "shared/storage/StorageExceptions.h"

namespace jov {
namespace {

TEST(CommaText, QuotesOnlyWhereNeeded) {
  struct Case {
    QStringList items;
    QString text;
  };
  const Case cases[] = {
      {{}, ""},
      {{"one"}, "one"},
      {{"one", "two"}, "one,two"},
      {{"has blank", "x"}, "\"has blank\",x"},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"q\"q"}, "\"q\"\"q\""},
  };
  for (const Case& c : cases) EXPECT_EQ(CommaText(c.items), c.text) << c.text.toStdString();
}

TEST(StorageErrorList, RunsEveryStepAndJoinsFailures) {
  TStorageErrorList errors;
  int ran = 0;
  errors.Run([&] { ++ran; });
  errors.RaiseIfAny();  // nothing failed yet
  errors.Run([&] {
    ++ran;
    throw Exception("first failed");
  });
  errors.Run([&] { ++ran; });
  errors.Run([&] {
    ++ran;
    throw EStorageWrongFileFormat("second");
  });
  EXPECT_EQ(ran, 4);
  try {
    errors.RaiseIfAny();
    FAIL();
  } catch (const EStorageException& e) {
    // The two messages are joined by CommaText, so first failed is quoted because of its blank.
    EXPECT_EQ(e.Message(), "\"first failed\",second");
    EXPECT_STREQ(e.ClassName(), "EStorageException");
  }
  // An error that is not an Exception is not collected; it passes straight out of Run.
  EXPECT_THROW(errors.Run([] { throw std::runtime_error("foreign"); }), std::runtime_error);
}

}  // namespace
}  // namespace jov
