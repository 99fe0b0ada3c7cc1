#include "render/rgb_to_256.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

struct PaletteCase {
  int r, g, b;
  int index;
};

TEST(RgbTo256, MapsToTheGreyRampOrTheEvenlySpacedCube) {
  const PaletteCase cases[] = {
      {0, 0, 0, 232},        // black is the ramp's first grey, not cube 16
      {255, 255, 255, 255},  // white is the ramp's last grey, not cube 231
      {128, 128, 128, 244},
      {5, 5, 5, 232},  // grey steps are 255/23 apart: mean 5 rounds down,
      {6, 6, 6, 233},  // mean 6 rounds up
      {255, 0, 0, 196},
      {0, 255, 0, 46},
      {0, 0, 255, 21},
      {255, 255, 0, 226},
      {200, 100, 50, 173},
      {100, 110, 120, 242},  // every channel within 10 of the mean: grey
      {100, 110, 121, 102},  // one step further: cube
      {25, 26, 128, 25},     // 25/51 rounds down, 26/51 up
      {76, 77, 200, 68},     // 76/51 rounds to 1, 77/51 to 2
      {25, 0, 0, 16},        // not a near-grey, so the cube's black is reachable
  };
  for (const PaletteCase& c : cases) {
    EXPECT_EQ(rgbTo256(c.r, c.g, c.b), c.index) << c.r << "," << c.g << "," << c.b;
  }
}

}  // namespace
}  // namespace tovi
