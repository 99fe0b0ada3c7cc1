#include "plan/calculate_size.h"

#include <algorithm>
#include <climits>

#include "numeric/round_half_away.h"

namespace tovi {

namespace {

// Capped so that the renderer's 2 * rows in pixels still fits an int
// whatever --scale asked for.
int roundToCells(double v) { return std::min(roundHalfAway(v), INT_MAX / 2); }

}  // namespace

std::pair<int, int> calculateSize(const Image& picture, int width, int height, double scale) {
  return calculateSize(picture.width(), picture.height(), width, height, scale);
}

std::pair<int, int> calculateSize(int pictureW, int pictureH, int width, int height, double scale) {
  const double imgW = pictureW;
  const double imgH = pictureH;
  if (pictureW <= 0 || pictureH <= 0) return {width, height};

  // A text row shows two pixel rows, so rows are half the pixel height that
  // keeps the aspect ratio at `width` pixel columns (and cells are twice
  // the pixel count when the width is derived).
  if (width > 0 && height == 0) {
    height = roundToCells(0.5 * (imgH * width / imgW));
  } else if (height > 0 && width == 0) {
    width = roundToCells(static_cast<double>(2 * height) * imgW / imgH);
  } else if (width == 0 && height == 0) {
    width = 40;
    height = roundToCells(0.5 * (40.0 * imgH / imgW));
  }

  if (scale != 1.0) {
    width = roundToCells(width * scale);
    height = roundToCells(height * scale);
    if (width < 1) width = 1;
    if (height < 1) height = 1;
  }
  return {width, height};
}

}  // namespace tovi
