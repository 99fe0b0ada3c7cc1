// Exact nearest-colour search in a palette of up to 256 colours (squared
// RGB distance, ties to the lower index). The colour cube is cut into
// 32 x 32 x 32 cells; the first time a colour falls into a cell, the cell
// gets the short list of palette entries that can be nearest to any point
// inside it, sorted by their distance to the cell, so a lookup tests a few
// entries instead of all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pixel/median_cut.h"

namespace tovi {

class PaletteLookup {
 public:
  explicit PaletteLookup(std::vector<Rgb> palette);
  // A lookup of the same palette for another thread: it reads the cells
  // `shared` has built (which must outlive it and build no more while it
  // is used) and builds the others in its own tables.
  static PaletteLookup sharing(const PaletteLookup& shared);

  // Builds every cell whose flag is set in `wanted` (one byte per cell,
  // gridCells of them, indexed as in nearest()), on the cores.
  static constexpr int gridCells = 32 * 32 * 32;
  static int cellOf(int r, int g, int b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }
  void buildCells(const std::uint8_t* wanted);

  int nearest(int r, int g, int b) {
    const std::uint32_t key = (static_cast<std::uint32_t>(r) << 16) |
                              (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
    // Photos repeat nearby colours; a direct-mapped cache on the full
    // 24-bit colour answers most lookups with one compare.
    Slot& slot = cache_[(key * 2654435761u) >> cacheShift_];
    if (slot.key == key) return slot.index;
    const int cell = cellOf(r, g, b);
    int index;
    if (shared_ != nullptr && shared_->cellStart_[cell] >= 0) {
      index = shared_->search(cell, r, g, b);
    } else {
      if (!cellStart_) makeCellTables();
      if (cellStart_[cell] < 0) buildCell(cell);
      index = search(cell, r, g, b);
    }
    slot.key = key;
    slot.index = index;
    return index;
  }

  const std::vector<Rgb>& palette() const { return palette_; }

  int distance(int index, int r, int g, int b) const {
    const Rgb& p = palette_[static_cast<std::size_t>(index)];
    const int dr = r - p.r, dg = g - p.g, db = b - p.b;
    return dr * dr + dg * dg + db * db;
  }

 private:
  // The entry's colour is held beside its index, so a search reads the
  // cell's list alone, not the palette at every step.
  struct Candidate {
    std::uint32_t lowerBound;  // squared distance from the cell to the entry
    std::uint8_t r, g, b;
    std::uint8_t index;
  };
  struct Slot {
    std::uint32_t key = 0xFFFFFFFFu;  // no 24-bit colour has this key
    std::int32_t index = 0;
  };
  static constexpr int cacheBits = 14;
  // A lookup sharing another's cells serves a piece of the picture: a
  // smaller cache, and cell tables made only when a colour falls outside
  // the shared cells (each is a few dozen pages to fault in per thread).
  static constexpr int sharingCacheBits = 12;
  PaletteLookup(std::vector<Rgb> palette, int cacheBits, bool cellTables);
  void makeCellTables();

  void buildCell(int cell);
  // Appends the cell's candidates to `into`, found among the n entries
  // (palette indices `index`) whose channels are among[0..2], padded to
  // `padded` with far-away points; returns how many.
  std::size_t candidatesAmong(int cell, const float* const among[3], const std::uint8_t* index, int n,
                              int padded, std::vector<Candidate>& into) const;
  int search(int cell, int r, int g, int b) const;

  std::vector<Rgb> palette_;
  // The palette again, one array per channel and padded to 256 entries with
  // far-away points, so the per-cell scans run over fixed-length arrays the
  // compiler vectorises (float: plain SSE2 has min, max and multiply for it,
  // and every value involved is an integer below 2^24, so exact).
  alignas(32) float channel_[3][256];
  std::unique_ptr<std::int32_t[]> cellStart_;
  std::unique_ptr<std::uint16_t[]> cellCount_;
  std::vector<Candidate> candidates_;
  std::unique_ptr<Slot[]> cache_;
  unsigned cacheShift_;
  const PaletteLookup* shared_ = nullptr;
};

}  // namespace tovi
