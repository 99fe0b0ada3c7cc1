// Median-cut colour quantiser: the picture's distinct colours with their
// pixel counts, cut into boxes until there are as many boxes as colours
// wanted (or every box holds a single colour), each box represented by the
// mean of its pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace tovi {

struct Rgb {
  std::uint8_t r, g, b;
};

// Collects the exact 24-bit colours added; the cut works on the distinct
// ones. Exact colours matter for smooth gradients: a grid of cells several
// levels wide leaves a gradient of few hues with a few dozen boxes and
// visible steps, however many registers the terminal has.
class ColourHistogram {
 public:
  void reserve(std::size_t pixels) { keys_.reserve(pixels); }

  void add(unsigned r, unsigned g, unsigned b) { keys_.push_back((r << 16) | (g << 8) | b); }
  bool empty() const { return keys_.empty(); }

  // At most `maxColours` colours, fewer only when the picture has fewer
  // distinct colours. Sorts the collected colours in place.
  std::vector<Rgb> medianCut(int maxColours);

 private:
  std::vector<std::uint32_t> keys_;
};

}  // namespace tovi
