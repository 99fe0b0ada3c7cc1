#include "interactive/zoom.h"

#include <gtest/gtest.h>

#include "plan/layout.h"

namespace tovi {
namespace {

Layout fittedOf(int w, int h) {
  Layout l;
  l.width = w;
  l.height = h;
  return l;
}

struct ViewCase {
  const char* name;
  int percent;
  int fittedW, fittedH;
  int roomW, roomH;
  int rotate;
  double centerX, centerY;      // asked for
  int viewW, viewH;             // the frame
  FractionRect turned;          // on the picture as drawn
  FractionRect upright;         // on the picture as decoded
  double keptX, keptY;          // the centre once kept on the picture
};

class ZoomViewOf : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ZoomViewOf, CoversThePictureInsideTheRoom) {
  const ViewCase& c = GetParam();
  ZoomState state;
  while (state.percent() != c.percent) ++state.level;
  state.centerX = c.centerX;
  state.centerY = c.centerY;
  const std::optional<ZoomView> view =
      zoomView(state, fittedOf(c.fittedW, c.fittedH), {c.roomW, c.roomH}, c.rotate);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->width, c.viewW);
  EXPECT_EQ(view->height, c.viewH);
  const auto near = [](const FractionRect& a, const FractionRect& b) {
    return std::abs(a.left - b.left) < 1e-9 && std::abs(a.top - b.top) < 1e-9 &&
           std::abs(a.right - b.right) < 1e-9 && std::abs(a.bottom - b.bottom) < 1e-9;
  };
  EXPECT_TRUE(near(view->turned, c.turned))
      << view->turned.left << " " << view->turned.top << " " << view->turned.right << " "
      << view->turned.bottom;
  EXPECT_TRUE(near(view->upright, c.upright))
      << view->upright.left << " " << view->upright.top << " " << view->upright.right << " "
      << view->upright.bottom;
  EXPECT_DOUBLE_EQ(state.centerX, c.keptX);
  EXPECT_DOUBLE_EQ(state.centerY, c.keptY);
}

INSTANTIATE_TEST_SUITE_P(
    Zoom, ZoomViewOf,
    ::testing::Values(
        // The fitted picture itself.
        ViewCase{.name = "Fitted", .percent = 100, .fittedW = 80, .fittedH = 20, .roomW = 80,
                 .roomH = 20, .rotate = 0, .centerX = 0.5, .centerY = 0.5, .viewW = 80,
                 .viewH = 20, .turned = {0, 0, 1, 1}, .upright = {0, 0, 1, 1}, .keptX = 0.5,
                 .keptY = 0.5},
        // Room only as large as the fitted picture: half of each side.
        ViewCase{.name = "Double", .percent = 200, .fittedW = 80, .fittedH = 20, .roomW = 80,
                 .roomH = 20, .rotate = 0, .centerX = 0.5, .centerY = 0.5, .viewW = 80,
                 .viewH = 20, .turned = {.25, .25, .75, .75}, .upright = {.25, .25, .75, .75},
                 .keptX = 0.5, .keptY = 0.5},
        // A tall picture in a wide room: the view grows sideways first and
        // shows the whole width until the zoomed picture passes the room.
        ViewCase{.name = "GrowsIntoTheRoom", .percent = 200, .fittedW = 30, .fittedH = 20,
                 .roomW = 80, .roomH = 20, .rotate = 0, .centerX = 0.5, .centerY = 0.5,
                 .viewW = 60, .viewH = 20, .turned = {0, .25, 1, .75}, .upright = {0, .25, 1, .75},
                 .keptX = 0.5, .keptY = 0.5},
        // A centre off the picture is brought back to its edge.
        ViewCase{.name = "KeptOnThePicture", .percent = 400, .fittedW = 80, .fittedH = 20,
                 .roomW = 80, .roomH = 20, .rotate = 0, .centerX = -1, .centerY = 2, .viewW = 80,
                 .viewH = 20, .turned = {0, .75, .25, 1}, .upright = {0, .75, .25, 1},
                 .keptX = 0.125, .keptY = 0.875},
        // Turns: the same view on the turned picture, back on the upright one.
        ViewCase{.name = "Quarter", .percent = 200, .fittedW = 80, .fittedH = 20, .roomW = 80,
                 .roomH = 20, .rotate = 90, .centerX = 0.25, .centerY = 0.25, .viewW = 80,
                 .viewH = 20, .turned = {0, 0, .5, .5}, .upright = {.5, 0, 1, .5}, .keptX = 0.25,
                 .keptY = 0.25},
        ViewCase{.name = "Half", .percent = 200, .fittedW = 80, .fittedH = 20, .roomW = 80,
                 .roomH = 20, .rotate = 180, .centerX = 0.25, .centerY = 0.25, .viewW = 80,
                 .viewH = 20, .turned = {0, 0, .5, .5}, .upright = {.5, .5, 1, 1}, .keptX = 0.25,
                 .keptY = 0.25},
        ViewCase{.name = "ThreeQuarters", .percent = 200, .fittedW = 80, .fittedH = 20,
                 .roomW = 80, .roomH = 20, .rotate = 270, .centerX = 0.25, .centerY = 0.25,
                 .viewW = 80, .viewH = 20, .turned = {0, 0, .5, .5}, .upright = {0, .5, .5, 1},
                 .keptX = 0.25, .keptY = 0.25},
        // Not a turn at all: -90 is shown as it is.
        ViewCase{.name = "NegativeAngle", .percent = 200, .fittedW = 80, .fittedH = 20,
                 .roomW = 80, .roomH = 20, .rotate = -90, .centerX = 0.25, .centerY = 0.25,
                 .viewW = 80, .viewH = 20, .turned = {0, 0, .5, .5}, .upright = {0, 0, .5, .5},
                 .keptX = 0.25, .keptY = 0.25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZoomView, NothingForAPictureWithoutSize) {
  ZoomState state;
  state.level = 2;
  EXPECT_FALSE(zoomView(state, fittedOf(0, 20), {80, 20}, 0));
}

// A pan moves a third of the view; the view stops at the edges.
TEST(ZoomPan, MovesAThirdOfTheViewAndStopsAtTheEdge) {
  ZoomState state;
  state.level = 2;  // 200%
  const Layout fitted = fittedOf(80, 20);
  std::optional<ZoomView> view = zoomView(state, fitted, {80, 20}, 0);
  ASSERT_TRUE(view);
  pan(state, *view, KeyAction::panLeft);
  EXPECT_DOUBLE_EQ(state.centerX, 0.5 - 0.5 / 3);
  view = zoomView(state, fitted, {80, 20}, 0);
  pan(state, *view, KeyAction::panLeft);
  view = zoomView(state, fitted, {80, 20}, 0);
  EXPECT_DOUBLE_EQ(state.centerX, 0.25);
  EXPECT_DOUBLE_EQ(view->turned.left, 0);
  for (int i = 0; i < 5; ++i) {
    pan(state, *view, KeyAction::panDown);
    view = zoomView(state, fitted, {80, 20}, 0);
  }
  EXPECT_DOUBLE_EQ(view->turned.bottom, 1);
  pan(state, *view, KeyAction::zoomIn);  // not a pan
  EXPECT_DOUBLE_EQ(state.centerY, 0.75);
}

TEST(PixelsOf, RoundsToWholePixelsInsideThePicture) {
  const struct {
    FractionRect rect;
    int w, h;
    int x, y, pw, ph;
  } cases[] = {
      {{.25, .25, .75, .75}, 160, 80, 40, 20, 80, 40},
      {{1.0 / 6, 0, 5.0 / 6, 1}, 160, 80, 27, 0, 106, 80},
      // At least one pixel, and never past the picture.
      {{.5, .5, .5001, .5001}, 10, 10, 5, 5, 1, 1},
      {{.99, .99, 1, 1}, 10, 10, 9, 9, 1, 1},
  };
  for (const auto& c : cases) {
    const PixelRect r = pixelsOf(c.rect, c.w, c.h);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.width, c.pw);
    EXPECT_EQ(r.height, c.ph);
  }
}

}  // namespace
}  // namespace tovi
