/*
 * Walks the source by address to read it as if turned: row() picks a start pixel and a signed byte
 * step per turn, and one loop gathers the pixels. turnedCorner() pulls just the rows and columns
 * it keeps through this, then inverts its own copy, so the source stays untouched.
 */
#include "image/turned_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "image/invert.h"
#include "image/rotate.h"

namespace tovi {

// An empty source counts as unturned, so no scratch is made for it.
TurnedRows::TurnedRows(const Image& src, Turn turn)
    : src_(src), turn_(src.empty() ? 0 : turn.degrees()) {
  const bool quarter = turn_ == 90 || turn_ == 270;
  width_ = quarter ? src.height() : src.width();
  height_ = quarter ? src.width() : src.height();
  if (turn_ != 0) {
    scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(width_) * 4);
  }
}

const std::uint8_t* TurnedRows::row(int y, int count) {
  if (turn_ == 0) return src_.row(y);
  std::uint8_t* out = scratch_.get();
  // Signed, so that 270 can step upwards by -stride.
  const auto stride = static_cast<std::ptrdiff_t>(src_.stride());
  const std::uint8_t* from = nullptr;
  std::ptrdiff_t step = 0;
  switch (turn_) {
    case 90:  // (x, y) = source (srcW - 1 - y, x): down a column
      // With a source 5 wide, row 0 reads column 4 and row 4 column 0.
      from = src_.pixel(src_.width() - 1 - y, 0);
      step = stride;
      break;
    case 270:  // (x, y) = source (y, srcH - 1 - x): up a column
      from = src_.pixel(y, src_.height() - 1);
      step = -stride;
      break;
    default:  // 180: (x, y) = source (srcW - 1 - x, srcH - 1 - y)
      from = src_.pixel(src_.width() - 1, src_.height() - 1 - y);
      step = -4;
      break;
  }
  for (int x = 0; x < count; ++x) std::memcpy(out + 4 * x, from + step * x, 4);
  return out;
}

Image turnedCorner(const Image& src, Turn turn, bool invert, int width, int height) {
  TurnedRows rows(src, turn);
  const int w = std::min(width, rows.width());
  const int h = std::min(height, rows.height());
  Image corner = Image::uninitialized(w, h);
  if (corner.empty()) return corner;
  // Asking for w pixels spares gathering the rest of a turned row.
  for (int y = 0; y < h; ++y) std::memcpy(corner.row(y), rows.row(y, w), corner.stride());
  if (invert) invertColors(corner);
  return corner;
}

}  // namespace tovi
