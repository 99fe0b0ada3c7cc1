#include "numeric/round_half_away.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace tovi {
namespace {

TEST(RoundHalfAway, HalvesGoAwayFromZeroAndEveryDoubleGivesAnInt) {
  struct Case {
    double in;
    int want;
  };
  const Case cases[] = {
      {0.5, 1},
      {-0.5, -1},
      {1.5, 2},  // not to even
      {2.5, 3},
      {-2.5, -3},
      {66.6, 67},
      {-0.4, 0},
      // The largest double below one half: floor(x + 0.5) gives 1 here,
      // as the sum rounds up to 1.0.
      {0.49999999999999994, 0},
      {-0.49999999999999994, 0},
      {2147483646.5, INT_MAX},
      {2147483647.4, INT_MAX},
      {-2147483648.4, INT_MIN},
      {1e300, INT_MAX},
      {-1e300, INT_MIN},
      {HUGE_VAL, INT_MAX},
      {-HUGE_VAL, INT_MIN},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(roundHalfAway(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tovi
