// The strips a Sixel picture is cut into for tmux, made from the encoder's
// own stream and decoded by an independent decoder (sixel2png, libsixel):
// stacked at the cell rows they start on, they are the whole picture, pixel
// for pixel. If the encoder's stream changes shape, the cut must still be
// found, or large pictures vanish inside tmux again.
#include "terminal/sixel_strips.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pixel/sixel_encoder.h"
#include "support/pictures.h"
#include "support/shell.h"

namespace tovi {
namespace {

using tovi::testing::captureCommand;
using tovi::testing::haveProgram;

struct Decoded {
  int width = 0, height = 0;
  std::string rgba;
};

// The stream as sixel2png decodes it, read back by ImageMagick.
Decoded decode(const std::string& stream, const std::string& name) {
  const std::string base = ::testing::TempDir() + "sixel_strips_" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(base + ".six", std::ios::binary) << stream;
  Decoded d;
  if (std::system(("sixel2png -i '" + base + ".six' -o '" + base + ".png'").c_str()) != 0) return d;
  std::istringstream(captureCommand("identify -format '%w %h' '" + base + ".png'")) >> d.width >> d.height;
  d.rgba = captureCommand("convert '" + base + ".png' -depth 8 rgba:-");
  std::remove((base + ".six").c_str());
  std::remove((base + ".png").c_str());
  return d;
}

TEST(SixelStrips, StackedAtTheirRowsTheyAreTheWholePicture) {
  if (!haveProgram("sixel2png") || !haveProgram("convert")) {
    GTEST_SKIP() << "sixel2png (libsixel-bin) or ImageMagick is not installed";
  }
  // Opaque noise: many colours in every band, so strips are long.
  const Image picture = tovi::testing::noisePicture(301, 250, 11, 7);
  std::string stream;
  encodeSixel(stream, picture, picture.width(), picture.height(), false);
  const Decoded whole = decode(stream, "whole");
  ASSERT_EQ(whole.width, 301);
  ASSERT_GE(whole.height, 250);
  const std::size_t rowBytes = 301 * 4;

  const struct {
    int cellHeight;
    std::size_t longest;
    std::size_t strips;
  } cases[] = {
      // The least strip: six rows of 17 (17 bands), one row of 18 (3
      // bands), three rows of 20 (10 bands); the last strip what is left.
      {17, 1, 3},
      {18, 1, 14},
      {20, 1, 5},
      // As many least strips as fit in the bytes.
      {18, stream.size() / 3, 4},
      // All of it: the stream as it was.
      {17, stream.size() + 16, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, int>> strips;
    ASSERT_TRUE(forEachSixelStrip(stream, c.cellHeight, c.longest, [&](std::string_view strip, int row) {
      strips.emplace_back(strip, row);
    })) << c.cellHeight;
    ASSERT_EQ(strips.size(), c.strips) << c.cellHeight << " " << c.longest;
    if (c.strips == 1) {
      EXPECT_EQ(strips[0].first, stream);
    }
    int y = 0;
    for (const auto& [strip, row] : strips) {
      EXPECT_EQ(row * c.cellHeight, y) << "a strip not where the one above it ends";
      if (c.longest > 1 && strips.size() > 1) {
        EXPECT_LE(strip.size(), c.longest);
      }
      const Decoded part = decode(strip, std::to_string(c.cellHeight) + "_" + std::to_string(row));
      ASSERT_EQ(part.width, 301);
      const int rows = std::min(part.height, 250 - y);
      ASSERT_GT(rows, 0);
      EXPECT_EQ(part.rgba.compare(0, rows * rowBytes, whole.rgba, y * rowBytes, rows * rowBytes), 0)
          << "strip at row " << row << " of cells " << c.cellHeight << " differs";
      y += rows;
    }
    EXPECT_EQ(y, 250) << c.cellHeight;
  }
}

// Not a Sixel picture as the encoder writes it: nothing is cut.
TEST(SixelStrips, OnlyTheEncodersPicturesAreCut) {
  const std::string tail = "#1;2;100;0;0#1!10~-#1!10~\x1b\\";
  for (const std::string& stream :
       {std::string("\x1b_Gm=0;AAAA\x1b\\"), "\x1bP0;0;8q\"1;1;10;12" + tail.substr(0, tail.size() - 2),
        "\x1bP0;0;8q\"1;1;10;x" + tail, "\x1bP0;0;8q\"1;1;10;18" + tail, std::string("\x1bP0;0;8q\"1;1;10;12#1!4~\x1b[m\x1b\\")}) {
    bool called = false;
    EXPECT_FALSE(forEachSixelStrip(stream, 17, 1, [&](std::string_view, int) { called = true; }));
    EXPECT_FALSE(called);
  }
  EXPECT_FALSE(forEachSixelStrip("\x1bP0;0;8q\"1;1;10;12" + tail, 0, 1, [](std::string_view, int) {}));
  EXPECT_TRUE(forEachSixelStrip("\x1bP0;0;8q\"1;1;10;12" + tail, 17, 1, [](std::string_view, int) {}));
}

}  // namespace
}  // namespace tovi
