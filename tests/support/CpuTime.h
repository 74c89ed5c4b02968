#pragma once

#include <time.h>

#include <QtGlobal>
#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace jov::test {

// The least CPU time this thread spent in each of two jobs over several runs, alternating, for
// comparing how work grows: time other processes take on a busy machine does not count.
inline std::pair<qint64, qint64> FastestCpuTimes(const std::function<void()>& first,
                                                 const std::function<void()>& second, int runs = 5) {
  const auto cpu = [](const std::function<void()>& job) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    job();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return qint64(end.tv_sec - start.tv_sec) * 1000000000 + (end.tv_nsec - start.tv_nsec);
  };
  std::pair<qint64, qint64> best{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
  for (int run = 0; run < runs; ++run) {
    best.first = std::min(best.first, cpu(first));
    best.second = std::min(best.second, cpu(second));
  }
  return best;
}

// FastestCpuTimes in rounds until the second job stays under bound times the first, at most three
// rounds; the times of the last. A busy machine can spoil a round (a neighbour on the same core, a
// slower clock); work that grows faster than it should fails every round.
inline std::pair<qint64, qint64> CpuTimesWithin(qint64 bound, const std::function<void()>& first,
                                                const std::function<void()>& second) {
  std::pair<qint64, qint64> times = FastestCpuTimes(first, second);
  for (int round = 1; round < 3 && times.second >= bound * times.first; ++round)
    times = FastestCpuTimes(first, second);
  return times;
}

}  // namespace jov::test
