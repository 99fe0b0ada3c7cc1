#include "image/rotate.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tovi {

namespace {

// A quarter turn reads the source down its columns. Walking the result in
// square tiles keeps the few dozen source rows of a tile in cache while
// every byte of their lines is used.
constexpr int tileSide = 32;

// Each result row y is one source column; result pixel x of it lies `step`
// bytes after pixel x - 1 (one source row down or up). columnStart gives
// the source address of result pixel (0, y).
template <typename ColumnStart>
Image quarterTurn(const Image& src, std::ptrdiff_t step, ColumnStart columnStart) {
  const int w = src.height();
  const int h = src.width();
  Image dst = Image::uninitialized(w, h);
  for (int ty = 0; ty < h; ty += tileSide) {
    const int yEnd = std::min(h, ty + tileSide);
    for (int tx = 0; tx < w; tx += tileSide) {
      const int xEnd = std::min(w, tx + tileSide);
      for (int y = ty; y < yEnd; ++y) {
        const std::uint8_t* column = columnStart(y);
        std::uint8_t* out = dst.row(y);
        for (int x = tx; x < xEnd; ++x) std::memcpy(out + 4 * x, column + step * x, 4);
      }
    }
  }
  return dst;
}

}  // namespace

Image rotate90(const Image& src) {
  if (src.empty()) return Image();
  // Result (x, y) = source (srcW - 1 - y, x): down the source's columns,
  // rightmost column first.
  const int srcW = src.width();
  const auto stride = static_cast<std::ptrdiff_t>(src.stride());
  return quarterTurn(src, stride, [&](int y) { return src.pixel(srcW - 1 - y, 0); });
}

Image rotate270(const Image& src) {
  if (src.empty()) return Image();
  // Result (x, y) = source (y, srcH - 1 - x): up the source's columns,
  // leftmost column first.
  const int srcH = src.height();
  const auto stride = static_cast<std::ptrdiff_t>(src.stride());
  return quarterTurn(src, -stride, [&](int y) { return src.pixel(y, srcH - 1); });
}

Image rotate180(const Image& src) {
  if (src.empty()) return Image();
  const int w = src.width();
  const int h = src.height();
  Image dst = Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* last = src.pixel(w - 1, h - 1 - y);
    std::uint8_t* out = dst.row(y);
    for (int x = 0; x < w; ++x) std::memcpy(out + 4 * x, last - 4 * x, 4);
  }
  return dst;
}

const Image& rotateImage(const Image& src, Turn turn, Image& turned) {
  switch (turn.degrees()) {
    case 90:
      turned = rotate90(src);
      return turned;
    case 180:
      turned = rotate180(src);
      return turned;
    case 270:
      turned = rotate270(src);
      return turned;
    default:
      return src;
  }
}

}  // namespace tovi
