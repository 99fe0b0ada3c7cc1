/*
 * Measures screenshots by scanning their pixels row by row. Matching pixels are gathered into an
 * Area, a bounding box with inclusive corners that starts out empty and grows through add.
 * pictureArea does this twice, first for the terminal's window and then for the picture inside it;
 * crop, psnr and quadrantMean then serve to compare a picture's content.
 */
#include "e2e/screen_areas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tovi::testing {

void Area::add(int x, int y) {
  // The first point replaces the empty box, since taking the minimum with its initial 0 would pin
  // the corner to the origin. Adding (5,7) and then (3,9) gives x 3 to 5, y 7 to 9.
  if (empty()) {
    x0 = x1 = x;
    y0 = y1 = y;
    return;
  }
  x0 = std::min(x0, x);
  x1 = std::max(x1, x);
  y0 = std::min(y0, y);
  y1 = std::max(y1, y);
}

std::ostream& operator<<(std::ostream& os, const Area& a) {
  return os << a.width() << "x" << a.height() << " at " << a.x0 << "," << a.y0;
}

namespace {

// The largest difference on one channel, not a sum: (70,96,100) against the background (64,96,128)
// gives 28.
int distanceToBackground(const std::uint8_t* p) {
  int d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(p[c] - backgroundRgb[c]));
  return d;
}

}  // namespace

Area pictureArea(const RgbPicture& screen) {
  Area window;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (distanceToBackground(screen.at(x, y)) <= 6) window.add(x, y);
    }
  }
  Area picture;
  if (window.empty()) return picture;
  for (int y = window.y0; y <= window.y1; ++y) {
    for (int x = window.x0; x <= window.x1; ++x) {
      // Distances from 7 to 48 count as neither window nor picture, so slightly blended edge
      // pixels don't widen either box.
      if (distanceToBackground(screen.at(x, y)) > 48) picture.add(x, y);
    }
  }
  return picture;
}

// The area must lie within the screen, as rows are copied without a bounds check.
RgbPicture crop(const RgbPicture& screen, const Area& a) {
  RgbPicture out;
  out.width = a.width();
  out.height = a.height();
  out.rgb.reserve(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = a.y0; y <= a.y1; ++y) {
    const std::uint8_t* row = screen.at(a.x0, y);
    out.rgb.insert(out.rgb.end(), row, row + static_cast<std::size_t>(out.width) * 3);
  }
  return out;
}

// Both pictures must have the same size. Identical ones give 99 instead of infinity; a difference
// of 1 on every channel gives about 48.1 dB.
double psnr(const RgbPicture& a, const RgbPicture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = double(a.rgb[i]) - double(b.rgb[i]);
    sum += d * d;
  }
  const double mse = sum / double(a.rgb.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::array<double, 3> quadrantMean(const RgbPicture& p, int qx, int qy) {
  // With a width of 120, qw is 60 and the margin 10, so qx = 1 covers columns 70 to 109. qx and qy
  // are 0 or 1.
  const int qw = p.width / 2, qh = p.height / 2;
  const int x0 = qx * qw + qw / 6, x1 = qx * qw + qw - qw / 6;
  const int y0 = qy * qh + qh / 6, y1 = qy * qh + qh - qh / 6;
  std::array<double, 3> sum{};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += p.at(x, y)[c];
    }
  }
  const double n = double(x1 - x0) * double(y1 - y0);
  for (double& s : sum) s /= n;
  return sum;
}

bool near(const std::uint8_t* p, const int rgb[3], int tolerance) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - rgb[c]) > tolerance) return false;
  }
  return true;
}

bool isNear(const std::uint8_t* p, const int rgb[3]) { return near(p, rgb, 39); }

int countNear(const RgbPicture& screen, const int rgb[3]) {
  int n = 0;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) n += isNear(screen.at(x, y), rgb);
  }
  return n;
}

Area areaNear(const RgbPicture& screen, const int rgb[3]) {
  return areaOf(screen, [&](const std::uint8_t* p) { return isNear(p, rgb); });
}

Area areaOf(const RgbPicture& screen, const std::function<bool(const std::uint8_t*)>& looksLike) {
  Area a;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (looksLike(screen.at(x, y))) a.add(x, y);
    }
  }
  return a;
}

}  // namespace tovi::testing
