#include "plan/layout.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "numeric/round_half_away.h"
#include "plan/calculate_size.h"
#include "plan/geometry.h"
#include "terminal/terminal.h"
#include "image/rotate.h"

namespace tovi {

namespace {

// The picture is turned before it is resized: the decoder's target is the
// drawn size turned back.
Layout withShownSize(Layout layout, int w, int h, Turn rotate) {
  if (rotate.quarter()) std::swap(w, h);
  layout.shownWidth = w;
  layout.shownHeight = h;
  return layout;
}

Layout withDecodeTarget(Layout layout, int w, int h, Turn rotate) {
  layout = withShownSize(layout, w, h, rotate);
  layout.decodeWidth = layout.shownWidth;
  layout.decodeHeight = layout.shownHeight;
  return layout;
}

// A Sixel picture larger than the terminal said it draws is made to fit:
// xterm drops one over its limit whole, showing nothing.
std::pair<int, int> withinSixelGeometry(std::pair<int, int> box, const DrawSettings& s) {
  const std::optional<std::pair<int, int>> most = s.terminal.sixelGeometry();
  if (s.mode != Mode::sixel || !most) return box;
  const auto [w, h] = box;
  if (w <= 0 || h <= 0 || (w <= most->first && h <= most->second)) return box;
  const double f = std::min(static_cast<double>(most->first) / w, static_cast<double>(most->second) / h);
  return {std::clamp(static_cast<int>(w * f), 1, most->first),
          std::clamp(static_cast<int>(h * f), 1, most->second)};
}

// The rows kept free under a single picture: the shell's prompt.
int pictureFreeRows(const DrawSettings& s) {
  return isPixelMode(s.mode) ? statusLinesTGP : statusLinesTerminal;
}

// The rows kept free under a viewer's frame: its status and help lines,
// and under pixels where the cells are the terminal's own a margin too.
int frameFreeRows(const DrawSettings& s, int termH) {
  if (!isPixelMode(s.mode)) return viewerFreeRows;
  return s.cell.measured && termH >= 8 ? statusLinesMeasured : statusLinesInteractive;
}

}  // namespace

Layout planPicture(int pictureW, int pictureH, const DrawSettings& s, int termW, int termH) {
  const bool pixels = isPixelMode(s.mode);
  Layout layout;
  layout.freeRows = pictureFreeRows(s);
  // Sized as drawn: a quarter turn swaps the sides whose ratio a derived
  // width or height keeps, and that fills the terminal.
  if (s.rotate.quarter()) std::swap(pictureW, pictureH);
  // --fit replaces the requested width and height by the size that fills
  // the terminal: cells in the text modes, pixels in the pixel modes.
  int width = s.width;
  int height = s.height;
  if (!s.fitAxis.empty()) {
    std::tie(width, height) =
        fitToTerminal(pictureW, pictureH, termW, termH, layout.freeRows, pixels, s.fitAxis, s.cell);
  }
  if (pixels) {
    // A requested size is in cells; a fitted one is already in pixels.
    if (s.fitAxis.empty()) {
      width = roundHalfAway(static_cast<double>(s.cell.width) * width);
      height = roundHalfAway(static_cast<double>(s.cell.height) * height);
    }
    std::tie(layout.width, layout.height) = withinSixelGeometry(
        calculateTGPSize(pictureW, pictureH, width, height, termW, termH, layout.freeRows, s.cell,
                         s.scale),
        s);
    return withDecodeTarget(layout, layout.width, layout.height, s.rotate);
  }
  std::tie(layout.width, layout.height) = calculateSize(pictureW, pictureH, width, height, s.scale);
  const int pixelRows = layout.height > INT_MAX / 2 ? INT_MAX : 2 * layout.height;
  if (s.dither) return withShownSize(layout, layout.width, pixelRows, s.rotate);
  return withDecodeTarget(layout, layout.width, pixelRows, s.rotate);
}

Layout planFrame(int pictureW, int pictureH, const DrawSettings& s, int termW, int termH) {
  int imgW = pictureW;
  int imgH = pictureH;
  if (s.rotate.quarter()) std::swap(imgW, imgH);
  Layout layout;
  layout.freeRows = frameFreeRows(s, termH);
  if (isPixelMode(s.mode)) {
    // width and height go in as pixels here, not multiplied by the cell size.
    std::tie(layout.width, layout.height) = calculateTGPSize(
        imgW, imgH, s.width, s.height, termW, termH, layout.freeRows, s.cell, s.scale);
    // A thin picture (5000 x 1 across 800 pixels) keeps a side of one
    // pixel rather than rounding it away: the picture is drawn, as the
    // single picture is, not refused.
    if (imgW > 0 && imgH > 0 && s.width >= 0 && s.height >= 0) {
      layout.width = std::max(layout.width, 1);
      layout.height = std::max(layout.height, 1);
    }
    std::tie(layout.width, layout.height) = withinSixelGeometry({layout.width, layout.height}, s);
    return withDecodeTarget(layout, layout.width, layout.height, s.rotate);
  }
  std::tie(layout.width, layout.height) = textGridSize(imgW, imgH, s.width, s.height, termW, termH, layout.freeRows);
  if (s.dither) return withShownSize(layout, layout.width, 2 * layout.height, s.rotate);
  return withDecodeTarget(layout, layout.width, 2 * layout.height, s.rotate);
}

std::pair<int, int> frameRoom(const DrawSettings& s, int termW, int termH) {
  if (isPixelMode(s.mode)) {
    // As calculateTGPSize fills the terminal when nothing is requested.
    if (s.width != 0 || s.height != 0) return {0, 0};
    if (termW < 1 || termW > maxWidth) termW = fallbackColumns;
    if (termH < 1 || termH > maxHeight) termH = fallbackRows;
    int w = roundHalfAway(static_cast<double>(termW) * s.cell.width);
    int h = roundHalfAway(static_cast<double>(termH - frameFreeRows(s, termH)) * s.cell.height);
    if (s.scale != 1.0) {
      w = std::max(1, roundHalfAway(w * s.scale));
      h = std::max(1, roundHalfAway(h * s.scale));
    }
    w = std::min(std::max(w, 0), maxWidth);
    h = std::min(std::max(h, 0), maxHeight);
    // A room, not a picture: each side kept within what Sixel draws.
    if (const auto most = s.terminal.sixelGeometry(); most && s.mode == Mode::sixel) {
      w = std::min(w, most->first);
      h = std::min(h, most->second);
    }
    return {w, h};
  }
  // As textGridSize fills the terminal: neither side requested.
  const bool requested = (s.width > 0 && s.height >= 0) || (s.height > 0 && s.width >= 0);
  if (requested) return {0, 0};
  return {std::max(termW, 0), std::max(termH - frameFreeRows(s, termH), 0)};
}

std::pair<int, int> textGridSize(int imgW, int imgH, int width, int height, int termW, int termH,
                                 int freeRows) {
  // 64-bit intermediates: 2 x imgW x rows can pass 2^31 for wide pictures.
  using Wide = std::int64_t;
  Wide w = width;
  Wide h = height;
  const Wide free = static_cast<Wide>(termH) - freeRows;
  // A derived side is truncated, not rounded as calculateSize rounds it:
  // the grid never passes the picture's aspect ratio.
  if (w > 0 && h == 0) {
    h = imgW > 0 ? (imgH * w / imgW) / 2 : 0;
  } else if (h > 0 && w == 0) {
    w = imgH > 0 ? 2 * static_cast<Wide>(imgW) * h / imgH : termW;
  } else if (w > 0 && h > 0) {
    // both as requested
  } else {
    w = termW;
    h = imgW > 0 ? (imgH * static_cast<Wide>(termW) / imgW) / 2 : free;
  }
  // A decoded picture never has a width without a height; the imgH test
  // only keeps the division defined.
  if (imgW > 0 && imgH > 0 && h > free) {
    h = free;
    w = 2 * static_cast<Wide>(imgW) * free / imgH;
  }
  if (w > termW) {
    w = termW;
    if (imgW > 0) h = (imgH * static_cast<Wide>(termW) / imgW) / 2;
  }
  return {static_cast<int>(w), static_cast<int>(h)};
}

int statusRowUnderPixels(int displayH, CellSize cell) {
  // The picture's rows, the row the cursor is left on after it, a margin
  // row, and rows counting from 1.
  return displayH / cell.height + 3;
}

}  // namespace tovi
