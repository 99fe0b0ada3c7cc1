// Each decoder on real files: lossless fixtures against the formulas they
// were made from, lossy ones against an independent decoder's output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "support/decode_fixtures.h"
#include "support/pictures.h"

namespace tovi::testing {
namespace {

// One row of the table below: the picture a file must decode to, given as a function of the
// pixel's position, and how far each channel may be off.
struct Lossless {
  const char* file;
  int width;
  int height;
  Formula expected;
  int tolerance;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a failing
// parameter instead of the struct's raw bytes.
void PrintTo(const Lossless& c, std::ostream* os) { *os << c.file; }

// 5- and 6-bit channels stretched back to 0..255 with rounding.
Rgba quantised(int x, int y, int rBits, int gBits, int bBits) {
  const Rgba p = formulaRgb(x, y);
  // The low bits are dropped, not rounded, before the stretch: 17 in 5 bits is 17 >> 3 = 2, and 2
  // * 255 / 31 = 16.45 gives 16. The largest value, 31, comes back as 255.
  auto q = [](int v, int bits) {
    const int max = (1 << bits) - 1;
    return static_cast<int>(std::lround((v >> (8 - bits)) * 255.0 / max));
  };
  return rgb(q(p.r, rBits), q(p.g, gBits), q(p.b, bBits));
}

Rgba palette(int x, int y, int n) { return paletteColour(paletteIndex(x, y, n)); }

// The first frame of gif_anim.gif: 10 x 8 at (3, 2), index 5 transparent,
// on a transparent 16 x 12 screen.
Rgba gifFirstFrame(int x, int y) {
  // Screen position to frame position; left of or above the frame it goes negative, which the next
  // test catches along with the far sides.
  const int fx = x - 3, fy = y - 2;
  if (fx < 0 || fy < 0 || fx >= 10 || fy >= 8) return Rgba{0, 0, 0, 0};
  // The index counts from the frame's corner, not the screen's: (3,2) has index 0, and (8,2) has
  // index 5 and so is a hole in the frame.
  const int i = paletteIndex(fx, fy, 16);
  return i == 5 ? Rgba{0, 0, 0, 0} : paletteColour(i);
}

class LosslessDecode : public ::testing::TestWithParam<Lossless> {};

// Runs once per row of losslessCases. A tolerance of 0 demands equality; the rows with 1 leave
// room for rounding in the conversion to 8 bits or in undoing premultiplied alpha.
TEST_P(LosslessDecode, GivesTheExactPixels) {
  const Lossless& c = GetParam();
  EXPECT_TRUE(samePixels(decodeFixture(c.file), c.width, c.height, c.expected, c.tolerance));
}

// Files that differ only in how they store the picture share a formula: a top-down BMP must come
// out the same way up as its bottom-up twin, and both TIFF byte orders alike. The two animations
// are expected to give their first frame.
const Lossless losslessCases[] = {
    {"png_rgba8.png", fixtureWidth, fixtureHeight, formulaRgba, 0},
    {"png_rgb16.png", fixtureWidth, fixtureHeight, formulaRgb, 0},
    {"png_grey8.png", fixtureWidth, fixtureHeight, formulaGrey, 0},
    {"png_interlaced.png", fixtureWidth, fixtureHeight, formulaRgba, 0},
    {"png_palette_trns.png", fixtureWidth, fixtureHeight,
     [](int x, int y) {
       // Index 5 is expected as fully transparent, the other fifteen as opaque.
       const int i = paletteIndex(x, y, 16);
       return i == 5 ? Rgba{0, 0, 0, 0} : paletteColour(i);
     },
     0},
    {"bmp_1bit.bmp", fixtureWidth, fixtureHeight, [](int x, int y) { return palette(x, y, 2); }, 0},
    {"bmp_4bit.bmp", fixtureWidth, fixtureHeight, [](int x, int y) { return palette(x, y, 16); }, 0},
    {"bmp_8bit.bmp", fixtureWidth, fixtureHeight, [](int x, int y) { return palette(x, y, 256); }, 0},
    {"bmp_8bit_topdown.bmp", fixtureWidth, fixtureHeight, [](int x, int y) { return palette(x, y, 256); }, 0},
    {"bmp_core_8bit.bmp", fixtureWidth, fixtureHeight, [](int x, int y) { return palette(x, y, 256); }, 0},
    {"bmp_24bit.bmp", fixtureWidth, fixtureHeight, formulaRgb, 0},
    {"bmp_24bit_topdown.bmp", fixtureWidth, fixtureHeight, formulaRgb, 0},
    {"bmp_core_24bit.bmp", fixtureWidth, fixtureHeight, formulaRgb, 0},
    // The reserved fourth byte holds junk and must not become alpha.
    {"bmp_32bit_rgb.bmp", fixtureWidth, fixtureHeight, formulaRgb, 0},
    {"bmp_16bit_555.bmp", fixtureWidth, fixtureHeight, [](int x, int y) { return quantised(x, y, 5, 5, 5); },
     1},
    {"bmp_16bit_565.bmp", fixtureWidth, fixtureHeight, [](int x, int y) { return quantised(x, y, 5, 6, 5); },
     1},
    {"bmp_32bit_v5_alpha.bmp", fixtureWidth, fixtureHeight, formulaRgba, 0},
    {"bmp_32bit_1010102.bmp", fixtureWidth, fixtureHeight, formulaRgb, 1},
    {"bmp_rle8.bmp", fixtureWidth, fixtureHeight,
     [](int x, int y) { return paletteColour(runIndex(x, y, 256)); }, 0},
    {"bmp_rle4.bmp", fixtureWidth, fixtureHeight,
     [](int x, int y) { return paletteColour(runIndex(x, y, 16)); }, 0},
    {"gif_plain.gif", fixtureWidth, fixtureHeight, [](int x, int y) { return palette(x, y, 16); }, 0},
    {"gif_anim.gif", fixtureWidth, fixtureHeight, gifFirstFrame, 0},
    // libtiff hands out premultiplied colour; dividing it back out can be
    // one off for the partly transparent pixels.
    {"tiff_le.tif", fixtureWidth, fixtureHeight, formulaRgba, 1},
    {"tiff_be.tif", fixtureWidth, fixtureHeight, formulaRgba, 1},
    {"webp_lossless.webp", fixtureWidth, fixtureHeight, formulaRgba, 0},
    {"webp_anim.webp", fixtureWidth, fixtureHeight, gifFirstFrame, 0},
    {"qoi_rgba8.qoi", fixtureWidth, fixtureHeight, formulaRgba, 0},
    {"qoi_rgb8.qoi", fixtureWidth, fixtureHeight, formulaRgb, 0},
};

// GoogleTest takes only letters, digits and underscores in these names, so png_rgba8.png becomes
// png_rgba8_png. The results must also be unique: two files that differ only in punctuation would
// clash.
std::string caseName(const ::testing::TestParamInfo<Lossless>& info) {
  std::string name = info.param.file;
  // The cast matters because std::isalnum is undefined for a negative char.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LosslessDecode, ::testing::ValuesIn(losslessCases), caseName);

// The marker is a string_view because it may hold zero bytes, where a C string would end early.
struct Lossy {
  const char* file;
  const char* reference;    // decoded by djpeg, dwebp or ImageMagick
  std::string_view marker;  // bytes that show the file is the variant named
  int tolerance;
};

TEST(LossyDecode, MatchesAnIndependentDecoder) {
  using namespace std::string_view_literals;
  // In a JPEG, ff c0 opens a baseline frame and ff c2 a progressive one. The grey marker goes on
  // to the frame's length, 11 = 8 + 3 for a single component, and its 8-bit depth. The space in
  // "VP8 " sets lossy WebP data apart from the lossless "VP8L" chunk.
  const Lossy cases[] = {
      {"jpeg_baseline.jpg", "jpeg_baseline.ref.png", "\xff\xc0"sv, 0},
      {"jpeg_progressive.jpg", "jpeg_progressive.ref.png", "\xff\xc2"sv, 0},
      {"jpeg_grey.jpg", "jpeg_grey.ref.png", "\xff\xc0\x00\x0b\x08"sv, 0},
      // Adobe CMYK stores inverted inks; ImageMagick's own conversion to sRGB
      // rounds differently from ours.
      {"jpeg_cmyk.jpg", "jpeg_cmyk.ref.png", "Adobe"sv, 2},
      {"webp_lossy.webp", "webp_lossy.ref.png", "VP8 "sv, 0},
  };
  for (const Lossy& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = readFixture(c.file);
    // A view over the same bytes, not a copy, so bytes must outlive it.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The marker may sit anywhere in the file. A miss is reported, yet the pixels are still
    // compared.
    EXPECT_NE(text.find(c.marker), std::string_view::npos) << "fixture is not the variant named";
    // The reference PNG goes through this project's own decoding too, so a fault there would show
    // up here as well; the lossless cases test PNG by itself.
    EXPECT_TRUE(samePixels(decodeBytes(bytes), decodeFixture(c.reference), c.tolerance));
  }
}

// TIFF data opens with "II" for little-endian and "MM" for big-endian. Two files in the same order
// would still pass the pixel test, leaving the other order untried.
TEST(TiffDecode, FixturesCoverBothByteOrders) {
  EXPECT_EQ(readFixture("tiff_le.tif")[0], 'I');
  EXPECT_EQ(readFixture("tiff_be.tif")[0], 'M');
}

}  // namespace
}  // namespace tovi::testing
