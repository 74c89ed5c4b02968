#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>

#include "desktop/forms/TerminationRequest.h"

namespace jov {
namespace {

TEST(TerminationRequestTest, TermAndHangUpAreAskedOnTheEventLoopAndTheOldHandlersComeBack) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    int asked = 0;
    {
      TerminationRequest request([&asked] { ++asked; });
      ASSERT_EQ(std::raise(signal), 0);
      EXPECT_EQ(asked, 0) << "nothing runs inside the signal handler";
      QElapsedTimer waited;
      waited.start();
      while (asked == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      EXPECT_EQ(asked, 1);
    }
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

}  // namespace
}  // namespace jov
