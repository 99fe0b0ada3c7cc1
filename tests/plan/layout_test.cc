#include "plan/layout.h"

#include <gtest/gtest.h>

#include <utility>

namespace tovi {
namespace {

struct GridCase {
  int imgW, imgH, width, height, termW, termH;
  int cols, rows;
};

class TextGridSize : public ::testing::TestWithParam<GridCase> {};

TEST_P(TextGridSize, FollowsTheRequestThenTheTerminal) {
  const GridCase& c = GetParam();
  EXPECT_EQ(textGridSize(c.imgW, c.imgH, c.width, c.height, c.termW, c.termH),
            std::make_pair(c.cols, c.rows));
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, TextGridSize,
    ::testing::Values(
        // Nothing requested: the terminal's width, then the height limit
        // (termH - 4) narrows it: 2 x 160 x 20 / 100 = 64.
        GridCase{160, 100, 0, 0, 80, 24, 64, 20}, GridCase{300, 60, 0, 0, 80, 24, 80, 8},
        // Integer steps: (100 x 30 / 160) = 18, then / 2 = 9.
        GridCase{160, 100, 30, 0, 80, 24, 30, 9}, GridCase{160, 100, 0, 10, 80, 24, 32, 10},
        GridCase{160, 100, 50, 7, 80, 24, 50, 7},
        // Both given but too tall: the height limit recomputes the width.
        GridCase{160, 100, 200, 50, 80, 24, 64, 20},
        // Too wide: the width limit comes last and recomputes the height
        // from the picture, which may pass the free rows again.
        GridCase{160, 100, 120, 10, 80, 24, 80, 25},
        // A negative request counts as none.
        GridCase{160, 100, -5, 0, 80, 24, 64, 20},
        // A very wide picture gets no rows (the resampler then makes one).
        GridCase{10000, 10, 0, 0, 80, 24, 80, 0},
        // No picture width: the whole free area, no limits.
        GridCase{0, 0, 0, 0, 80, 24, 80, 20}, GridCase{0, 0, 0, 10, 80, 24, 80, 10},
        // Two rows or fewer free: nothing left to draw into.
        GridCase{160, 100, 0, 0, 80, 3, -3, -1},
        // Products that pass 2^31 on the way.
        GridCase{60000, 100, 0, 10000, 80, 24, 80, 0}));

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
