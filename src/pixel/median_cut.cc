#include "pixel/median_cut.h"

#include <algorithm>
#include <array>
#include <memory>

namespace tovi {

namespace {

// One distinct colour and how many pixels have it.
struct Entry {
  std::array<std::uint8_t, 3> colour;
  std::uint32_t count;
};

struct Box {
  std::size_t begin, end;  // range in the entry array
  double error;            // squared error of its pixels around its mean, all channels
  int channel;             // the channel of largest variance, where it is cut
};

// Sorts 24-bit keys by three byte-wide counting passes: a picture has up
// to a few million pixels and the keys no more than three bytes.
void radixSort(std::vector<std::uint32_t>& keys) {
  std::unique_ptr<std::uint32_t[]> tmp(new std::uint32_t[keys.size()]);
  std::uint32_t* from = keys.data();
  std::uint32_t* to = tmp.get();
  const std::size_t n = keys.size();
  for (int shift = 0; shift < 24; shift += 8) {
    std::size_t count[257] = {};
    for (std::size_t i = 0; i < n; ++i) ++count[((from[i] >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  // Three passes leave the result in the scratch array.
  std::copy(from, from + n, keys.data());
}

// Moments over the box's pixels, exact in a double (fewer than 2^30 pixels
// of 255^2).
void measure(const std::vector<Entry>& entries, Box& box) {
  double n = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    const Entry& e = entries[i];
    n += e.count;
    for (int c = 0; c < 3; ++c) {
      const double v = e.colour[c];
      s[c] += v * e.count;
      q[c] += v * v * e.count;
    }
  }
  double var[3];
  for (int c = 0; c < 3; ++c) var[c] = q[c] - s[c] * s[c] / n;
  box.channel = static_cast<int>(std::max_element(var, var + 3) - var);
  box.error = box.end - box.begin > 1 ? std::max(0.0, var[0] + var[1] + var[2]) : 0;
}

// The value t of the box's channel that splits it into colours <= t and
// > t with the least squared error left in the two halves (the largest
// |S_low|^2 / n_low + |S_high|^2 / n_high).
int bestCut(const std::vector<Entry>& entries, const Box& box) {
  const int ch = box.channel;
  double count[256] = {}, sum[256][3] = {};
  int lo = 255, hi = 0;
  for (std::size_t i = box.begin; i < box.end; ++i) {
    const Entry& e = entries[i];
    const int v = e.colour[ch];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    count[v] += e.count;
    for (int c = 0; c < 3; ++c) sum[v][c] += static_cast<double>(e.colour[c]) * e.count;
  }
  double n = 0, total[3] = {0, 0, 0};
  for (int v = lo; v <= hi; ++v) {
    n += count[v];
    for (int c = 0; c < 3; ++c) total[c] += sum[v][c];
  }
  int cut = lo;
  double best = -1, nLow = 0, low[3] = {0, 0, 0};
  for (int v = lo; v < hi; ++v) {
    nLow += count[v];
    for (int c = 0; c < 3; ++c) low[c] += sum[v][c];
    if (count[v] == 0) continue;  // same halves as the previous value
    double a = 0, b = 0;
    for (int c = 0; c < 3; ++c) {
      a += low[c] * low[c];
      b += (total[c] - low[c]) * (total[c] - low[c]);
    }
    const double score = a / nLow + b / (n - nLow);
    if (score > best) {
      best = score;
      cut = v;
    }
  }
  return cut;
}

}  // namespace

std::vector<Rgb> ColourHistogram::medianCut(int maxColours) {
  if (keys_.empty() || maxColours < 1) return {};
  radixSort(keys_);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < keys_.size();) {
    std::size_t j = i + 1;
    while (j < keys_.size() && keys_[j] == keys_[i]) ++j;
    const std::uint32_t k = keys_[i];
    entries.push_back({{static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8),
                        static_cast<std::uint8_t>(k)},
                       static_cast<std::uint32_t>(j - i)});
    i = j;
  }

  std::vector<Box> boxes;
  boxes.reserve(static_cast<std::size_t>(maxColours));
  boxes.push_back({0, entries.size(), 0, 0});
  measure(entries, boxes[0]);

  // The box holding the most squared error is cut next, where the cut
  // removes the most of it. (Cutting the box of widest range instead
  // spends colours on rare outliers and leaves smooth areas banded.) No
  // cut is refused for saving too little: a smooth gradient's boxes each
  // hold little error, yet every colour left out of it is a visible step.
  while (static_cast<int>(boxes.size()) < maxColours) {
    std::size_t pick = 0;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
      if (boxes[i].error > boxes[pick].error) pick = i;
    }
    Box& box = boxes[pick];
    if (box.error <= 0) break;  // every box holds a single colour
    const int ch = box.channel;
    const int value = bestCut(entries, box);
    const auto mid =
        std::partition(entries.begin() + static_cast<std::ptrdiff_t>(box.begin),
                       entries.begin() + static_cast<std::ptrdiff_t>(box.end),
                       [ch, value](const Entry& e) { return e.colour[ch] <= value; });
    Box upper{static_cast<std::size_t>(mid - entries.begin()), box.end, 0, 0};
    if (upper.begin == box.begin || upper.begin == box.end) {
      box.error = 0;  // rounding in the moments: nothing left to cut apart
      continue;
    }
    box.end = upper.begin;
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
      for (int c = 0; c < 3; ++c) s[c] += std::uint64_t{entries[i].colour[c]} * entries[i].count;
    }
    palette.push_back({static_cast<std::uint8_t>((s[0] + n / 2) / n),
                       static_cast<std::uint8_t>((s[1] + n / 2) / n),
                       static_cast<std::uint8_t>((s[2] + n / 2) / n)});
  }
  return palette;
}

}  // namespace tovi
