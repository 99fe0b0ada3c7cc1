// Round trip through an independent decoder: our Sixel stream is decoded by
// sixel2png (libsixel) and read back with ImageMagick, then compared with
// the picture we meant to send.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "pixel/sixel_encoder.h"
#include "support/pictures.h"
#include "support/shell.h"

namespace tovi {
namespace {

const char* const photoPath = "/usr/share/backgrounds/mate/nature/Garden.jpg";

// Raw RGBA of a file as ImageMagick reads it, at the given size.
Image readRgba(const std::string& path, int w, int h, const std::string& resize = "") {
  const std::string bytes = tovi::testing::captureCommand("convert '" + path + "' " + resize + " -depth 8 rgba:-");
  if (bytes.size() != static_cast<std::size_t>(w) * h * 4) return Image();
  Image img = Image::uninitialized(w, h);
  std::copy(bytes.begin(), bytes.end(), img.data());
  return img;
}

// Encodes, decodes with sixel2png and returns the decoded pixels.
Image roundTrip(const Image& picture, bool dither, std::string* stream = nullptr) {
  std::string six;
  encodeSixel(six, picture, picture.width(), picture.height(), dither);
  const std::string base = ::testing::TempDir() + "sixel_roundtrip_" + std::to_string(::getpid()) + "_" + std::to_string(dither);
  std::ofstream(base + ".six", std::ios::binary) << six;
  if (std::system(("sixel2png -i '" + base + ".six' -o '" + base + ".png'").c_str()) != 0) {
    return Image();
  }
  if (stream) *stream = std::move(six);
  return readRgba(base + ".png", picture.width(), picture.height());
}

std::size_t countRegisters(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t at = s.find('#'); at != std::string::npos; at = s.find('#', at + 1)) {
    const std::size_t digits = s.find_first_not_of("0123456789", at + 1);
    if (s.compare(digits, 3, ";2;") == 0) ++n;
  }
  return n;
}

class SixelRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tovi::testing::haveProgram("sixel2png") || !tovi::testing::haveProgram("convert")) {
      GTEST_SKIP() << "sixel2png (libsixel-bin) or ImageMagick convert is not installed";
    }
  }
};

TEST_F(SixelRoundTrip, ExactPaletteComesBackWithinPercentRounding) {
  // 200 distinct opaque colours over 20 x 10 pixels: two bands, the second
  // one short. A register holds whole percents, and the decoder turns a
  // percent back into 8 bits, so each channel may move by up to 3 levels.
  const Image img = testing::makePicture(20, 10, [](int x, int y) {
    const int i = y * 20 + x;
    return testing::Rgba{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i * 37), 255};
  });
  std::string stream;
  const Image back = roundTrip(img, false, &stream);
  ASSERT_FALSE(back.empty()) << "sixel2png or convert failed";
  EXPECT_EQ(countRegisters(stream), 201u);
  for (std::size_t i = 0; i < img.byteSize(); ++i) {
    EXPECT_NEAR(back.data()[i], img.data()[i], 3) << "byte " << i;
  }
}

// A smooth gradient must come back without steps: the palette spends its
// registers along the gradient instead of stopping at a few dozen colours
// that show as bands. The source changes by at most one level between
// neighbouring pixels. A register holds whole percents (2.55 levels
// apart), so the finest rendering steps by 2 or 3 levels per channel where
// it moves to the next register; the mapping may also keep a neighbour's
// register a step further off for a longer run. Hence at most two register
// steps, 6 levels, between neighbouring pixels of any channel; a palette
// cut short gives steps of 10 levels and more on these gradients.
TEST_F(SixelRoundTrip, SmoothGradientHasNoSteps) {
  struct Case {
    const char* name;
    int w, h;
    int dx, dy;  // the gradient runs along x * dx + y * dy
    testing::Rgba from, to;
  } cases[] = {
      {"vertical, dusk", 160, 400, 0, 1, {28, 47, 74, 255}, {224, 168, 120, 255}},
      {"horizontal, warm", 600, 30, 1, 0, {60, 20, 10, 255}, {250, 200, 120, 255}},
      {"diagonal, green", 320, 240, 1, 1, {40, 70, 30, 255}, {200, 230, 150, 255}},
  };
  constexpr int maxStepLevels = 6;
  for (const Case& c : cases) {
    const Image img = testing::gradientBetween(c.w, c.h, c.dx, c.dy, c.from, c.to);
    const Image back = roundTrip(img, false);
    ASSERT_FALSE(back.empty()) << "sixel2png or convert failed";
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const std::uint8_t* p = back.data() + 4 * (static_cast<std::size_t>(y) * c.w + x);
        const std::uint8_t* right = x + 1 < c.w ? p + 4 : p;
        const std::uint8_t* below = y + 1 < c.h ? p + 4 * static_cast<std::size_t>(c.w) : p;
        for (int ch = 0; ch < 3; ++ch) {
          const int step = std::max(std::abs(p[ch] - right[ch]), std::abs(p[ch] - below[ch]));
          if (step > worst) {
            worst = step;
            worstX = x;
            worstY = y;
          }
        }
      }
    }
    const double db = testing::psnrRgb(img, back);
    EXPECT_LE(worst, maxStepLevels) << c.name << ": at " << worstX << "," << worstY;
    EXPECT_GT(db, 40.0) << c.name;
    std::printf("%s: largest step %d, %.2f dB\n", c.name, worst, db);
  }
}

// A flat background beside a shape with a soft, noisy edge (the glow of
// GreenTraditional's rings, to their right) must come back flat. A
// register holds whole percents, so a channel may be up to 1.3 levels off
// and is about 0.6 off on average; a row that keeps the colour of the
// glow's edge across the background, as long as that colour is nearly as
// near, is a streak 2-3 levels off along the whole row (1.75 on average
// over the row, and visible).
TEST_F(SixelRoundTrip, FlatBackgroundBesideAShapeHasNoStreaks) {
  const char* const photo = "/usr/share/backgrounds/mate/desktop/GreenTraditional.jpg";
  if (!std::ifstream(photo)) GTEST_SKIP() << photo << " is not installed";
  const int w = 640, h = 404;
  const Image picture = readRgba(photo, w, h, "-filter Lanczos -resize 640x404!");
  ASSERT_FALSE(picture.empty());
  const Image back = roundTrip(picture, false);
  ASSERT_FALSE(back.empty()) << "sixel2png or convert failed";
  double worst = 0;
  int worstRow = 0;
  for (int y = 40; y < 300; ++y) {
    double sum = 0;
    for (int x = 420; x < w; ++x) {
      const std::size_t i = 4 * (static_cast<std::size_t>(y) * w + x);
      int d = 0;
      for (int c = 0; c < 3; ++c) {
        d = std::max(d, std::abs(picture.data()[i + c] - back.data()[i + c]));
      }
      sum += d;
    }
    if (sum / (w - 420) > worst) {
      worst = sum / (w - 420);
      worstRow = y;
    }
  }
  EXPECT_LE(worst, 1.0) << "row " << worstRow;
}

TEST_F(SixelRoundTrip, PhotoThroughMedianCut) {
  if (!std::ifstream(photoPath)) GTEST_SKIP() << photoPath << " is not installed";
  const int w = 200, h = 125;
  const Image photo = readRgba(photoPath, w, h, "-resize 200x125!");
  ASSERT_FALSE(photo.empty());
  struct Case {
    bool dither;
    double minPsnr;
  } cases[] = {{false, 32.0}, {true, 31.0}};
  for (const Case& c : cases) {
    std::string stream;
    const Image back = roundTrip(photo, c.dither, &stream);
    ASSERT_FALSE(back.empty()) << "sixel2png or convert failed";
    const std::size_t registers = countRegisters(stream);
    // The transparent entry and at most 254 colours: a "#256" would land on
    // register 255 in this decoder and repaint that colour.
    EXPECT_LE(registers, 255u);
    // The palette stops where more colours do not pay for their bytes, but
    // a photo of many hues still needs well over a hundred.
    EXPECT_GE(registers, 128u) << "too few colours for a photo";
    const double db = testing::psnrRgb(photo, back);
    EXPECT_GE(db, c.minPsnr) << "dither " << c.dither;
    // Dithering keeps the mean colour of each channel.
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(testing::channelMean(photo, ch), testing::channelMean(back, ch), 2.0)
          << "channel " << ch << " dither " << c.dither;
    }
    std::printf("dither %d: %.2f dB, %zu registers, %zu bytes\n", c.dither, db, registers,
                stream.size());
  }
}

}  // namespace
}  // namespace tovi

namespace tovi {
namespace {

// The largest error of an 8 x 8 block's mean, over blocks and channels:
// what the eye sees of a smooth area from a normal distance. Dithering
// noise averages out within a block; a contour band does not. The blocks
// along the top and left edges are left out: there the diffusion starts
// with no error carried in.
double worstBlockMeanError(const Image& a, const Image& b) {
  double worst = 0;
  for (int by = 8; by + 8 <= a.height(); by += 8)
    for (int bx = 8; bx + 8 <= a.width(); bx += 8)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x) sum += b.pixel(x, y)[c] - a.pixel(x, y)[c];
        worst = std::max(worst, std::abs(sum) / 64);
      }
  return worst;
}

TEST_F(SixelRoundTrip, DitheredSmoothGradientShowsNoContourBands) {
  // A sky-like gradient of three channels, thousands of colours: the
  // median cut leaves steps of a few levels between registers.
  const int w = 480, h = 240;
  const Image sky = testing::makePicture(w, h, [&](int x, int y) {
    const auto level = [](double v) { return static_cast<std::uint8_t>(std::lround(v)); };
    return testing::Rgba{level(60 + 90.0 * x / w), level(80 + 70.0 * y / h),
                         level(150 + 60.0 * (x + y) / (w + h)), 255};
  });
  const Image nearest = roundTrip(sky, false);
  const Image dithered = roundTrip(sky, true);
  ASSERT_FALSE(nearest.empty());
  ASSERT_FALSE(dithered.empty());
  const double bands = worstBlockMeanError(sky, nearest);
  const double smooth = worstBlockMeanError(sky, dithered);
  std::printf("worst 8x8 block mean error: nearest %.2f, dithered %.2f levels\n", bands, smooth);
  // Nearest colours leave steps of 4-5 levels (the fixture must show
  // them); diffusion keeps every block's mean within 2.5 levels (1.75,
  // much of it the decoder's rounding of percents). Diffusion that drops
  // part of its error, or moves pixels without passing theirs on, made
  // steps as large as the nearest colours' (4.75).
  EXPECT_GE(bands, 3.0);
  EXPECT_LE(smooth, 2.5);
}

}  // namespace
}  // namespace tovi
