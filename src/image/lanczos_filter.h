// Per-output-position Lanczos-3 coefficient tables for one axis of a resize.
#pragma once

#include <cstdint>
#include <vector>

namespace tovi {

// Weights are fixed-point with this many fraction bits; every set sums to
// exactly 1 << weightBits, so a constant input stays exactly constant.
inline constexpr int weightBits = 14;

// One table per axis, built once per resize. Every output position reads
// exactly `taps` consecutive source samples starting at start[i]; positions
// whose real window is shorter carry zero weights, so the inner loops run a
// fixed count with no edge tests. `taps` is a multiple of the requested
// granule (the SIMD kernels consume weights two or four at a time).
struct FilterTable {
  int taps = 0;
  std::vector<int> start;
  std::vector<std::int16_t> weights;  // taps per output position

  const std::int16_t* weightsAt(int i) const {
    return weights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(taps);
  }
};

// Maps srcSize samples onto dstSize with the kernel sinc(x)*sinc(x/3),
// widened by the scale factor when shrinking. Pixel centres line up
// ((i + 0.5) * src / dst); windows that hit an edge are cut there and their
// weights renormalised. start[i] + taps stays within srcSize whenever
// taps <= srcSize; otherwise start[i] is 0 and callers pad the source.
FilterTable lanczos3Table(int srcSize, int dstSize, int granule);

// How far the quantised weights of one window have got: the next sample
// (counted from the window's start), the running total of its real weights
// and that total rounded.
struct WeightCursor {
  int next = 0;
  double running = 0.0;
  long previous = 0;
};

// The windows of one axis without their weights, for a shrink so large
// that lanczos3Table would hold millions of weights: for output positions
// first .. last-1, the source samples each one reads and the sum of its
// real weights, in memory proportional to the positions. The weights are
// made on demand, a run of them at a time, bit for bit those lanczos3Table
// gives (its trimming and padding only add zeros around them).
class Lanczos3Windows {
 public:
  Lanczos3Windows(int srcSize, int dstSize, int first, int last);

  int first() const { return first_; }
  int last() const { return first_ + static_cast<int>(lo_.size()); }
  // Window i reads source samples lo(i) .. hi(i)-1. Both never decrease
  // with i.
  int lo(int i) const { return lo_[static_cast<std::size_t>(i - first_)]; }
  int hi(int i) const { return lo(i) + n_[static_cast<std::size_t>(i - first_)]; }
  // The next `count` weights of window i, from sample lo(i) + cursor.next
  // on, into out; the cursor moves past them.
  void weights(int i, WeightCursor& cursor, int count, std::int16_t* out) const;

 private:
  double scale_ = 0.0;
  double stretch_ = 1.0;
  int first_;
  std::vector<int> lo_;
  std::vector<int> n_;
  std::vector<double> sum_;
};

// The Lanczos-3 kernel itself, exposed for the table tests.
double lanczos3(double x);

}  // namespace tovi
