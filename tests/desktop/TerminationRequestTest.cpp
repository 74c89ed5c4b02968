#include <gtest/gtest.h>

#include <csignal>

#include "desktop/forms/TerminationRequest.h"
#include "tests/support/WaitUntil.h"

namespace jov {
namespace {

TEST(TerminationRequestTest, TermInterruptAndHangUpAreAskedOnTheEventLoopAndTheOldHandlersComeBack) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    int asked = 0;
    {
      TerminationRequest request([&asked] { ++asked; });
      ASSERT_EQ(std::raise(signal), 0);
      EXPECT_EQ(asked, 0) << "nothing runs inside the signal handler";
      EXPECT_TRUE(test::WaitUntil([&asked] { return asked > 0; }));
      EXPECT_EQ(asked, 1);
    }
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

}  // namespace
}  // namespace jov
