// PNG row filters (filter method 0): every byte is predicted from its left
// neighbour, the byte above and the one above-left, and the residuals are
// what deflate sees. Good predictions give small residuals, which deflate
// codes in fewer bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovi {

enum class PngFilter : std::uint8_t {
  none = 0,
  sub = 1,
  up = 2,
  average = 3,
  paeth = 4,
  // Per row, the filter whose residuals have the smallest sum of absolute
  // values taken as signed bytes (the usual heuristic; it needs no deflate
  // trial and costs about a millisecond for a 560 x 420 frame).
  adaptive = 255,
};

// Filters the rows of one picture in turn. Holds the scratch rows, so a
// picture costs one allocation, not one per row.
class PngRowFilter {
 public:
  // `rowBytes` bytes per row, `bytesPerPixel` 3 (RGB) or 4 (RGBA).
  PngRowFilter(PngFilter filter, std::size_t rowBytes, int bytesPerPixel);

  // Writes the filter-type byte and the rowBytes filtered bytes to out.
  // `above` is the previous row as it was before filtering, or nullptr for
  // the first row.
  void filterRow(const std::uint8_t* row, const std::uint8_t* above, std::uint8_t* out);

 private:
  PngFilter filter_;
  std::size_t rowBytes_;
  int bytesPerPixel_;
  std::vector<std::uint8_t> zeros_;    // the row above the first
  std::vector<std::uint8_t> scratch_;  // one candidate row per filter
};

}  // namespace tovi
