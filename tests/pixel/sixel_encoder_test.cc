// Byte-exact Sixel streams for small pictures: header, registers, bands,
// colour selection and run-length coding.
#include "pixel/sixel_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/pictures.h"
#include "support/scoped_cores.h"

namespace tovi {
namespace {

using testing::pictureOf;
using testing::Rgba;

constexpr Rgba clear{9, 9, 9, 0};  // fully transparent, colour bytes not zero
constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};
constexpr Rgba green{0, 255, 0, 255};

// One row made of runs of equal pixels.
Image rowOf(const std::vector<std::pair<Rgba, int>>& runs) {
  std::vector<Rgba> px;
  for (const auto& [c, n] : runs) px.insert(px.end(), n, c);
  return pictureOf(static_cast<int>(px.size()), 1, px);
}

std::string encode(const Image& img, int w = 0, int h = 0, bool dither = false) {
  std::string out;
  encodeSixel(out, img, w, h, dither);
  return out;
}

std::string header(int w, int h) {
  return "\x1bP0;0;8q\"1;1;" + std::to_string(w) + ";" + std::to_string(h);
}

const std::string streamEnd = "\x1b\\";
const std::string redBlueRegisters = "#1;2;0;0;0#2;2;100;0;0#3;2;0;0;100";

TEST(SixelEncoder, TwoByTwoRegistersInFirstSeenOrderPercentTruncated) {
  // 128 -> 32896/65535 = 50.2 %, 64 -> 25.1 %, 1 -> 0.4 %: all truncated.
  const Image img = pictureOf(2, 2, {{128, 64, 1, 255}, green, blue, clear});
  EXPECT_EQ(encode(img), header(2, 2) +
                             "#1;2;0;0;0#2;2;50;25;0#3;2;0;100;0#4;2;0;0;100"
                             "#2@$#3?@$#4A" +
                             streamEnd);
}

TEST(SixelEncoder, SevenRowsCrossABandAndAlphaIsPremultiplied) {
  const Rgba halfBlue{0, 0, 255, 128};  // 65535 * 32896 / 65535 -> 50 %
  const Image img = pictureOf(1, 7, {red, halfBlue, red, halfBlue, red, halfBlue, red});
  // Rows 0, 2, 4 are bits 1 + 4 + 16 = 21 ('T'); rows 1, 3, 5 are 42 ('i').
  EXPECT_EQ(encode(img),
            header(1, 7) + "#1;2;0;0;0#2;2;100;0;0#3;2;0;0;50" + "#2T$#3i-$#2@" + streamEnd);
}

TEST(SixelEncoder, RunLengthCoding) {
  struct Case {
    std::vector<std::pair<Rgba, int>> runs;
    const char* body;
  } cases[] = {
      {{{red, 3}}, "#2@@@"},
      {{{red, 4}}, "#2!4@"},
      {{{red, 255}}, "#2!255@"},
      {{{red, 256}}, "#2!255@@"},
      {{{red, 258}}, "#2!255@@@@"},
      {{{red, 259}}, "#2!255@!4@"},
      {{{red, 600}}, "#2!255@!255@!90@"},
      {{{red, 510}}, "#2!255@!255@"},
      // Leading empty columns are coded like any run, trailing ones dropped.
      {{{clear, 4}, {red, 2}, {clear, 5}}, "#2!4?@@"},
      {{{clear, 258}, {red, 1}}, "#2!255????@"},
      {{{red, 1}, {blue, 3}, {red, 1}, {clear, 300}}, "#2@???@$#3?@@@"},
  };
  for (const Case& c : cases) {
    const Image img = rowOf(c.runs);
    const bool hasBlue = std::string(c.body).find("#3") != std::string::npos;
    const std::string registers = hasBlue ? redBlueRegisters : "#1;2;0;0;0#2;2;100;0;0";
    EXPECT_EQ(encode(img), header(img.width(), 1) + registers + c.body + streamEnd) << c.body;
  }
}

TEST(SixelEncoder, AllTransparentPictureSendsOnlyTheTransparentRegister) {
  const Image img = pictureOf(3, 8, std::vector<Rgba>(24, clear));
  const std::string want = header(3, 8) + "#1;2;0;0;0-" + streamEnd;
  EXPECT_EQ(encode(img), want);
  EXPECT_EQ(encode(img, 0, 0, true), want);
  // Thirteen rows: three bands, two separators.
  EXPECT_EQ(encode(pictureOf(1, 13, std::vector<Rgba>(13, clear))),
            header(1, 13) + "#1;2;0;0;0--" + streamEnd);
}

TEST(SixelEncoder, ZeroSizePictureWritesNothing) {
  std::string out = "kept";
  encodeSixel(out, Image(), 10, 10, false);
  encodeSixel(out, Image::zeroed(0, 5), 0, 0, true);
  EXPECT_EQ(out, "kept");
}

TEST(SixelEncoder, AppendsToWhatIsThere) {
  std::string out = "x";
  encodeSixel(out, pictureOf(1, 1, {red}), 0, 0, false);
  EXPECT_EQ(out,
            std::string("x").append(header(1, 1)).append("#1;2;0;0;0#2;2;100;0;0#2@").append(streamEnd));
}

TEST(SixelEncoder, ConfiguredSizeBoundsWhatIsRead) {
  // Only the first two columns are read: green never gets a register. The
  // stream still announces 2 x 7 and has two bands.
  const Image img = pictureOf(3, 1, {red, blue, green});
  EXPECT_EQ(encode(img, 2, 7), header(2, 7) + redBlueRegisters + "#2@$#3?@-" + streamEnd);
  // A larger configured size leaves the rest unpainted.
  EXPECT_EQ(encode(img, 5, 1), header(5, 1) + redBlueRegisters + "#4;2;0;100;0#2@$#3?@$#4??@" + streamEnd);
}

TEST(SixelEncoder, LongSingleRowAndColumn) {
  std::string wide = "#2";
  for (int i = 0; i < 39; ++i) wide += "!255@";  // 39 * 255 = 9945
  wide += "!55@";
  EXPECT_EQ(encode(pictureOf(10000, 1, std::vector<Rgba>(10000, red))),
            header(10000, 1) + "#1;2;0;0;0#2;2;100;0;0" + wide + streamEnd);

  // 10000 rows: 1666 full bands, then one of four rows (mask 15, 'N').
  std::string tall = "#2~";
  for (int i = 1; i < 1666; ++i) tall += "-$#2~";
  tall += "-$#2N";
  EXPECT_EQ(encode(pictureOf(1, 10000, std::vector<Rgba>(10000, red))),
            header(1, 10000) + "#1;2;0;0;0#2;2;100;0;0" + tall + streamEnd);
}

// The registers of a stream, in order, as "R;G;B" text; checks that they
// are numbered 1, 2, 3, ...
std::vector<std::string> registersOf(const std::string& s) {
  std::vector<std::string> regs;
  for (std::size_t at = s.find('#'); at != std::string::npos; at = s.find('#', at + 1)) {
    const std::size_t digits = s.find_first_not_of("0123456789", at + 1);
    if (s.compare(digits, 3, ";2;") != 0) continue;  // a colour selection
    EXPECT_EQ(s.substr(at + 1, digits - at - 1), std::to_string(regs.size() + 1));
    regs.push_back(s.substr(digits + 3, s.find('#', digits) - digits - 3));
  }
  return regs;
}

// Pictures large enough to be mapped and encoded in two halves, on two
// threads where there are two cores: the bytes are those of one pass, the
// "$" before every colour row but the first included, also when the top
// half paints nothing.
TEST(SixelEncoder, LargePictureInTwoHalvesKeepsOneStream) {
  struct Case {
    const char* name;
    Rgba top, bottom;  // 120 rows each, 300 pixels wide
    int height;        // configured height: below the picture only band separators
    std::string registers;
    std::vector<std::string> topBand, bottomBand;  // a band's rows, without "$"
  } cases[] = {
      {"red over blue", red, blue, 240, redBlueRegisters, {"#2!255~!45~"}, {"#3!255~!45~"}},
      {"clear over red", clear, red, 240, "#1;2;0;0;0#2;2;100;0;0", {}, {"#2!255~!45~"}},
      {"red over clear, taller", red, clear, 264, "#1;2;0;0;0#2;2;100;0;0", {"#2!255~!45~"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Rgba> px(300 * 240, c.top);
    std::fill(px.begin() + 300 * 120, px.end(), c.bottom);
    std::string want = header(300, c.height) + c.registers;
    bool selected = false;
    for (int band = 0; band < (c.height + 5) / 6; ++band) {
      if (band > 0) want += "-";
      if (band >= 40) continue;
      for (const std::string& row : band < 20 ? c.topBand : c.bottomBand) {
        want += (selected ? "$" : "") + row;
        selected = true;
      }
    }
    want += streamEnd;
    EXPECT_EQ(encode(pictureOf(300, 240, px), 300, c.height), want) << c.name;
  }
}

TEST(SixelEncoder, ExactPaletteUpTo255ColoursCountingAlpha) {
  // 255 colours, 55 of which differ from another only in alpha: exact.
  std::vector<Rgba> px;
  for (int i = 0; i < 200; ++i) px.push_back({static_cast<std::uint8_t>(i), 0, 255, 255});
  for (int i = 0; i < 55; ++i) px.push_back({static_cast<std::uint8_t>(i), 0, 255, 254});
  std::vector<std::string> regs = registersOf(encode(pictureOf(255, 1, px)));
  ASSERT_EQ(regs.size(), 256u);
  EXPECT_EQ(regs[0], "0;0;0");
  EXPECT_EQ(regs[2], "0;0;100");
  EXPECT_EQ(regs[201], "0;0;99");  // premultiplied by 254/255

  // More colours: median cut. An 8 x 8 x 8 grid of colours far apart on
  // every channel, which no smaller palette represents well, fills the 254
  // colours of a computed palette (registers 2 to 255, so a decoder with
  // registers 0 to 255 holds them all); register 1 stays the transparent
  // entry.
  px.clear();
  for (int i = 0; i < 512; ++i) {
    px.push_back({static_cast<std::uint8_t>(i % 8 * 36), static_cast<std::uint8_t>(i / 8 % 8 * 36),
                  static_cast<std::uint8_t>(i / 64 * 36), 255});
  }
  for (bool dither : {false, true}) {
    regs = registersOf(encode(pictureOf(32, 16, px), 0, 0, dither));
    EXPECT_EQ(regs.size(), 255u);
    EXPECT_EQ(regs[0], "0;0;0");
    EXPECT_EQ(std::set<std::string>(regs.begin(), regs.end()).size(), 255u);
  }
}

TEST(SixelEncoder, MedianCutKeepsTransparentPixelsUnpainted) {
  // 400 colours force median cut; the transparent left half must not be
  // painted by any register, dithered or not.
  std::vector<Rgba> px;
  for (int i = 0; i < 400; ++i) {
    px.push_back(clear);
    px.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2), 7, 255});
  }
  for (bool dither : {false, true}) {
    const std::string s = encode(pictureOf(2, 400, px), 0, 0, dither);
    EXPECT_EQ(s.find("#1?"), std::string::npos);
    // Every colour row starts with the empty left column and paints the right.
    std::size_t rows = 0;
    for (std::size_t at = s.find('#', s.find("#1;2;") + 1); at != std::string::npos;
         at = s.find('#', at + 1)) {
      const std::size_t digits = s.find_first_not_of("0123456789", at + 1);
      if (s[digits] == ';') continue;  // a register definition
      ++rows;
      EXPECT_EQ(s[digits], '?') << s.substr(at, 10);
    }
    EXPECT_GE(rows, 67u);  // at least one colour in each band
  }
}

// A large, mostly transparent picture whose 300 colours all lie off the
// diagonals the palette samples (1024 x 256 samples every second pixel):
// the palette reads every pixel instead of being cut from no colour at all
// (it crashed), and every colour is painted.
TEST(SixelEncoder, ColoursMissedBySamplingStillGetAPalette) {
  const Image picture = testing::makePicture(1024, 256, [](int x, int y) {
    // Colour k at column 2k + 1 and row 2 (k % 128): odd columns of even
    // rows, two or more colours in every band.
    const int k = (x - 1) / 2;
    if (x % 2 == 0 || k >= 300 || y != 2 * (k % 128)) return Rgba{0, 0, 0, 0};
    return Rgba{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k / 2), 40, 255};
  });
  for (bool dither : {false, true}) {
    const std::string s = encode(picture, 0, 0, dither);
    EXPECT_NE(s.find("#3;2;"), std::string::npos) << "registers beyond the transparent one";
    std::size_t rows = 0;  // colour rows, not register definitions
    for (std::size_t at = s.find('#'); at != std::string::npos; at = s.find('#', at + 1)) {
      const std::size_t digits = s.find_first_not_of("0123456789", at + 1);
      rows += s[digits] != ';';
    }
    EXPECT_GE(rows, 43u);  // at least one painted pixel in each band
  }
}

}  // namespace
}  // namespace tovi

namespace tovi {
namespace {

// A photo's worth of work: smooth gradients under a little noise (tens of
// thousands of distinct colours, so the median cut, the mapping and the
// bands all run in pieces), a transparent corner and a half-transparent
// strip.
Image photoLike(int w, int h) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-6, 6);
  return testing::makePicture(w, h, [&](int x, int y) {
    const auto level = [&](double v) {
      return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + noise(rng), 0, 255));
    };
    Rgba p{level(255.0 * x / w), level(255.0 * y / h), level(128 + 90 * std::sin(x * 0.02 + y * 0.03)), 255};
    if (x < 40 && y < 30) p.a = 0;
    if (y >= 200 && y < 209) p.a = 128;
    return p;
  });
}

TEST(SixelEncoder, PiecesOnManyCoresGiveTheBytesOfOne) {
  const Image picture = photoLike(640, 371);
  for (const bool dither : {false, true}) {
    SCOPED_TRACE(dither ? "dithered" : "nearest");
    std::string one;
    {
      const testing::ScopedCores cores(1);
      one = encode(picture, 640, 371, dither);
    }
    ASSERT_GT(one.size(), 10000u);
    for (const int n : {2, 7, 16}) {
      const testing::ScopedCores cores(n);
      EXPECT_EQ(encode(picture, 640, 371, dither), one) << n << " cores";
    }
  }
}

}  // namespace
}  // namespace tovi
