#include "render/dither.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/reference_oracle.h"
#include "support/pictures.h"

namespace tovi {
namespace {

using testing::pictureOf;
using testing::rgb;
using testing::sameBytes;
using testing::solidPicture;

TEST(Quantize, RoundsToEvenlySpacedLevelsWithHalvesUp) {
  struct QuantizeCase {
    double val;
    int levels;
    double want;
  };
  const QuantizeCase cases[] = {
      {25.5, 6, 51},  {std::nextafter(25.5, 0.0), 6, 0}, {76.5, 6, 102}, {229.5, 6, 255},
      {229.4, 6, 204}, {0, 6, 0},  {255, 6, 255},  {127.5, 2, 255}, {127.4, 2, 0},
      {42.5, 4, 85},  {-25.5, 6, -51},  // halves away from zero on both sides
  };
  for (const QuantizeCase& c : cases) {
    EXPECT_EQ(quantize(c.val, c.levels), c.want) << c.val << " levels " << c.levels;
  }
}

TEST(ApplyFloydSteinberg, SpreadsTheErrorAsInTheWorkedExamples) {
  struct DitherCase {
    const char* what;
    Image in, want;
  };
  const DitherCase cases[] = {
      {"a lone pixel has nowhere to send its error", pictureOf(1, 1, {rgb(25, 26, 128)}),
       pictureOf(1, 1, {rgb(0, 51, 153)})},
      {"grey 128", solidPicture(2, 2, rgb(128, 128, 128)),
       pictureOf(2, 2, {rgb(153, 153, 153), rgb(102, 102, 102), rgb(102, 102, 102),
                        rgb(153, 153, 153)})},
      // 229 becomes 204 and hands 10.9375 to the right; 265.9375 clamps to
      // 255, which leaves no error to pass on, so 225 stays 204 (an error
      // taken before the clamp would send it 7/16 of 10.9375, to 229.8).
      {"the clamp swallows the error",
       pictureOf(3, 1, {rgb(229, 229, 229), rgb(255, 255, 255), rgb(225, 225, 225)}),
       pictureOf(3, 1, {rgb(204, 204, 204), rgb(255, 255, 255), rgb(204, 204, 204)})},
      // Errors of -24, 24 and -24 send -10.5, 10.5 and -10.5 to the right,
      // which lands exactly on the halves 76.5, 25.5 and 229.5: all go up.
      {"halves go up", pictureOf(2, 1, {rgb(27, 24, 27), rgb(87, 15, 240)}),
       pictureOf(2, 1, {rgb(51, 0, 51), rgb(102, 51, 255)})},
  };
  for (const DitherCase& c : cases) {
    EXPECT_TRUE(sameBytes(applyFloydSteinberg(c.in), c.want)) << c.what;
  }
}

TEST(ApplyFloydSteinberg, TurnsGrey128IntoACheckerboard) {
  const Image out = applyFloydSteinberg(solidPicture(8, 8, rgb(128, 128, 128)));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int want = (x + y) % 2 == 0 ? 153 : 102;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(out.pixel(x, y)[c], want) << x << "," << y;
    }
  }
}

TEST(ApplyFloydSteinberg, KeepsTheAverageOfGrey100) {
  const Image out = applyFloydSteinberg(solidPicture(64, 64, rgb(100, 100, 100)));
  int low = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t* p = out.pixel(x, y);
      ASSERT_EQ(p[0], p[1]);
      ASSERT_EQ(p[1], p[2]);
      ASSERT_TRUE(p[0] == 102 || p[0] == 51) << x << "," << y << ": " << int(p[0]);
      if (y == 0) {
        EXPECT_EQ(p[0], 102) << "first row, x " << x;
      }
      low += p[0] == 51;
    }
  }
  EXPECT_EQ(low, 141);
}

TEST(ApplyFloydSteinberg, MakesEveryPixelOpaqueWithoutReadingAlpha) {
  const Image in = pictureOf(2, 1, {{10, 200, 77, 0}, {255, 255, 255, 0}});
  const Image out = applyFloydSteinberg(in);
  // The stored colour is dithered as it is: 77 is 1.51 steps and rounds up.
  EXPECT_TRUE(sameBytes(out, pictureOf(2, 1, {rgb(0, 204, 102), rgb(255, 255, 255)})));
  EXPECT_EQ(in.pixel(0, 0)[3], 0);  // the input is left as it was
}

TEST(ApplyFloydSteinberg, GivesAnEmptyPictureForAnEmptyOne) {
  EXPECT_TRUE(applyFloydSteinberg(Image()).empty());
}

// The straightforward two-row model in Python against the C++ code on
// shapes that cover narrow pictures, heights that are not a multiple of
// the rows processed together, noise (clamping) and ramps (halves).
TEST(ApplyFloydSteinberg, MatchesThePythonModelBitForBit) {
  testing::ReferenceOracle oracle;
  if (!oracle.available()) GTEST_SKIP() << "python3 not available";
  struct Shape {
    int w, h;
    bool ramp;
  };
  const Shape shapes[] = {{1, 9, false}, {2, 7, false}, {3, 5, true},  {5, 8, false},
                          {7, 4, true},  {61, 47, false}, {200, 13, true}, {1, 1, false}};
  std::vector<Image> inputs;
  unsigned seed = 1;
  for (const Shape& s : shapes) {
    inputs.push_back(s.ramp ? testing::rampsPicture(s.w, s.h)
                            : testing::rawNoisePicture(s.w, s.h, seed++));
  }
  std::vector<const Image*> pointers;
  for (const Image& in : inputs) pointers.push_back(&in);
  const auto expected = oracle.dither(pointers);
  ASSERT_TRUE(expected.has_value()) << "reference.py failed";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_TRUE(sameBytes(applyFloydSteinberg(inputs[i]), (*expected)[i]))
        << inputs[i].width() << "x" << inputs[i].height();
  }
}

}  // namespace
}  // namespace tovi
