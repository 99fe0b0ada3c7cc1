#include "pixel/palette_lookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/work_pool.h"

namespace tovi {

PaletteLookup::PaletteLookup(std::vector<Rgb> palette) : PaletteLookup(std::move(palette), cacheBits, true) {}

PaletteLookup::PaletteLookup(std::vector<Rgb> palette, int bits, bool cellTables)
    : palette_(std::move(palette)),
      cache_(new Slot[std::size_t{1} << bits]),
      cacheShift_(static_cast<unsigned>(32 - bits)) {
  if (cellTables) makeCellTables();
  for (int i = 0; i < 256; ++i) {
    const bool used = i < static_cast<int>(palette_.size());
    // Far outside the cube on every channel: never a candidate.
    channel_[0][i] = used ? palette_[static_cast<std::size_t>(i)].r : 4096;
    channel_[1][i] = used ? palette_[static_cast<std::size_t>(i)].g : 4096;
    channel_[2][i] = used ? palette_[static_cast<std::size_t>(i)].b : 4096;
  }
}

void PaletteLookup::makeCellTables() {
  cellStart_.reset(new std::int32_t[gridCells]);
  cellCount_.reset(new std::uint16_t[gridCells]);
  std::fill_n(cellStart_.get(), gridCells, -1);
}

PaletteLookup PaletteLookup::sharing(const PaletteLookup& shared) {
  PaletteLookup own(shared.palette_, sharingCacheBits, false);
  own.shared_ = &shared;
  return own;
}

namespace {

// For the n entries of channels c[0..2] (n a multiple of 8, padded with
// far-away points): the squared distances from a box of integer points,
// lo to lo + 2 * half on each channel, to each entry's nearest and
// farthest point of it. With d the distance from the box's centre
// (lo + half), the farthest point is d + half away, the nearest
// max(d - half, 0), written without branches or max so the loop
// vectorises. Every value is a multiple of a quarter far below 2^22 for
// an entry inside the cube, so exact in a float.
void reachOf(const float* const c[3], int n, const float lo[3], float half, float* near, float* far) {
  for (int i = 0; i < n; ++i) {
    float f2 = 0, n2 = 0;
    for (int ch = 0; ch < 3; ++ch) {
      const float d = std::fabs(c[ch][i] - (lo[ch] + half));
      const float f = d + half;
      const float m = ((d - half) + std::fabs(d - half)) * 0.5f;
      f2 += f * f;
      n2 += m * m;
    }
    near[i] = n2;
    far[i] = f2;
  }
}

}  // namespace

void PaletteLookup::buildCells(const std::uint8_t* wanted) {
  // Cells go by blocks of 2 x 2 x 2. An entry that can be nearest to a
  // point of a cell can be nearest to that point of its block, so a cell's
  // candidates are found among its block's, a few dozen instead of all.
  std::vector<int> cells;
  std::vector<std::size_t> blockStart;  // cells of block k: blockStart[k] to blockStart[k + 1]
  for (int block = 0; block < gridCells / 8; ++block) {
    const int r = block >> 8, g = (block >> 4) & 15, b = block & 15;
    const std::size_t before = cells.size();
    for (int i = 0; i < 8; ++i) {
      const int cell = ((2 * r + (i >> 2)) << 10) | ((2 * g + ((i >> 1) & 1)) << 5) | (2 * b + (i & 1));
      if (wanted[cell] != 0 && cellStart_[cell] < 0) cells.push_back(cell);
    }
    if (cells.size() != before) blockStart.push_back(before);
  }
  const int blocks = static_cast<int>(blockStart.size());
  blockStart.push_back(cells.size());
  // A cell takes a few tenths of a microsecond, its block as much again.
  const int pieces = piecesFor(blocks, static_cast<double>(cells.size()), 512);
  std::vector<std::vector<Candidate>> found(static_cast<std::size_t>(pieces));
  // Per cell: its piece, and where its candidates start in that piece's list.
  std::vector<std::uint32_t> pieceOf(cells.size()), startIn(cells.size());
  std::vector<std::uint16_t> counts(cells.size());
  const int used = std::min(256, static_cast<int>(palette_.size()));
  inPieces(blocks, pieces, [&](int piece, int begin, int end) {
    std::vector<Candidate>& into = found[static_cast<std::size_t>(piece)];
    alignas(32) float near[256], far[256];
    alignas(32) float among[3][256];
    std::uint8_t amongIndex[256];
    const float* const all[3] = {channel_[0], channel_[1], channel_[2]};
    const float* const some[3] = {among[0], among[1], among[2]};
    for (int k = begin; k < end; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      const int cell0 = cells[blockStart[kk]];
      const float lo[3] = {static_cast<float>((cell0 >> 11) << 4),
                           static_cast<float>(((cell0 >> 6) & 15) << 4),
                           static_cast<float>(((cell0 >> 1) & 15) << 4)};
      reachOf(all, 256, lo, 7.5f, near, far);
      const float bound = *std::min_element(far, far + 256);
      int n = 0;
      for (int i = 0; i < used; ++i) {
        if (near[i] > bound) continue;
        for (int ch = 0; ch < 3; ++ch) among[ch][n] = channel_[ch][i];
        amongIndex[n++] = static_cast<std::uint8_t>(i);
      }
      const int padded = (n + 7) / 8 * 8;
      for (int i = n; i < padded; ++i) {
        for (int ch = 0; ch < 3; ++ch) among[ch][i] = 4096;
      }
      for (std::size_t i = blockStart[kk]; i < blockStart[kk + 1]; ++i) {
        pieceOf[i] = static_cast<std::uint32_t>(piece);
        startIn[i] = static_cast<std::uint32_t>(into.size());
        counts[i] = static_cast<std::uint16_t>(candidatesAmong(cells[i], some, amongIndex, n, padded, into));
      }
    }
  });
  std::vector<std::size_t> base(found.size());
  for (std::size_t piece = 0; piece < found.size(); ++piece) {
    base[piece] = candidates_.size();
    candidates_.insert(candidates_.end(), found[piece].begin(), found[piece].end());
  }
  for (std::size_t k = 0; k < cells.size(); ++k) {
    cellStart_[cells[k]] = static_cast<std::int32_t>(base[pieceOf[k]] + startIn[k]);
    cellCount_[cells[k]] = counts[k];
  }
}

void PaletteLookup::buildCell(int cell) {
  const std::size_t start = candidates_.size();
  std::uint8_t index[256];
  for (int i = 0; i < 256; ++i) index[i] = static_cast<std::uint8_t>(i);
  const float* const all[3] = {channel_[0], channel_[1], channel_[2]};
  const std::size_t count = candidatesAmong(cell, all, index, std::min(256, static_cast<int>(palette_.size())), 256,
                                            candidates_);
  cellStart_[cell] = static_cast<std::int32_t>(start);
  cellCount_[cell] = static_cast<std::uint16_t>(count);
}

std::size_t PaletteLookup::candidatesAmong(int cell, const float* const among[3], const std::uint8_t* index,
                                           int n, int padded, std::vector<Candidate>& into) const {
  if (n == 0) return 0;  // an empty palette
  const float lo[3] = {static_cast<float>((cell >> 10) << 3),
                       static_cast<float>(((cell >> 5) & 31) << 3),
                       static_cast<float>((cell & 31) << 3)};
  // No point of the cell is farther from its nearest entry than the
  // smallest "farthest corner" distance over all entries; an entry whose
  // nearest point of the cell lies beyond that can never win.
  alignas(32) float near[256];
  alignas(32) float far[256];
  reachOf(among, padded, lo, 3.5f, near, far);
  float bound = std::numeric_limits<float>::max();
  for (int i = 0; i < padded; ++i) bound = std::min(bound, far[i]);
  const std::size_t start = into.size();
  for (int i = 0; i < n; ++i) {
    if (near[i] <= bound) {
      const Rgb& p = palette_[index[i]];
      into.push_back({static_cast<std::uint32_t>(near[i]), p.r, p.g, p.b, index[i]});
    }
  }
  // Few candidates: insertion sort by distance to the cell, then index.
  Candidate* first = into.data() + start;
  Candidate* last = into.data() + into.size();
  for (Candidate* it = first + 1; it < last; ++it) {
    const Candidate v = *it;
    Candidate* j = it;
    for (; j > first && (j[-1].lowerBound > v.lowerBound); --j) *j = j[-1];
    *j = v;
  }
  return into.size() - start;
}

int PaletteLookup::search(int cell, int r, int g, int b) const {
  const Candidate* c = candidates_.data() + cellStart_[cell];
  const Candidate* end = c + cellCount_[cell];
  std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t bestIndex = 0;
  for (; c != end && c->lowerBound <= best; ++c) {
    const int dr = r - c->r, dg = g - c->g, db = b - c->b;
    const auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
    if (d < best || (d == best && c->index < bestIndex)) {
      best = d;
      bestIndex = c->index;
    }
  }
  return static_cast<int>(bestIndex);
}

}  // namespace tovi
