/*
 * Checks how calculateSize turns a picture's size, a requested width and height and a scale into a
 * text grid, with a table of worked cases and then a picture without pixels.
 */
#include "plan/calculate_size.h"

#include <gtest/gtest.h>

#include "image/image.h"

namespace tovi {
namespace {

// A width or height of 0 is derived from the other, and with both 0 the width starts at 40. 800 x
// 600 then gives 40 x 600 / 800 / 2 = 15 rows.
struct GridCase {
  int imgW, imgH;
  int width, height;
  double scale;
  int wantW, wantH;
};

TEST(CalculateSize, DerivesTheGridFromTheAspectRatio) {
  const GridCase cases[] = {
      {800, 600, 0, 0, 1, 40, 15},
      {600, 800, 0, 0, 1, 40, 27},  // 26.67
      {1920, 1080, 0, 0, 1, 40, 11},
      {800, 600, 100, 0, 1, 100, 38},  // 37.5 rounds away from zero
      {800, 600, 0, 20, 1, 53, 20},    // 53.33
      {800, 600, 30, 7, 1, 30, 7},     // both given: kept
      {800, 600, 0, 0, 0.5, 20, 8},    // 7.5 rounds to 8
      {800, 600, 0, 0, 2, 80, 30},
      {1000, 10, 40, 0, 1, 40, 0},    // no floor at scale 1
      {1000, 10, 40, 0, 0.5, 20, 1},  // but 0 becomes 1 once scaled
      {800, 600, 3, 0, 0.1, 1, 1},    // 0.3 and 0.2 floor at 1
  };
  for (const GridCase& c : cases) {
    // The pixels stay unset, so the expected sizes must follow from the dimensions alone.
    const Image img = Image::uninitialized(c.imgW, c.imgH);
    const auto [w, h] = calculateSize(img, c.width, c.height, c.scale);
    EXPECT_EQ(w, c.wantW) << c.imgW << "x" << c.imgH << " w" << c.width << " h" << c.height
                          << " s" << c.scale;
    EXPECT_EQ(h, c.wantH) << c.imgW << "x" << c.imgH << " w" << c.width << " h" << c.height
                          << " s" << c.scale;
  }
}

TEST(CalculateSize, LeavesTheRequestAloneForAPictureWithoutPixels) {
  const Image empty;
  EXPECT_EQ(calculateSize(empty, 0, 0, 1), std::make_pair(0, 0));
  EXPECT_EQ(calculateSize(empty, 7, 0, 0.5), std::make_pair(7, 0));  // no scale, no floor
  EXPECT_EQ(calculateSize(empty, 5, 9, 3), std::make_pair(5, 9));
}

}  // namespace
}  // namespace tovi
