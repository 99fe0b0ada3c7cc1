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

void PaletteLookup::buildCells(const std::uint8_t* wanted) {
  std::vector<int> cells;
  for (int cell = 0; cell < gridCells; ++cell) {
    if (wanted[cell] != 0 && cellStart_[cell] < 0) cells.push_back(cell);
  }
  // A cell takes about a microsecond.
  const int pieces = piecesFor(static_cast<int>(cells.size()), static_cast<double>(cells.size()), 256);
  std::vector<std::vector<Candidate>> found(static_cast<std::size_t>(pieces));
  // Per cell: its piece, and where its candidates start in that piece's list.
  std::vector<std::uint32_t> pieceOf(cells.size()), startIn(cells.size());
  std::vector<std::uint16_t> counts(cells.size());
  inPieces(static_cast<int>(cells.size()), pieces, [&](int piece, int begin, int end) {
    std::vector<Candidate>& into = found[static_cast<std::size_t>(piece)];
    for (int i = begin; i < end; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      pieceOf[k] = static_cast<std::uint32_t>(piece);
      startIn[k] = static_cast<std::uint32_t>(into.size());
      counts[k] = static_cast<std::uint16_t>(candidatesOf(cells[k], into));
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
  const std::size_t count = candidatesOf(cell, candidates_);
  cellStart_[cell] = static_cast<std::int32_t>(start);
  cellCount_[cell] = static_cast<std::uint16_t>(count);
}

std::size_t PaletteLookup::candidatesOf(int cell, std::vector<Candidate>& into) const {
  const float lo[3] = {static_cast<float>((cell >> 10) << 3),
                       static_cast<float>(((cell >> 5) & 31) << 3),
                       static_cast<float>((cell & 31) << 3)};
  // No point of the cell is farther from its nearest entry than the
  // smallest "farthest corner" distance over all entries; an entry whose
  // nearest point of the cell lies beyond that can never win.
  alignas(32) float near[256];
  alignas(32) float far[256];
  // Per channel, with d the distance from the cell's centre (lo + 3.5):
  // the farthest point of the cell is d + 3.5 away, the nearest
  // max(d - 3.5, 0), written without branches or max so the loop vectorises.
  for (int i = 0; i < 256; ++i) {
    float f2 = 0, n2 = 0;
    for (int c = 0; c < 3; ++c) {
      const float d = std::fabs(channel_[c][i] - (lo[c] + 3.5f));
      const float f = d + 3.5f;
      const float n = ((d - 3.5f) + std::fabs(d - 3.5f)) * 0.5f;
      f2 += f * f;
      n2 += n * n;
    }
    near[i] = n2;
    far[i] = f2;
  }
  float bound = far[0];
  for (int i = 1; i < 256; ++i) bound = std::min(bound, far[i]);
  const std::size_t start = into.size();
  const int used = std::min(256, static_cast<int>(palette_.size()));
  for (int i = 0; i < used; ++i) {
    if (near[i] <= bound) {
      const Rgb& p = palette_[static_cast<std::size_t>(i)];
      into.push_back({static_cast<std::uint32_t>(near[i]), p.r, p.g, p.b, static_cast<std::uint8_t>(i)});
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
