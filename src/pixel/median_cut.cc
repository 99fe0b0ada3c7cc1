#include "pixel/median_cut.h"

#include <algorithm>
#include <array>

namespace tovi {

ColourHistogram::ColourHistogram() : cells_(new Cell[kCells]) {
  for (int i = 0; i < kCells; ++i) cells_[i].count = 0;
  used_.reserve(4096);
}

namespace {

// A palette whose mean squared error is at most this (per channel, about
// 40 dB) is good enough: further colours would only add colour rows to
// the Sixel stream. Pictures with few colours (drawings, gradients, a
// single hue) stop well below the register limit.
constexpr double kEnoughMse = 6.0;
// A cut that removes less than this squared error per pixel of the whole
// picture is not worth a colour.
constexpr double kMinGainPerPixel = 0.2;

// One occupied grid cell: its mean colour decides where it falls in a cut.
struct Entry {
  std::array<std::uint8_t, 3> mean;
  std::uint32_t count;
  std::uint64_t sum[3];
};

struct Box {
  std::size_t begin, end;  // range in the entry array
  double error;            // squared error of its cells around its mean, all channels
  int channel;             // the channel of largest variance, where it is cut
  bool splittable;
};

// Moments on the cells' mean colours: sums of v and v^2 weighted by pixel
// count, exact in a double (at most 2^24 pixels of 255^2).
void measure(const std::vector<Entry>& entries, Box& box) {
  double n = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    const Entry& e = entries[i];
    n += e.count;
    for (int c = 0; c < 3; ++c) {
      const double v = e.mean[c];
      s[c] += v * e.count;
      q[c] += v * v * e.count;
    }
  }
  double var[3];
  for (int c = 0; c < 3; ++c) var[c] = q[c] - s[c] * s[c] / n;
  box.channel = static_cast<int>(std::max_element(var, var + 3) - var);
  box.error = box.end - box.begin > 1 ? std::max(0.0, var[0] + var[1] + var[2]) : 0;
  box.splittable = box.error > 0;
}

// The value t of `channel` that splits the box into cells <= t and > t
// with the least squared error left in the two halves (the largest
// |S_low|^2 / n_low + |S_high|^2 / n_high), and how much error that cut
// removes.
struct Cut {
  int value;
  double gain;
};

Cut bestCut(const std::vector<Entry>& entries, const Box& box) {
  const int ch = box.channel;
  double count[256] = {}, sum[256][3] = {};
  int lo = 255, hi = 0;
  for (std::size_t i = box.begin; i < box.end; ++i) {
    const Entry& e = entries[i];
    const int v = e.mean[ch];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    count[v] += e.count;
    for (int c = 0; c < 3; ++c) sum[v][c] += static_cast<double>(e.mean[c]) * e.count;
  }
  double n = 0, total[3] = {0, 0, 0};
  for (int v = lo; v <= hi; ++v) {
    n += count[v];
    for (int c = 0; c < 3; ++c) total[c] += sum[v][c];
  }
  Cut cut{lo, 0};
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
      cut.value = v;
    }
  }
  cut.gain = best - (total[0] * total[0] + total[1] * total[1] + total[2] * total[2]) / n;
  return cut;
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
  if (entries.empty() || maxColours < 1) return {};

  std::vector<Box> boxes;
  boxes.reserve(static_cast<std::size_t>(maxColours));
  boxes.push_back({0, entries.size(), 0, 0, false});
  measure(entries, boxes[0]);
  double pixels = 0;
  for (const Entry& e : entries) pixels += e.count;
  double error = boxes[0].error;

  // The box holding the most squared error is cut next, where the cut
  // removes the most of it. (Cutting the box of widest range instead
  // spends colours on rare outliers and leaves smooth areas banded.)
  while (static_cast<int>(boxes.size()) < maxColours && error > kEnoughMse * 3 * pixels) {
    std::size_t pick = boxes.size();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].splittable && (pick == boxes.size() || boxes[i].error > boxes[pick].error)) {
        pick = i;
      }
    }
    if (pick == boxes.size() || boxes[pick].error < kMinGainPerPixel * pixels) break;
    Box& box = boxes[pick];
    const Cut cut = bestCut(entries, box);
    if (cut.gain < kMinGainPerPixel * pixels) {
      box.splittable = false;
      continue;
    }
    const int ch = box.channel;
    const auto mid =
        std::partition(entries.begin() + static_cast<std::ptrdiff_t>(box.begin),
                       entries.begin() + static_cast<std::ptrdiff_t>(box.end),
                       [ch, v = cut.value](const Entry& e) { return e.mean[ch] <= v; });
    Box upper{static_cast<std::size_t>(mid - entries.begin()), box.end, 0, 0, false};
    box.end = upper.begin;
    error -= box.error;
    measure(entries, box);
    measure(entries, upper);
    error += box.error + upper.error;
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
