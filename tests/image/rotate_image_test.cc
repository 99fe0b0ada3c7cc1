#include "image/rotate.h"

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace tovi {
namespace {

using testing::pictureOf;
using testing::rgb;

// 3 x 2, every pixel different, so a wrong mapping cannot hide.
Image sample() {
  return pictureOf(3, 2, {rgb(1, 0, 0), rgb(2, 0, 0), rgb(3, 0, 0), rgb(4, 0, 0), rgb(5, 0, 0),
                          rgb(6, 0, 0)});
}

TEST(RotateImage, HandsBackTheSamePictureWhenNoQuarterTurnApplies) {
  const Image src = sample();
  for (int degrees : {0, 360, 720, -90, -180, 45, 1}) {
    Image turned;
    EXPECT_EQ(&rotateImage(src, degrees, turned), &src) << degrees;
    EXPECT_TRUE(turned.empty()) << degrees;
  }
}

TEST(RotateImage, TurnsByTheRemainderOf360) {
  struct TurnCase {
    int degrees;
    int w, h;
    int firstRow[3];  // red values of the result's top row
  };
  const TurnCase cases[] = {
      {90, 2, 3, {3, 6}},      // counter-clockwise: the right column on top
      {450, 2, 3, {3, 6}},     // 450 is 90
      {180, 3, 2, {6, 5, 4}},  // the bottom row, reversed
      {270, 2, 3, {4, 1}},     // clockwise: the left column on top, reversed
      {630, 2, 3, {4, 1}},     // 630 is 270
  };
  const Image src = sample();
  for (const TurnCase& c : cases) {
    Image turned;
    const Image& out = rotateImage(src, c.degrees, turned);
    EXPECT_EQ(&out, &turned) << c.degrees;
    ASSERT_EQ(out.width(), c.w) << c.degrees;
    ASSERT_EQ(out.height(), c.h) << c.degrees;
    for (int x = 0; x < c.w; ++x) EXPECT_EQ(out.pixel(x, 0)[0], c.firstRow[x]) << c.degrees;
  }
}

}  // namespace
}  // namespace tovi
