#pragma once

#include <QString>
#include <algorithm>
#include <vector>

namespace jov::bench {

// "min / median / max" of a series of timings or ratios.
inline QString Spread(std::vector<double> values, int digits = 2) {
  std::sort(values.begin(), values.end());
  return QStringLiteral("%1 / %2 / %3")
      .arg(values.front(), 0, 'f', digits)
      .arg(values[values.size() / 2], 0, 'f', digits)
      .arg(values.back(), 0, 'f', digits);
}

}  // namespace jov::bench
