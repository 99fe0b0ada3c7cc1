#include <gtest/gtest.h>

#include <cstring>

#include "image/invert.h"
#include "image/rotate.h"
#include "support/pictures.h"

namespace tovi {
namespace {

using testing::makePicture;
using testing::pixelAt;
using testing::Rgba;

// 3 x 2 with every pixel distinct: value 10 * (x + 1) + (y + 1) in red,
// and the index in green.
Image threeByTwo() {
  return makePicture(3, 2, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(10 * (x + 1) + y + 1),
                static_cast<std::uint8_t>(3 * y + x), 200, static_cast<std::uint8_t>(250 - x)};
  });
}

std::uint8_t red(const Image& img, int x, int y) { return img.pixel(x, y)[0]; }

TEST(Rotate, QuarterAndHalfTurnsMovePixelsWhereExpected) {
  const Image src = threeByTwo();
  // Red values laid out as they must appear, row by row.
  const struct {
    const char* name;
    Image (*turn)(const Image&);
    int w, h;
    std::uint8_t red[6];
  } cases[] = {
      // Counter-clockwise: the right column becomes the top row.
      {"90", rotate90, 2, 3, {31, 32, 21, 22, 11, 12}},
      {"180", rotate180, 3, 2, {32, 22, 12, 31, 21, 11}},
      // Clockwise: the left column becomes the top row, bottom first.
      {"270", rotate270, 2, 3, {12, 11, 22, 21, 32, 31}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out = c.turn(src);
    ASSERT_EQ(out.width(), c.w);
    ASSERT_EQ(out.height(), c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        EXPECT_EQ(red(out, x, y), c.red[y * c.w + x]) << x << "," << y;
        // Whole pixels move, not just one channel.
        const int sx = (red(out, x, y) / 10) - 1;
        const int sy = (red(out, x, y) % 10) - 1;
        EXPECT_EQ(std::memcmp(out.pixel(x, y), src.pixel(sx, sy), 4), 0);
      }
  }
}

TEST(Rotate, FormulasHoldOnAPictureLargerThanOneTile) {
  // Odd sizes over the 32-pixel tiles catch tile-edge slips.
  const int w = 75;
  const int h = 41;
  const Image src = makePicture(w, h, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255};
  });
  const Image r90 = rotate90(src);
  const Image r180 = rotate180(src);
  const Image r270 = rotate270(src);
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < h; ++x) {
      ASSERT_EQ(std::memcmp(r90.pixel(x, y), src.pixel(w - 1 - y, x), 4), 0);
      ASSERT_EQ(std::memcmp(r270.pixel(x, y), src.pixel(y, h - 1 - x), 4), 0);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(std::memcmp(r180.pixel(x, y), src.pixel(w - 1 - x, h - 1 - y), 4), 0);
}

TEST(Rotate, FourQuarterTurnsAreTheIdentity) {
  const Image src = testing::noisePicture(37, 70, 3);
  Image img = src.clone();
  for (int i = 0; i < 4; ++i) img = rotate90(img);
  ASSERT_EQ(img.width(), src.width());
  ASSERT_EQ(img.height(), src.height());
  EXPECT_EQ(std::memcmp(img.data(), src.data(), src.byteSize()), 0);
  const Image twice = rotate180(rotate180(src));
  EXPECT_EQ(std::memcmp(twice.data(), src.data(), src.byteSize()), 0);
  EXPECT_TRUE(rotate90(Image()).empty());
}

TEST(Invert, ComplementsColourAndKeepsAlpha) {
  Image img = makePicture(5, 1, [](int x, int) {
    return Rgba{static_cast<std::uint8_t>(x * 60), 0, 255, static_cast<std::uint8_t>(x * 50)};
  });
  invertColors(img);
  for (int x = 0; x < 5; ++x)
    EXPECT_EQ(pixelAt(img, x, 0),
              (Rgba{static_cast<std::uint8_t>(255 - x * 60), 255, 0, static_cast<std::uint8_t>(x * 50)}));
}

}  // namespace
}  // namespace tovi
