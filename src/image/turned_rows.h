// The picture rotateImage would give, made a row at a time: for a caller
// that reads each row once, in order, or only a corner of the turned
// picture, so the whole turned copy is never held.
#pragma once

#include <cstdint>
#include <memory>

#include "image/image.h"
#include "image/rotate.h"

namespace tovi {

class TurnedRows {
 public:
  // The source must outlive this.
  TurnedRows(const Image& src, Turn turn);

  int width() const { return width_; }
  int height() const { return height_; }

  // The first `count` pixels (at most width()) of turned row y: the
  // source's own row when nothing is turned, else a scratch row that the
  // next call overwrites.
  const std::uint8_t* row(int y, int count);
  const std::uint8_t* row(int y) { return row(y, width_); }

 private:
  const Image& src_;
  int turn_;  // 0, 90, 180 or 270
  int width_;
  int height_;
  std::unique_ptr<std::uint8_t[]> scratch_;
};

// The turned picture's top-left corner of width x height pixels (clipped
// to the turned picture), colours inverted when asked: what an encoder that
// reads only that corner needs, at the cost of that corner alone.
Image turnedCorner(const Image& src, Turn turn, bool invert, int width, int height);

}  // namespace tovi
