#include "plan/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tovi {
namespace {

struct GridCase {
  const char* name;
  int imgW, imgH;
  int width, height;  // requested
  int termW, termH;
  int cols, rows;     // expected
};

class TextGridSize : public ::testing::TestWithParam<GridCase> {};

TEST_P(TextGridSize, FollowsTheRequestThenTheTerminal) {
  const GridCase& c = GetParam();
  EXPECT_EQ(textGridSize(c.imgW, c.imgH, c.width, c.height, c.termW, c.termH, viewerFreeRows),
            std::make_pair(c.cols, c.rows));
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, TextGridSize,
    ::testing::Values(
        // Nothing requested: the terminal's width, then the height limit
        // (termH - 4) narrows it: 2 x 160 x 20 / 100 = 64.
        GridCase{.name = "NothingRequestedHeightLimits", .imgW = 160, .imgH = 100, .width = 0,
                 .height = 0, .termW = 80, .termH = 24, .cols = 64, .rows = 20},
        GridCase{.name = "NothingRequestedWideFillsTheWidth", .imgW = 300, .imgH = 60, .width = 0,
                 .height = 0, .termW = 80, .termH = 24, .cols = 80, .rows = 8},
        // Integer steps: (100 x 30 / 160) = 18, then / 2 = 9.
        GridCase{.name = "WidthRequested", .imgW = 160, .imgH = 100, .width = 30, .height = 0,
                 .termW = 80, .termH = 24, .cols = 30, .rows = 9},
        GridCase{.name = "HeightRequested", .imgW = 160, .imgH = 100, .width = 0, .height = 10,
                 .termW = 80, .termH = 24, .cols = 32, .rows = 10},
        GridCase{.name = "BothRequested", .imgW = 160, .imgH = 100, .width = 50, .height = 7,
                 .termW = 80, .termH = 24, .cols = 50, .rows = 7},
        // Both given but too tall: the height limit recomputes the width.
        GridCase{.name = "BothRequestedTooTall", .imgW = 160, .imgH = 100, .width = 200,
                 .height = 50, .termW = 80, .termH = 24, .cols = 64, .rows = 20},
        // Too wide: the width limit comes last and recomputes the height
        // from the picture, which may pass the free rows again.
        GridCase{.name = "TooWideRecomputesTheHeight", .imgW = 160, .imgH = 100, .width = 120,
                 .height = 10, .termW = 80, .termH = 24, .cols = 80, .rows = 25},
        // A negative request counts as none.
        GridCase{.name = "NegativeRequestCountsAsNone", .imgW = 160, .imgH = 100, .width = -5,
                 .height = 0, .termW = 80, .termH = 24, .cols = 64, .rows = 20},
        // A very wide picture gets no rows (the resampler then makes one).
        GridCase{.name = "VeryWideGetsNoRows", .imgW = 10000, .imgH = 10, .width = 0, .height = 0,
                 .termW = 80, .termH = 24, .cols = 80, .rows = 0},
        // No picture width: the whole free area, no limits.
        GridCase{.name = "NoPictureFillsTheFreeArea", .imgW = 0, .imgH = 0, .width = 0,
                 .height = 0, .termW = 80, .termH = 24, .cols = 80, .rows = 20},
        GridCase{.name = "NoPictureHeightRequested", .imgW = 0, .imgH = 0, .width = 0,
                 .height = 10, .termW = 80, .termH = 24, .cols = 80, .rows = 10},
        // Two rows or fewer free: nothing left to draw into.
        GridCase{.name = "NoRowsFree", .imgW = 160, .imgH = 100, .width = 0, .height = 0,
                 .termW = 80, .termH = 3, .cols = -3, .rows = -1},
        // Products that pass 2^31 on the way.
        GridCase{.name = "ProductsPast2To31", .imgW = 60000, .imgH = 100, .width = 0,
                 .height = 10000, .termW = 80, .termH = 24, .cols = 80, .rows = 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The most a zoomed frame may cover: the terminal's free area when nothing
// was requested (the rows planFrame keeps free, the scale applied), the
// fitted picture's box (0 x 0) when a size was.
TEST(FrameRoom, IsTheFreeAreaUnlessASizeWasRequested) {
  const struct {
    const char* mode;
    int width, height;
    double scale;
    bool measured;
    int termW, termH;
    std::pair<int, int> room;
  } cases[] = {
      {"rgb", 0, 0, 1, false, 80, 24, {80, 20}},
      {"ascii", -3, 0, 1, false, 80, 24, {80, 20}},  // negative: none requested
      {"rgb", 40, 0, 1, false, 80, 24, {0, 0}},
      {"256", 0, 10, 1, false, 80, 24, {0, 0}},
      {"tgp", 0, 0, 1, false, 80, 24, {800, 420}},
      {"sixel", 0, 0, 1, true, 80, 24, {800, 380}},  // five rows free with measured cells
      {"tgp", 0, 0, 0.5, false, 80, 24, {400, 210}},
      {"tgp", 0, 0, 1, false, 0, 0, {800, 420}},  // no size measured: 80 x 24
      {"sixel", 80, 0, 1, false, 80, 24, {0, 0}},
  };
  for (const auto& c : cases) {
    DrawSettings s;
    s.mode = *modeNamed(c.mode);
    s.width = c.width;
    s.height = c.height;
    s.scale = c.scale;
    s.cell.measured = c.measured;
    EXPECT_EQ(frameRoom(s, c.termW, c.termH), c.room) << c.mode << " " << c.width << " " << c.height;
  }
}

}  // namespace
}  // namespace tovi
