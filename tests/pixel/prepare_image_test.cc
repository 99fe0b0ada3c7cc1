// prepareImage: turn, invert, then resample only when both sizes are given.
#include "pixel/prepare_image.h"

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace tovi {
namespace {

using testing::pixelAt;
using testing::Rgba;

Rgba sourceColour(int x, int y) {
  return {static_cast<std::uint8_t>(10 * x + y), static_cast<std::uint8_t>(200 - y),
          static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(100 + 50 * y)};
}

// Without a usable size, the picture keeps its own size; only the turn and
// the inversion apply, and the caller's picture is left untouched.
TEST(PrepareImage, KeepsOwnSizeUnlessBothSizesAreGiven) {
  const Image src = testing::makePicture(3, 2, sourceColour);
  struct Case {
    int width, height, rotate;
    bool invert;
  } cases[] = {
      {0, 0, 0, false}, {0, 5, 0, true},   {5, 0, 90, false},
      {-1, 4, 90, true}, {4, -2, 180, true}, {0, 0, 270, false}, {0, 0, 45, true},
  };
  for (const Case& c : cases) {
    const Image out = prepareImage(src, c.width, c.height, c.rotate, c.invert);
    const bool quarter = c.rotate == 90 || c.rotate == 270;
    ASSERT_EQ(out.width(), quarter ? 2 : 3) << c.rotate;
    ASSERT_EQ(out.height(), quarter ? 3 : 2) << c.rotate;
    for (int y = 0; y < out.height(); ++y) {
      for (int x = 0; x < out.width(); ++x) {
        // Where (x, y) of the result comes from: 90 is counter-clockwise.
        int sx = x, sy = y;
        if (c.rotate == 90) sx = 2 - y, sy = x;
        if (c.rotate == 180) sx = 2 - x, sy = 1 - y;
        if (c.rotate == 270) sx = y, sy = 1 - x;
        Rgba want = sourceColour(sx, sy);
        if (c.invert) want = {static_cast<std::uint8_t>(255 - want.r), static_cast<std::uint8_t>(255 - want.g),
                              static_cast<std::uint8_t>(255 - want.b), want.a};
        EXPECT_EQ(pixelAt(out, x, y), want) << "rotate " << c.rotate << " at " << x << "," << y;
      }
    }
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) ASSERT_EQ(pixelAt(src, x, y), sourceColour(x, y)) << "source changed";
  }
}

// Both sizes given: exactly that size, aspect ratio not kept; the rotation
// happens first, so a turned picture is squeezed into the box.
TEST(PrepareImage, ResamplesTurnedPictureToTheExactBox) {
  const Image src = testing::solidPicture(40, 10, Rgba{30, 60, 90, 255});
  struct Case {
    int width, height, rotate;
    bool invert;
  } cases[] = {{80, 20, 0, false}, {7, 33, 0, true}, {5, 40, 90, false}, {1, 1, 270, true}};
  for (const Case& c : cases) {
    const Image out = prepareImage(src, c.width, c.height, c.rotate, c.invert);
    ASSERT_EQ(out.width(), c.width);
    ASSERT_EQ(out.height(), c.height);
    const Rgba want = c.invert ? Rgba{225, 195, 165, 255} : Rgba{30, 60, 90, 255};
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x) ASSERT_EQ(pixelAt(out, x, y), want) << x << "," << y;
  }
}

// The turn must precede the resample: a picture with a left red half and a
// right blue half, turned 90 counter-clockwise, has red at the bottom.
TEST(PrepareImage, TurnsBeforeResampling) {
  const Image src = testing::makePicture(20, 4, [](int x, int) {
    return x < 10 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
  });
  const Image out = prepareImage(src, 4, 20, 90, false);
  EXPECT_EQ(pixelAt(out, 2, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixelAt(out, 2, 19), (Rgba{255, 0, 0, 255}));
}

TEST(PrepareImage, EmptyPictureStaysEmptyWithoutError) {
  const Image empty;
  EXPECT_TRUE(prepareImage(empty, 80, 40, 90, true).empty());
  EXPECT_TRUE(prepareImage(empty, 0, 0, 0, false).empty());
}

}  // namespace
}  // namespace tovi
