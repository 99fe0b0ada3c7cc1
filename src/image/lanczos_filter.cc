#include "image/lanczos_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovi {

namespace {

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

}  // namespace

double lanczos3(double x) {
  if (x <= -3.0 || x >= 3.0) return 0.0;
  return sinc(x) * sinc(x / 3.0);
}

FilterTable lanczos3Table(int srcSize, int dstSize, int granule) {
  FilterTable table;
  if (srcSize <= 0 || dstSize <= 0) return table;

  const double scale = static_cast<double>(srcSize) / dstSize;
  // Shrinking stretches the kernel over `scale` source samples per lobe so
  // that it low-passes below the new Nyquist limit instead of aliasing.
  const double stretch = std::max(1.0, scale);
  const double support = 3.0 * stretch;
  const int maxWindow =
      std::min(srcSize, static_cast<int>(std::ceil(2.0 * support)) + 2);

  // First pass: real weights per position, quantised, trimmed to their
  // non-zero span. Kept flat: one allocation for the whole axis.
  std::vector<std::int16_t> quantised(static_cast<std::size_t>(dstSize) *
                                      static_cast<std::size_t>(maxWindow));
  std::vector<int> first(static_cast<std::size_t>(dstSize));
  std::vector<int> length(static_cast<std::size_t>(dstSize));
  std::vector<double> real(static_cast<std::size_t>(maxWindow));
  constexpr int kOne = 1 << kWeightBits;

  for (int i = 0; i < dstSize; ++i) {
    const double centre = (i + 0.5) * scale;
    int lo = static_cast<int>(std::max(centre - support + 0.5, 0.0));
    int hi = static_cast<int>(std::min(centre + support + 0.5, static_cast<double>(srcSize)));
    lo = std::min(lo, srcSize - 1);
    hi = std::clamp(hi, lo + 1, std::min(srcSize, lo + maxWindow));
    const int n = hi - lo;

    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
      real[k] = lanczos3((lo + k + 0.5 - centre) / stretch);
      sum += real[k];
    }
    std::int16_t* q = quantised.data() + static_cast<std::size_t>(i) * maxWindow;
    if (sum <= 0.0) {
      // Cannot happen for a window that holds the kernel's centre; keep the
      // nearest sample rather than divide by nothing.
      std::fill(q, q + n, std::int16_t{0});
      q[std::min(n - 1, std::max(0, static_cast<int>(centre) - lo))] = kOne;
    } else {
      // Rounding the running total instead of each weight keeps every set
      // summing to exactly kOne with each weight off by less than one unit,
      // even for thousands of tiny weights when shrinking a lot.
      double running = 0.0;
      long previous = 0;
      for (int k = 0; k < n; ++k) {
        running += real[k] / sum;
        const long now = (k == n - 1) ? kOne : std::lround(running * kOne);
        q[k] = static_cast<std::int16_t>(now - previous);
        previous = now;
      }
    }
    int a = 0;
    int b = n;
    while (a < b - 1 && q[a] == 0) ++a;
    while (b - 1 > a && q[b - 1] == 0) --b;
    first[i] = lo + a;
    length[i] = b - a;
    if (a > 0) std::copy(q + a, q + b, q);
  }

  // Trimming can move a window's start past the next one's (a window that
  // lands exactly on a sample keeps one weight). Streaming callers need
  // starts that never go back, so each start becomes the smallest start at
  // or after it, and the tap count covers the widened windows.
  std::vector<int> start(first);
  for (int i = dstSize - 2; i >= 0; --i) start[i] = std::min(start[i], start[i + 1]);
  int widest = 1;
  for (int i = 0; i < dstSize; ++i) widest = std::max(widest, first[i] + length[i] - start[i]);

  // Second pass: one fixed tap count; windows slid left where the padded
  // count would run past the end, with the weights moved along.
  table.taps = (widest + granule - 1) / granule * granule;
  table.start.resize(static_cast<std::size_t>(dstSize));
  table.weights.assign(static_cast<std::size_t>(dstSize) * table.taps, 0);
  const int lastStart = std::max(0, srcSize - table.taps);
  for (int i = 0; i < dstSize; ++i) {
    const int s = std::clamp(start[i], 0, lastStart);
    const int offset = first[i] - s;
    table.start[i] = s;
    const std::int16_t* q = quantised.data() + static_cast<std::size_t>(i) * maxWindow;
    std::copy(q, q + length[i],
              table.weights.begin() + static_cast<std::ptrdiff_t>(i) * table.taps + offset);
  }
  return table;
}

}  // namespace tovi
