/*
 * Clock() returns whichever clock was installed last: the system clock by default, or the newest
 * live ScopedClock. Each ScopedClock restores the one it replaced, so they must end in reverse
 * order.
 */
#include "platform/clock/Clock.h"

namespace jov {
namespace {

class SystemClock : public IClock {
 public:
  QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

const SystemClock kSystemClock;
const IClock* g_clock = &kSystemClock;

}  // namespace

const IClock& Clock() { return *g_clock; }

ScopedClock::ScopedClock(QDateTime now) : now_(std::move(now)), previous_(g_clock) { g_clock = this; }

ScopedClock::~ScopedClock() { g_clock = previous_; }

}  // namespace jov
