#include "image/rotate.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tovi {

namespace {

// A quarter turn reads the source down its columns; walking the
// destination in square tiles keeps both sides' cache lines in use.
constexpr int kTile = 32;

template <typename SourceOf>
Image quarterTurn(const Image& src, SourceOf sourceOf) {
  const int w = src.height();
  const int h = src.width();
  Image dst = Image::uninitialized(w, h);
  for (int ty = 0; ty < h; ty += kTile) {
    const int yEnd = std::min(h, ty + kTile);
    for (int tx = 0; tx < w; tx += kTile) {
      const int xEnd = std::min(w, tx + kTile);
      for (int y = ty; y < yEnd; ++y) {
        std::uint8_t* out = dst.pixel(tx, y);
        for (int x = tx; x < xEnd; ++x, out += 4) {
          const auto [sx, sy] = sourceOf(x, y);
          std::memcpy(out, src.pixel(sx, sy), 4);
        }
      }
    }
  }
  return dst;
}

}  // namespace

Image rotate90(const Image& src) {
  if (src.empty()) return Image();
  const int srcW = src.width();
  return quarterTurn(src, [srcW](int x, int y) { return std::pair{srcW - 1 - y, x}; });
}

Image rotate270(const Image& src) {
  if (src.empty()) return Image();
  const int srcH = src.height();
  return quarterTurn(src, [srcH](int x, int y) { return std::pair{y, srcH - 1 - x}; });
}

Image rotate180(const Image& src) {
  if (src.empty()) return Image();
  const int w = src.width();
  const int h = src.height();
  Image dst = Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = src.row(h - 1 - y) + src.stride();
    std::uint8_t* out = dst.row(y);
    for (int x = 0; x < w; ++x) {
      in -= 4;
      std::memcpy(out + 4 * x, in, 4);
    }
  }
  return dst;
}

}  // namespace tovi
