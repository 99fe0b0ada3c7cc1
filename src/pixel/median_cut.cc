#include "pixel/median_cut.h"

#include <algorithm>
#include <array>

namespace tovi {

ColourHistogram::ColourHistogram() : cells_(new Cell[kCells]) {
  for (int i = 0; i < kCells; ++i) cells_[i].count = 0;
  used_.reserve(4096);
}

namespace {

// One occupied grid cell: its mean colour decides where it falls in a cut.
struct Entry {
  std::array<std::uint8_t, 3> mean;
  std::uint32_t count;
  std::uint64_t sum[3];
};

struct Box {
  std::size_t begin, end;  // range in the entry array
  int widestChannel;
  int range;  // 0 for a box that cannot be cut
};

void measure(const std::vector<Entry>& entries, Box& box) {
  std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min<int>(lo[c], entries[i].mean[c]);
      hi[c] = std::max<int>(hi[c], entries[i].mean[c]);
    }
  }
  box.widestChannel = 0;
  for (int c = 1; c < 3; ++c) {
    if (hi[c] - lo[c] > hi[box.widestChannel] - lo[box.widestChannel]) box.widestChannel = c;
  }
  box.range = box.end - box.begin > 1 ? hi[box.widestChannel] - lo[box.widestChannel] : 0;
}

}  // namespace

std::vector<Rgb> ColourHistogram::medianCut(int maxColours) const {
  std::vector<Entry> entries;
  entries.reserve(used_.size());
  for (std::uint32_t key : used_) {
    const Cell& c = cells_[key];
    Entry e;
    e.count = c.count;
    e.sum[0] = c.r;
    e.sum[1] = c.g;
    e.sum[2] = c.b;
    for (int ch = 0; ch < 3; ++ch) {
      e.mean[ch] = static_cast<std::uint8_t>((e.sum[ch] + c.count / 2) / c.count);
    }
    entries.push_back(e);
  }

  std::vector<Box> boxes;
  if (entries.empty() || maxColours < 1) return {};
  boxes.push_back({0, entries.size(), 0, 0});
  measure(entries, boxes[0]);

  while (static_cast<int>(boxes.size()) < maxColours) {
    // The box spanning the widest range of any one channel is cut next.
    // (Weighting the range by the box's pixel count was tried: it spends
    // colours on smooth areas and makes photos 15-20 % longer in Sixel.)
    std::size_t pick = boxes.size();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].range > 0 && (pick == boxes.size() || boxes[i].range > boxes[pick].range)) {
        pick = i;
      }
    }
    if (pick == boxes.size()) break;  // every box holds one cell
    Box& box = boxes[pick];
    const int ch = box.widestChannel;

    // Cut at the pixel median of the widest channel, so both halves hold
    // about as many pixels: count pixels per channel value, find the value
    // where half the pixels are reached, and partition the cells around it
    // (linear, where sorting every box would dominate the whole encoder).
    std::uint64_t perValue[256] = {};
    std::uint64_t total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      perValue[entries[i].mean[ch]] += entries[i].count;
      total += entries[i].count;
    }
    int median = 0;
    for (std::uint64_t acc = 0; median < 255; ++median) {
      acc += perValue[median];
      if (acc * 2 >= total) break;
    }
    auto first = entries.begin() + static_cast<std::ptrdiff_t>(box.begin);
    auto last = entries.begin() + static_cast<std::ptrdiff_t>(box.end);
    auto mid =
        std::partition(first, last, [ch, median](const Entry& e) { return e.mean[ch] <= median; });
    // The median is the box's top value when one value holds most pixels:
    // then that value alone forms the upper half, so neither half is empty.
    if (mid == last) {
      mid =
          std::partition(first, last, [ch, median](const Entry& e) { return e.mean[ch] < median; });
    }
    const std::size_t cut = static_cast<std::size_t>(mid - entries.begin());

    Box upper{cut, box.end, 0, 0};
    box.end = cut;
    measure(entries, box);
    measure(entries, upper);
    boxes.push_back(upper);
  }

  std::vector<Rgb> palette;
  palette.reserve(boxes.size());
  for (const Box& box : boxes) {
    std::uint64_t n = 0, s[3] = {0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
      n += entries[i].count;
      for (int c = 0; c < 3; ++c) s[c] += entries[i].sum[c];
    }
    palette.push_back({static_cast<std::uint8_t>((s[0] + n / 2) / n),
                       static_cast<std::uint8_t>((s[1] + n / 2) / n),
                       static_cast<std::uint8_t>((s[2] + n / 2) / n)});
  }
  return palette;
}

}  // namespace tovi
