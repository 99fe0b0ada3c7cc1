// Zooming the viewer's picture: the levels, where the view lies on the
// picture, and how panning moves it. Pure geometry; the frame cuts the view
// out of the picture decoded at full resolution and draws it.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>

#include "interactive/keys.h"
#include "plan/layout.h"

namespace tovi {

// Percent of the fitted picture's size; the first is the fitted picture.
inline constexpr int zoomLevels[] = {100, 150, 200, 300, 400, 600, 800, 1200, 1600};
inline constexpr int zoomLevelCount = static_cast<int>(std::size(zoomLevels));

// Each pan moves the view by this part of itself.
inline constexpr double panStep = 1.0 / 3;

// A rectangle in fractions of a picture's width and height (0 .. 1).
struct FractionRect {
  double left = 0;
  double top = 0;
  double right = 1;
  double bottom = 1;

  bool operator==(const FractionRect&) const = default;
};

struct ZoomState {
  int level = 0;  // into zoomLevels; 0 for the fitted picture
  // The view's centre on the picture as drawn (turned), in fractions.
  double centerX = 0.5;
  double centerY = 0.5;

  bool zoomed() const { return level > 0; }
  int percent() const { return zoomLevels[level]; }
};

struct ZoomView {
  // The frame's picture: cells in the text modes, pixels in the pixel modes.
  int width = 0;
  int height = 0;
  // What it shows of the picture as drawn (turned by --rotate) ...
  FractionRect turned;
  // ... and of the picture as decoded, upright, before the turn.
  FractionRect upright;

  bool operator==(const ZoomView&) const = default;
};

// The view at the state's zoom: the fitted picture (`fitted`, from
// planFrame) enlarged by the zoom, seen through a window as large as the
// fitted picture or `room` (from frameRoom), whichever is larger along each
// side. The state's centre is moved as far as needed to keep the view on
// the picture. Nothing when the fitted picture has no size.
std::optional<ZoomView> zoomView(ZoomState& state, const Layout& fitted, std::pair<int, int> room,
                                 Turn rotate);

// Moves the centre a third of the view's own size in the direction of a
// pan key; zoomView then keeps it on the picture. Other actions do nothing.
void pan(ZoomState& state, const ZoomView& view, KeyAction action);

// The pixels of a picture of width x height that a rectangle covers:
// rounded to whole pixels, at least one, inside the picture.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
PixelRect pixelsOf(const FractionRect& rect, int width, int height);

}  // namespace tovi
