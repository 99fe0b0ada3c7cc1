// The one rounding of a real size or position to a whole number: to the
// nearest, halves away from zero (2.5 -> 3, -2.5 -> -3), clamped to int,
// and 0 for NaN, so that no cast of an out-of-range double is undefined.
#pragma once

#include <cmath>
#include <limits>

namespace tovi {

inline int roundHalfAway(double x) {
  const double r = std::round(x);
  if (!(r == r)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

}  // namespace tovi
