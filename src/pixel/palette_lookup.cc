#include "pixel/palette_lookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovi {

namespace {
constexpr int gridCells = 32 * 32 * 32;
}

PaletteLookup::PaletteLookup(std::vector<Rgb> palette)
    : palette_(std::move(palette)),
      cellStart_(new std::int32_t[gridCells]),
      cellCount_(new std::uint16_t[gridCells]),
      cache_(new Slot[1 << cacheBits]) {
  std::fill_n(cellStart_.get(), gridCells, -1);
  for (int i = 0; i < 256; ++i) {
    const bool used = i < static_cast<int>(palette_.size());
    // Far outside the cube on every channel: never a candidate.
    channel_[0][i] = used ? palette_[static_cast<std::size_t>(i)].r : 4096;
    channel_[1][i] = used ? palette_[static_cast<std::size_t>(i)].g : 4096;
    channel_[2][i] = used ? palette_[static_cast<std::size_t>(i)].b : 4096;
  }
}

void PaletteLookup::buildCell(int cell) {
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
  const std::size_t start = candidates_.size();
  for (int i = 0; i < 256; ++i) {
    if (near[i] <= bound) {
      candidates_.push_back({static_cast<std::uint32_t>(near[i]), static_cast<std::uint32_t>(i)});
    }
  }
  // Few candidates: insertion sort by distance to the cell, then index.
  Candidate* first = candidates_.data() + start;
  Candidate* last = candidates_.data() + candidates_.size();
  for (Candidate* it = first + 1; it < last; ++it) {
    const Candidate v = *it;
    Candidate* j = it;
    for (; j > first && (j[-1].lowerBound > v.lowerBound); --j) *j = j[-1];
    *j = v;
  }
  cellStart_[cell] = static_cast<std::int32_t>(start);
  cellCount_[cell] = static_cast<std::uint16_t>(candidates_.size() - start);
}

int PaletteLookup::search(int cell, int r, int g, int b) const {
  const Candidate* c = candidates_.data() + cellStart_[cell];
  const Candidate* end = c + cellCount_[cell];
  std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t bestIndex = 0;
  for (; c != end && c->lowerBound <= best; ++c) {
    const Rgb& p = palette_[c->index];
    const int dr = r - p.r, dg = g - p.g, db = b - p.b;
    const auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
    if (d < best || (d == best && c->index < bestIndex)) {
      best = d;
      bestIndex = c->index;
    }
  }
  return static_cast<int>(bestIndex);
}

}  // namespace tovi
