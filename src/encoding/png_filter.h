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

// Filters the rows of one picture in turn, top to bottom. Takes the
// picture's RGBA rows and packs them to RGB first for an opaque picture
// (written without alpha); keeps the previous packed row as the row above.
// Holds its buffers, so a picture costs one allocation, not one per row.
class PngRowFilter {
 public:
  PngRowFilter(PngFilter filter, int width, bool opaque);

  // Bytes per packed row: width x 3 for an opaque picture, else width x 4.
  std::size_t rowBytes() const { return rowBytes_; }

  // Writes the filter-type byte and the rowBytes() filtered bytes of the
  // next row to out.
  void filterNext(const std::uint8_t* rgba, std::uint8_t* out);

  // Takes `rgba` as the row above the next one without filtering it: a
  // filter that starts in the middle of a picture gives its rows the bytes
  // a filter that went from the top would.
  void startBelow(const std::uint8_t* rgba);

 private:
  PngFilter filter_;
  int width_;
  bool opaque_;
  std::size_t rowBytes_;
  std::vector<std::uint8_t> rows_;     // two packed rows; the first "above" is zeros
  std::size_t current_ = 0;            // the slot the next row goes to
  std::vector<std::uint8_t> scratch_;  // one candidate row per filter
};

}  // namespace tovi
