/*
 * Turns a zoom level and a centre into the part of the picture to show, and that part into whole
 * pixels. zoomView corrects the caller's ZoomState in place, and pan shifts the same centre using
 * the last view's extent, so zoomView has to run again after each pan. Positions stay fractions of
 * the picture until pixelsOf rounds them.
 */
#include "interactive/zoom.h"

#include <algorithm>

#include "image/rotate.h"
#include "numeric/round_half_away.h"

namespace tovi {

namespace {

// The rectangle of the turned picture on the upright one. rotateImage turns
// 90 counter-clockwise (turned (x, y) is upright (1 - y, x)), 270 clockwise
// (turned (x, y) is upright (y, 1 - x)) and 180 both ways.
FractionRect uprightOf(const FractionRect& r, Turn rotate) {
  if (!rotate.any()) return r;
  if (!rotate.quarter()) return {1 - r.right, 1 - r.bottom, 1 - r.left, 1 - r.top};
  if (rotate.degrees() == 90) return {1 - r.bottom, r.left, 1 - r.top, r.right};
  return {r.top, 1 - r.right, r.bottom, 1 - r.left};
}

// The zoomed size caps the window, so a picture smaller than the room gets no empty margin.
int viewSide(double zoomed, int fitted, int room) {
  return std::min(roundHalfAway(zoomed), std::max(fitted, room));
}

}  // namespace

std::optional<ZoomView> zoomView(ZoomState& state, const Layout& fitted, std::pair<int, int> room,
                                 Turn rotate) {
  if (fitted.width < 1 || fitted.height < 1) return std::nullopt;
  const double factor = state.percent() / 100.0;
  const double zoomedW = factor * fitted.width;
  const double zoomedH = factor * fitted.height;
  ZoomView view;
  view.width = viewSide(zoomedW, fitted.width, room.first);
  view.height = viewSide(zoomedH, fitted.height, room.second);
  // Rounding can make the side larger than the zoomed size (1.5 gives 2); without the cap, the
  // clamp's lower bound would pass its upper one.
  const double partW = std::min(1.0, view.width / zoomedW);
  const double partH = std::min(1.0, view.height / zoomedH);
  // For example, 80 fitted columns at 200% in a room of 100 show 100/160 = 0.625, so the centre
  // stays within 0.3125 .. 0.6875.
  state.centerX = std::clamp(state.centerX, partW / 2, 1 - partW / 2);
  state.centerY = std::clamp(state.centerY, partH / 2, 1 - partH / 2);
  view.turned = {state.centerX - partW / 2, state.centerY - partH / 2, state.centerX + partW / 2,
                 state.centerY + partH / 2};
  view.upright = uprightOf(view.turned, rotate);
  return view;
}

void pan(ZoomState& state, const ZoomView& view, KeyAction action) {
  const double stepX = (view.turned.right - view.turned.left) * panStep;
  const double stepY = (view.turned.bottom - view.turned.top) * panStep;
  switch (action) {
    case KeyAction::panLeft:
      state.centerX -= stepX;
      break;
    case KeyAction::panRight:
      state.centerX += stepX;
      break;
    case KeyAction::panUp:
      state.centerY -= stepY;
      break;
    case KeyAction::panDown:
      state.centerY += stepY;
      break;
    default:
      break;
  }
}

PixelRect pixelsOf(const FractionRect& rect, int width, int height) {
  const auto span = [](double from, double to, int size) {
    int a = roundHalfAway(from * size);
    int b = roundHalfAway(to * size);
    // Stopping at size - 1 leaves a pixel for b: 0.98 .. 1 of 10 pixels rounds to 10 .. 10 and
    // becomes 9 .. 10.
    a = std::clamp(a, 0, std::max(size - 1, 0));
    b = std::clamp(b, a + 1, std::max(size, a + 1));
    return std::pair{a, b - a};
  };
  const auto [x, w] = span(rect.left, rect.right, width);
  const auto [y, h] = span(rect.top, rect.bottom, height);
  return {x, y, w, h};
}

}  // namespace tovi
