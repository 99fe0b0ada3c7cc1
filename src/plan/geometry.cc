/*
 * Computes drawn sizes from the picture's aspect ratio, the terminal's grid and the cell size.
 * Products are taken in doubles and rounded at the end, and a picture side of 0 or less is tested
 * before it is divided by.
 */
#include "plan/geometry.h"

#include "numeric/round_half_away.h"
#include "terminal/terminal.h"
#include "text/unicode_space.h"

namespace tovi {

std::string parseFit(std::string_view fit) {
  fit = trimUnicodeSpace(fit);
  return (fit == "W" || fit == "w") ? "W" : "H";
}

std::pair<int, int> fitToTerminal(int imgW, int imgH, int termW, int termH, int freeRows,
                                  bool pixelMode, std::string_view axis, CellSize cell) {
  const bool pixel = pixelMode;
  const int availH = termH - freeRows;
  if (imgW <= 0 || imgH <= 0) {
    if (pixel) {
      return {roundHalfAway(static_cast<double>(termW) * cell.width),
              roundHalfAway(static_cast<double>(availH) * cell.height)};
    }
    return {termW, availH};
  }
  const double w = imgW, h = imgH;
  if (pixel) {
    // In doubles: a cell size from the environment can be any positive int.
    const double termPixelW = static_cast<double>(termW) * cell.width;
    const double termPixelH = static_cast<double>(availH) * cell.height;
    if (axis == "W") return {roundHalfAway(termPixelW), roundHalfAway(termPixelW * h / w)};
    return {roundHalfAway(termPixelH * w / h), roundHalfAway(termPixelH)};
  }
  // A cell row holds two pixel rows, hence the 2: a 400 x 300 picture across 80 columns takes 80 *
  // 300 / 800 = 30 rows.
  if (axis == "W") return {termW, roundHalfAway(termW * h / (2 * w))};
  return {roundHalfAway(2.0 * availH * w / h), availH};
}

std::pair<int, int> calculateTGPSize(int imgW, int imgH, int w, int h, int termW, int termH,
                                     int statusLines, CellSize cell, double scale) {
  if (termW < 1 || termW > maxWidth) termW = fallbackColumns;
  if (termH < 1 || termH > maxHeight) termH = fallbackRows;
  const double termPixelW = static_cast<double>(termW) * cell.width;
  const double termPixelH = static_cast<double>(termH - statusLines) * cell.height;

  if (w == 0 && h == 0) {
    w = roundHalfAway(termPixelW);
    h = imgW <= 0 ? 0 : roundHalfAway(termPixelW * imgH / imgW);
    // The full width is tried first. With 80 x 24 cells of 10 x 20 pixels and 4 rows kept free,
    // 400 x 300 becomes 800 x 600, taller than the 400 pixels available, so it ends as 533 x 400.
    if (h > termPixelH) {
      h = roundHalfAway(termPixelH);
      if (imgH > 0) w = roundHalfAway(termPixelH * imgW / imgH);
    }
  } else if (w > 0 && h == 0) {
    h = imgW <= 0 ? 0 : roundHalfAway(static_cast<double>(w) * imgH / imgW);
  } else if (h > 0 && w == 0) {
    w = imgH <= 0 ? 0 : roundHalfAway(static_cast<double>(h) * imgW / imgH);
  }

  // The floor of 1 belongs to scaling alone; at scale 1 a very thin picture's derived side can
  // come out as 0.
  if (scale != 1.0) {
    w = roundHalfAway(w * scale);
    h = roundHalfAway(h * scale);
    if (w < 1) w = 1;
    if (h < 1) h = 1;
  }
  // Each side is capped by itself, so beyond the limit the aspect ratio is no longer kept.
  if (w > maxWidth) w = maxWidth;
  if (h > maxHeight) h = maxHeight;
  return {w, h};
}

}  // namespace tovi
