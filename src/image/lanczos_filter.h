// Per-output-position Lanczos-3 coefficient tables for one axis of a resize.
#pragma once

#include <cstdint>
#include <vector>

namespace tovi {

// Weights are fixed-point with this many fraction bits; every set sums to
// exactly 1 << kWeightBits, so a constant input stays exactly constant.
inline constexpr int kWeightBits = 14;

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

// The Lanczos-3 kernel itself, exposed for the table tests.
double lanczos3(double x);

}  // namespace tovi
