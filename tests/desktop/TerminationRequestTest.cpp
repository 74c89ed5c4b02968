#include <gtest/gtest.h>

#include <csignal>

#include "desktop/forms/TerminationRequest.h"
#include "tests/support/WaitUntil.h"

namespace jov {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A session that ends may signal again while the program ends (SIGTERM twice, SIGHUP as the
// terminal goes too): that must not start a second end, nor kill the program half-way once the
// request has gone with the window.
TEST(TerminationRequestTest, TermInterruptAndHangUpAreAskedOnTheEventLoopOnceAndLaterOnesChangeNothing) {
  for (const int signal : kSignals) {
    SCOPED_TRACE(signal);
    int asked = 0;
    {
      TerminationRequest request([&asked] { ++asked; });
      ASSERT_EQ(std::raise(signal), 0);
      EXPECT_EQ(asked, 0) << "nothing runs inside the signal handler";
      EXPECT_TRUE(test::WaitUntil([&asked] { return asked > 0; }));
      ASSERT_EQ(std::raise(signal), 0);
      EXPECT_FALSE(test::WaitUntil([&asked] { return asked > 1; }, 300)) << "asked again";
    }
    // With the default action this would end the test.
    ASSERT_EQ(std::raise(signal), 0);
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
  }
}

TEST(TerminationRequestTest, WithoutARequestTheOldHandlersComeBack) {
  for (const int signal : kSignals) {
    SCOPED_TRACE(signal);
    struct sigaction before {};
    ::sigaction(signal, nullptr, &before);
    {
      const TerminationRequest request([] {});
    }
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler);
  }
}

}  // namespace
}  // namespace jov
