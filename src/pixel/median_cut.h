// Median-cut colour quantiser: a histogram of the picture's colours, cut
// into at most N boxes, each box represented by the mean of its pixels.
// It stops early when the palette is already close to the picture: every
// colour costs bytes in a Sixel stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tovi {

struct Rgb {
  std::uint8_t r, g, b;
};

// Counts colours on a coarse grid but keeps the exact 8-bit sums of every
// cell, so a box's colour is the true mean of its pixels and only the cut
// positions are limited to the grid.
class ColourHistogram {
 public:
  ColourHistogram();

  void add(unsigned r, unsigned g, unsigned b) {
    const unsigned key = ((r >> kDrop) << (2 * kBits)) | ((g >> kDrop) << kBits) | (b >> kDrop);
    Cell& c = cells_[key];
    if (c.count == 0) {
      used_.push_back(key);
      c.r = c.g = c.b = 0;
    }
    ++c.count;
    c.r += r;
    c.g += g;
    c.b += b;
  }

  // At most `maxColours` colours; fewer when the picture has fewer cells,
  // when the palette's mean squared error is down to a few levels, or when
  // no cut removes enough error to be worth a colour.
  std::vector<Rgb> medianCut(int maxColours) const;

 private:
  // 16 bytes a cell: the sums fit in 32 bits as long as no more than 2^24
  // pixels are added (callers sample larger pictures). Six bits a channel:
  // with five, cuts are coarse enough that some photos' streams grow.
  struct Cell {
    std::uint32_t r, g, b, count;
  };
  static constexpr int kBits = 6;
  static constexpr int kDrop = 8 - kBits;
  static constexpr int kCells = 1 << (3 * kBits);
  // Only cells listed in used_ are ever read, so the table needs no clearing
  // beyond the counts (see the constructor).
  std::unique_ptr<Cell[]> cells_;
  std::vector<std::uint32_t> used_;
};

}  // namespace tovi
