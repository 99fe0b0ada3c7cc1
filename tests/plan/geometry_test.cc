/*
 * Pins down the arithmetic that turns picture and terminal sizes into a drawing size, in cells for
 * text modes and in pixels for tgp and sixel. Expected sizes stand as plain numbers in tables, and
 * a failing row prints its inputs. Outside the overflow test, sizes rest on one shared cell.
 */
#include "plan/geometry.h"

#include <gtest/gtest.h>

#include <string>

namespace tovi {
namespace {

constexpr CellSize cell{10, 20};
using Size = std::pair<int, int>;

// A lone W of either case, with surrounding spaces trimmed, selects the width; the other inputs
// here, the empty one included, fall back to H.
TEST(Geometry, ParseFit) {
  struct Case {
    const char* fit;
    const char* want;
  } cases[] = {{"W", "W"}, {"w", "W"}, {" w\t", "W"}, {"\xC2\xA0W\xE3\x80\x80", "W"}, {"H", "H"},
               {"h", "H"}, {"", "H"}, {"width", "H"}, {"x", "H"}, {"WW", "H"}};
  for (const Case& c : cases) EXPECT_EQ(parseFit(c.fit), c.want) << c.fit;
}

// H fixes the height and lets the width pass the terminal's: 2000 x 500 over 24 - 4 = 20 rows
// gives 20 x 4 x 2 = 160 columns. An unmeasured 0 x 0 terminal gets no default, so -4 rows carry
// through.
TEST(Geometry, FitToTerminal) {
  struct Case {
    int imgW, imgH, termW, termH;
    const char* mode;
    const char* axis;
    Size want;
  } cases[] = {
      {1000, 500, 80, 24, "rgb", "H", {80, 20}},
      {1000, 500, 80, 24, "ascii", "W", {80, 20}},
      {333, 200, 80, 24, "256", "H", {67, 20}},
      {2000, 500, 80, 24, "rgb", "H", {160, 20}},
      {600, 900, 80, 24, "rgb", "W", {80, 60}},
      {1000, 500, 80, 24, "tgp", "H", {800, 400}},
      {600, 900, 80, 24, "sixel", "H", {267, 400}},
      {1000, 500, 80, 24, "tgp", "W", {800, 400}},
      {1000, 500, 0, 0, "rgb", "H", {-16, -4}},
      {1000, 500, 0, 0, "tgp", "H", {-160, -80}},
      {0, 500, 80, 24, "rgb", "W", {80, 20}},
      {0, 0, 80, 24, "sixel", "W", {800, 400}},
  };
  for (const Case& c : cases) {
    const bool pixelMode = std::string(c.mode) == "tgp" || std::string(c.mode) == "sixel";
    EXPECT_EQ(fitToTerminal(c.imgW, c.imgH, c.termW, c.termH, 4, pixelMode, c.axis, cell), c.want)
        << c.imgW << "x" << c.imgH << " " << c.mode << " " << c.axis;
  }
}

// At scale 1 a side may round to nothing: 800 x 1 / 10000 = 0.08 gives 0. Other scales clamp each
// side separately to 1..10000, so 4000 x 2000 times 3 becomes 10000 x 6000 and loses its ratio.
TEST(Geometry, CalculateTGPSize) {
  struct Case {
    int imgW, imgH, w, h, termW, termH, statusLines;
    double scale;
    Size want;
  } cases[] = {
      {1000, 500, 0, 0, 80, 24, 4, 1, {800, 400}},
      {1000, 500, 0, 0, 80, 24, 4, 0.5, {400, 200}},
      {1920, 1080, 0, 0, 120, 40, 4, 1, {1200, 675}},
      {600, 900, 0, 0, 80, 24, 4, 1, {267, 400}},
      {600, 900, 0, 0, 80, 24, 3, 1, {280, 420}},
      {1600, 1, 0, 0, 80, 24, 4, 1, {800, 1}},
      {10000, 1, 0, 0, 80, 24, 4, 1, {800, 0}},
      {1000, 500, 400, 0, 80, 24, 4, 1, {400, 200}},
      {1000, 500, 0, 100, 80, 24, 4, 1, {200, 100}},
      {1000, 500, 800, 400, 80, 24, 4, 0.001, {1, 1}},
      {1000, 500, 4000, 2000, 80, 24, 4, 3, {10000, 6000}},
      {1000, 500, 0, 0, 0, 0, 4, 1, {800, 400}},         // unmeasurable terminal
      {1000, 500, 0, 0, 20000, 24, 4, 1, {800, 400}},    // unbelievable width
      {1000, 500, -160, -80, 80, 24, 4, 1, {-160, -80}},  // negative passes at scale 1
      {1000, 500, -160, -80, 80, 24, 4, 2, {1, 1}},
      {0, 500, 0, 0, 80, 24, 4, 1, {800, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calculateTGPSize(c.imgW, c.imgH, c.w, c.h, c.termW, c.termH, c.statusLines, cell, c.scale),
              c.want)
        << c.imgW << "x" << c.imgH << " req " << c.w << "x" << c.h << " scale " << c.scale;
  }
}

// 80 x 2147483647 does not fit in 32 bits; the cap of 10000 applies at scale 1 too.
TEST(Geometry, HugeCellSizesDoNotOverflow) {
  CellSize huge{2147483647, 2147483647};
  auto [w, h] = calculateTGPSize(1000, 500, 0, 0, 80, 24, 4, huge, 1);
  EXPECT_EQ(w, 10000);
  EXPECT_EQ(h, 10000);
}

}  // namespace
}  // namespace tovi
