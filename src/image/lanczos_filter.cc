#include "image/lanczos_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numeric/round_half_away.h"

namespace tovi {

namespace {

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

constexpr int unitWeight = 1 << weightBits;

double centreOf(int i, double scale) { return (i + 0.5) * scale; }

double realWeight(double centre, int lo, int k, double stretch) {
  return lanczos3((lo + k + 0.5 - centre) / stretch);
}

// Where each window lies and what its real weights are, shared by the
// table and the windows so that both give the same weights to the bit.
struct AxisShape {
  int srcSize;
  double scale;
  // Shrinking stretches the kernel over `scale` source samples per lobe so
  // that it low-passes below the new Nyquist limit instead of aliasing.
  double stretch;
  double support;
  int maxWindow;

  AxisShape(int src, int dst)
      : srcSize(src),
        scale(static_cast<double>(src) / dst),
        stretch(std::max(1.0, scale)),
        support(3.0 * stretch),
        maxWindow(std::min(src, static_cast<int>(std::ceil(2.0 * support)) + 2)) {}

  double centre(int i) const { return centreOf(i, scale); }

  // Window of the output position at `centre`: source samples lo .. lo+n-1.
  void window(double centre, int& lo, int& n) const {
    // floor(x + 0.5), not roundHalfAway: just below a half the two differ,
    // and with them the window's ends and the weight tables.
    lo = static_cast<int>(std::max(centre - support + 0.5, 0.0));
    int hi = static_cast<int>(std::min(centre + support + 0.5, static_cast<double>(srcSize)));
    lo = std::min(lo, srcSize - 1);
    hi = std::clamp(hi, lo + 1, std::min(srcSize, lo + maxWindow));
    n = hi - lo;
  }

  double real(double centre, int lo, int k) const { return realWeight(centre, lo, k, stretch); }
};

// Weight k of n from the running total: rounding the total instead of each
// weight keeps every set summing to exactly unitWeight with each weight off by
// less than one unit, even for thousands of tiny weights when shrinking a
// lot.
inline std::int16_t nextWeight(double real, double sum, int k, int n, double& running,
                               long& previous) {
  running += real / sum;
  const long now = (k == n - 1) ? unitWeight : roundHalfAway(running * unitWeight);
  const auto q = static_cast<std::int16_t>(now - previous);
  previous = now;
  return q;
}

// A window whose real weights sum to nothing cannot hold the kernel's
// centre; it keeps the nearest sample rather than divide by nothing.
inline int nearestTap(double centre, int lo, int n) {
  return std::min(n - 1, std::max(0, static_cast<int>(centre) - lo));
}

}  // namespace

double lanczos3(double x) {
  if (x <= -3.0 || x >= 3.0) return 0.0;
  return sinc(x) * sinc(x / 3.0);
}

Lanczos3Windows::Lanczos3Windows(int srcSize, int dstSize, int first, int last)
    : first_(first) {
  if (srcSize <= 0 || dstSize <= 0 || first >= last) return;
  const AxisShape shape(srcSize, dstSize);
  scale_ = shape.scale;
  stretch_ = shape.stretch;
  const auto count = static_cast<std::size_t>(last - first);
  lo_.resize(count);
  n_.resize(count);
  sum_.resize(count);
  for (int i = first; i < last; ++i) {
    const double centre = shape.centre(i);
    int lo = 0, n = 0;
    shape.window(centre, lo, n);
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += shape.real(centre, lo, k);
    const auto at = static_cast<std::size_t>(i - first);
    lo_[at] = lo;
    n_[at] = n;
    sum_[at] = sum;
  }
}

void Lanczos3Windows::weights(int i, WeightCursor& cursor, int count, std::int16_t* out) const {
  const auto at = static_cast<std::size_t>(i - first_);
  const int lo = lo_[at];
  const int n = n_[at];
  const double sum = sum_[at];
  const double centre = centreOf(i, scale_);
  const int end = cursor.next + count;
  if (sum <= 0.0) {
    const int tap = nearestTap(centre, lo, n);
    for (int k = cursor.next; k < end; ++k) {
      *out++ = k == tap ? std::int16_t{unitWeight} : std::int16_t{0};
    }
  } else {
    for (int k = cursor.next; k < end; ++k)
      *out++ = nextWeight(realWeight(centre, lo, k, stretch_), sum, k, n, cursor.running,
                          cursor.previous);
  }
  cursor.next = end;
}

FilterTable lanczos3Table(int srcSize, int dstSize, int granule) {
  FilterTable table;
  if (srcSize <= 0 || dstSize <= 0) return table;

  const AxisShape shape(srcSize, dstSize);
  const int maxWindow = shape.maxWindow;

  // First pass: real weights per position, quantised, trimmed to their
  // non-zero span. Kept flat: one allocation for the whole axis.
  std::vector<std::int16_t> quantised(static_cast<std::size_t>(dstSize) *
                                      static_cast<std::size_t>(maxWindow));
  std::vector<int> first(static_cast<std::size_t>(dstSize));
  std::vector<int> length(static_cast<std::size_t>(dstSize));
  std::vector<double> real(static_cast<std::size_t>(maxWindow));

  for (int i = 0; i < dstSize; ++i) {
    const double centre = shape.centre(i);
    int lo = 0, n = 0;
    shape.window(centre, lo, n);

    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
      real[k] = shape.real(centre, lo, k);
      sum += real[k];
    }
    std::int16_t* q = quantised.data() + static_cast<std::size_t>(i) * maxWindow;
    if (sum <= 0.0) {
      std::fill(q, q + n, std::int16_t{0});
      q[nearestTap(centre, lo, n)] = unitWeight;
    } else {
      double running = 0.0;
      long previous = 0;
      for (int k = 0; k < n; ++k) q[k] = nextWeight(real[k], sum, k, n, running, previous);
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
