#include "render/render_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/calculate_size.h"
#include "render/reference_oracle.h"
#include "support/pictures.h"

namespace tovi {
namespace {

using testing::pictureOf;
using testing::rgb;
using testing::solidPicture;

const std::string block = "\xE2\x96\x80";  // U+2580
const std::string reset = "\x1b[0m";

// The cases name modes as the command line does.
ImageRenderer grid(int w, int h, const std::string& mode) {
  ImageRenderer r;
  r.width = w;
  r.height = h;
  r.mode = mode == "256"         ? TextMode::palette256
           : mode == "grayscale" ? TextMode::grayscale
           : mode == "ascii"     ? TextMode::ascii
                                 : TextMode::rgb;
  return r;
}

std::string trueCell(int r, int g, int b, int r2, int g2, int b2, const std::string& text = block) {
  return "\x1b[38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) +
         ";48;2;" + std::to_string(r2) + ";" + std::to_string(g2) + ";" + std::to_string(b2) +
         "m" + text;
}

std::string greyCell(int top, int bottom) { return trueCell(top, top, top, bottom, bottom, bottom); }

// Red and blue above green and white: already 2 x 2 pixels, so the resize
// leaves it alone and every byte of the output is known.
Image fourColours() {
  return pictureOf(2, 2, {rgb(255, 0, 0), rgb(0, 0, 255), rgb(0, 255, 0), rgb(255, 255, 255)});
}

struct ModeCase {
  std::string mode;
  bool invert;
  std::string row;
};

TEST(RenderTerminal, WritesOneSgrSequencePerCellInEveryMode) {
  const ModeCase cases[] = {
      {"rgb", false, trueCell(255, 0, 0, 0, 255, 0) + trueCell(0, 0, 255, 255, 255, 255) + reset},
      {"256", false, "\x1b[38;5;196;48;5;46m" + block + "\x1b[38;5;21;48;5;255m" + block + reset},
      // Greys are truncated: red 76.245, green 149.685, blue 29.07.
      {"grayscale", false, greyCell(76, 149) + greyCell(29, 255) + reset},
      // Average grey 112.965 -> step 4 "+", 142.035 -> step 5 "="; no escapes.
      {"ascii", false, "+="},
      {"rgb", true, trueCell(0, 255, 255, 255, 0, 255) + trueCell(255, 255, 0, 0, 0, 0) + reset},
      {"256", true, "\x1b[38;5;51;48;5;201m" + block + "\x1b[38;5;226;48;5;232m" + block + reset},
      {"grayscale", true, greyCell(178, 105) + greyCell(225, 0) + reset},
      {"ascii", true, "=+"},
      // Anything that is not one of the three names renders as rgb.
      {"RGB", false, trueCell(255, 0, 0, 0, 255, 0) + trueCell(0, 0, 255, 255, 255, 255) + reset},
      {"tgp", false, trueCell(255, 0, 0, 0, 255, 0) + trueCell(0, 0, 255, 255, 255, 255) + reset},
      {"", false, trueCell(255, 0, 0, 0, 255, 0) + trueCell(0, 0, 255, 255, 255, 255) + reset},
  };
  for (const ModeCase& c : cases) {
    ImageRenderer r = grid(2, 1, c.mode);
    r.invert = c.invert;
    EXPECT_EQ(renderTerminal(r, fourColours()), std::vector<std::string>{c.row})
        << "mode '" << c.mode << "' invert " << c.invert;
  }
}

TEST(RenderTerminal, TruncatesGreyLevels) {
  struct GreyCase {
    testing::Rgba px;
    int grey;
  };
  const GreyCase cases[] = {
      {rgb(128, 128, 128), 127},  // 127.99999999999999
      {rgb(1, 1, 1), 0},
      {rgb(255, 255, 255), 255},
      {rgb(255, 0, 0), 76},
  };
  for (const GreyCase& c : cases) {
    EXPECT_EQ(renderTerminal(grid(1, 1, "grayscale"), solidPicture(1, 2, c.px)),
              std::vector<std::string>{greyCell(c.grey, c.grey) + reset})
        << int(c.px.r) << "," << int(c.px.g) << "," << int(c.px.b);
  }
}

TEST(RenderTerminal, PicksAsciiRampSteps) {
  const testing::Rgba black = rgb(0, 0, 0);
  const testing::Rgba white = rgb(255, 255, 255);
  const testing::Rgba grey = rgb(128, 128, 128);
  struct AsciiCase {
    const char* what;
    testing::Rgba top, bottom;
    bool invert;
    std::string character, asciiChars;
    std::string cell;
  };
  const AsciiCase cases[] = {
      {"grey 127.5 is step 5", black, white, false, block, "@#%*+=-:. ", "="},
      {"black is the first step", black, black, false, block, "@#%*+=-:. ", "@"},
      {"white is clamped to the last step", white, white, false, block, "@#%*+=-:. ", " "},
      {"inverted black", black, black, true, block, "@#%*+=-:. ", " "},
      {"inverted white", white, white, true, block, "@#%*+=-:. ", "@"},
      {"char is the ramp, darkest first", black, black, false, "xyz", "@#%*+=-:. ", "x"},
      {"char is the ramp, brightest last", white, white, false, "xyz", "@#%*+=-:. ", "z"},
      {"char ramp, middle", grey, grey, false, "xyz", "@#%*+=-:. ", "y"},
      {"empty char keeps asciiChars", black, black, false, "", "ab", "a"},
      {"empty ramp becomes @", white, white, false, "", "", "@"},
      {"multi-byte ramp steps", white, white, false, block, "\xC3\xA9\xE2\x96\x88", "\xE2\x96\x88"},
      {"invalid byte is U+FFFD", grey, grey, false, "a\xFF" "b", "", "\xEF\xBF\xBD"},
  };
  for (const AsciiCase& c : cases) {
    ImageRenderer r = grid(1, 1, "ascii");
    r.invert = c.invert;
    r.character = c.character;
    r.asciiChars = c.asciiChars;
    EXPECT_EQ(renderTerminal(r, pictureOf(1, 2, {c.top, c.bottom})),
              std::vector<std::string>{c.cell})
        << c.what;
  }
}

TEST(RenderTerminal, WritesTheCellTextWholeInEveryCell) {
  // Two characters, a text longer than eight bytes, one ASCII character.
  const std::string texts[] = {"ab", "\xE2\x96\x80\xE2\x96\x84\xE2\x96\x88", "#"};
  for (const std::string& text : texts) {
    for (const std::string mode : {"rgb", "256", "grayscale"}) {
      ImageRenderer r = grid(2, 1, mode);
      r.character = text;
      // The same row as with the half block, the block swapped for the text.
      std::string expected = renderTerminal(grid(2, 1, mode), fourColours()).at(0);
      for (std::size_t at = 0; (at = expected.find(block, at)) != std::string::npos;
           at += text.size()) {
        expected.replace(at, block.size(), text);
      }
      EXPECT_EQ(renderTerminal(r, fourColours()), std::vector<std::string>{expected})
          << mode << " '" << text << "'";
    }
  }
  ImageRenderer r = grid(2, 1, "rgb");
  r.character = "";  // means the half block
  EXPECT_EQ(renderTerminal(r, fourColours()), renderTerminal(grid(2, 1, "rgb"), fourColours()));
}

TEST(RenderTerminal, IgnoresAlpha) {
  const Image img = pictureOf(1, 2, {{10, 20, 30, 0}, {40, 50, 60, 128}});
  EXPECT_EQ(renderTerminal(grid(1, 1, "rgb"), img),
            std::vector<std::string>{trueCell(10, 20, 30, 40, 50, 60) + reset});
}

TEST(RenderTerminal, GivesTheLastRowOfAnOddHeightOneColour) {
  // With no rows requested the resampler derives the pixel height, here the
  // picture's own 3, so the last text row has no pixel row below it.
  const Image img = pictureOf(2, 3, {rgb(1, 2, 3), rgb(4, 5, 6), rgb(7, 8, 9), rgb(10, 11, 12),
                                     rgb(13, 14, 15), rgb(16, 17, 18)});
  EXPECT_EQ(renderTerminal(grid(2, 0, "rgb"), img),
            (std::vector<std::string>{
                trueCell(1, 2, 3, 7, 8, 9) + trueCell(4, 5, 6, 10, 11, 12) + reset,
                trueCell(13, 14, 15, 13, 14, 15) + trueCell(16, 17, 18, 16, 17, 18) + reset}));
}

TEST(RenderTerminal, RotatesByQuarterTurnsIntoTheGivenGrid) {
  // Red left of blue; one cell shows the turned picture's two pixels.
  const Image wide = pictureOf(2, 1, {rgb(255, 0, 0), rgb(0, 0, 255)});
  // Red above blue, for the half turn and the angles that do nothing.
  const Image tall = pictureOf(1, 2, {rgb(255, 0, 0), rgb(0, 0, 255)});
  const std::string redOverBlue = trueCell(255, 0, 0, 0, 0, 255) + reset;
  const std::string blueOverRed = trueCell(0, 0, 255, 255, 0, 0) + reset;
  struct TurnCase {
    const Image* picture;
    int degrees;
    std::string row;
  };
  const TurnCase cases[] = {
      {&wide, 90, blueOverRed},   // counter-clockwise: the right edge goes up
      {&wide, 450, blueOverRed},  // 450 is 90
      {&wide, 270, redOverBlue},  // clockwise: the left edge goes up
      {&tall, 180, blueOverRed},
      {&tall, 0, redOverBlue},
      {&tall, 360, redOverBlue},
      {&tall, -90, redOverBlue},  // -90 is not a turn that is made
  };
  for (const TurnCase& c : cases) {
    ImageRenderer r = grid(1, 1, "rgb");
    r.rotate = c.degrees;
    EXPECT_EQ(renderTerminal(r, *c.picture), std::vector<std::string>{c.row}) << c.degrees;
  }
}

TEST(RenderTerminal, DithersBeforeRendering) {
  ImageRenderer r = grid(1, 1, "rgb");
  r.dither = true;
  // (25, 26, 128) dithers to (0, 51, 153) and passes its error down.
  const Image img = pictureOf(1, 2, {rgb(25, 26, 128), rgb(25, 26, 128)});
  // The lower pixel owes 5/16 of (25, -25, -25) and becomes (51, 0, 102).
  EXPECT_EQ(renderTerminal(r, img),
            std::vector<std::string>{trueCell(0, 51, 153, 51, 0, 102) + reset});
}

TEST(RenderTerminal, ResizesToTheGrid) {
  // 1000 x 10 at 40 cells wide asks for 0 rows; the resampler then keeps the
  // aspect ratio with at least one pixel row, which makes one text row.
  const Image img = solidPicture(1000, 10, rgb(200, 10, 10));
  const auto [w, h] = calculateSize(img, 40, 0, 1);
  const auto rows = renderTerminal(grid(w, h, "256"), img);
  ASSERT_EQ(rows.size(), 1u);
  std::string cell = "\x1b[38;5;160;48;5;160m" + block;
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += cell;
  EXPECT_EQ(rows[0], expected + reset);

  EXPECT_EQ(renderTerminal(grid(7, 3, "rgb"), solidPicture(50, 50, rgb(1, 2, 3))).size(), 3u);
  EXPECT_TRUE(renderTerminal(grid(0, 0, "rgb"), img).empty());
  EXPECT_TRUE(renderTerminal(grid(4, 2, "rgb"), Image()).empty());
}

// Noise in every mode, checked against the Python model, covering what the
// small cases cannot: every byte value, every number length, both halves.
TEST(RenderTerminal, MatchesThePythonModelOnNoise) {
  testing::ReferenceOracle oracle;
  if (!oracle.available()) GTEST_SKIP() << "python3 not available";
  const std::string ramp = "@#%*+=-:. ";
  const std::vector<testing::CellJob> jobs = {
      {"rgb", false, block, ramp},
      {"rgb", true, "ab", ramp},
      {"256", false, block, ramp},
      {"256", true, "\xE2\x96\x80\xE2\x96\x84\xE2\x96\x88", ramp},
      {"grayscale", false, "", ramp},
      {"grayscale", true, block, ramp},
      {"ascii", false, block, ramp},
      {"ascii", true, block, "\xE2\x96\x88\xE2\x96\x93\xE2\x96\x92\xE2\x96\x91 "},
      {"ascii", false, "0123456789abcdefghijklmnopqrstuvwxyz", ""},
  };
  const Image even = testing::rawNoisePicture(37, 24, 7);
  const auto expected = oracle.cells(even, jobs);
  ASSERT_TRUE(expected.has_value()) << "reference.py failed";
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    ImageRenderer r = grid(even.width(), even.height() / 2, jobs[i].mode);
    r.invert = jobs[i].invert;
    r.character = jobs[i].character;
    r.asciiChars = jobs[i].asciiChars;
    EXPECT_EQ(renderTerminal(r, even), (*expected)[i])
        << jobs[i].mode << " invert " << jobs[i].invert;
  }

  // An odd pixel height (kept by the resampler when no rows are asked for).
  const Image odd = testing::rawNoisePicture(29, 23, 11);
  const auto oddExpected = oracle.cells(odd, {{"rgb", false, block, ramp}});
  ASSERT_TRUE(oddExpected.has_value()) << "reference.py failed";
  EXPECT_EQ(renderTerminal(grid(odd.width(), 0, "rgb"), odd), (*oddExpected)[0]);
}

}  // namespace
}  // namespace tovi
