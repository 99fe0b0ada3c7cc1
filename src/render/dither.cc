#include "render/dither.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace tovi {

double quantize(double val, int levels) {
  const double step = 255.0 / (levels - 1);
  return std::round(val / step) * step;
}

namespace {

constexpr int ditherLevels = 6;

// quantize(v, 6) without its division and rounding on the critical path:
// quantize is monotonic in v (a correctly rounded division followed by
// round), so the level of v is the number of thresholds at or below it,
// where each threshold is the smallest double that reaches the next level.
// They are found once with quantize itself, so both agree on every double,
// including the halves (25.5 and up go up).
class LevelFinder {
 public:
  LevelFinder() {
    for (int k = 1; k < ditherLevels; ++k) {
      const double level = 51.0 * k;
      double t = 51.0 * (k - 0.5);
      while (quantize(std::nextafter(t, -HUGE_VAL), ditherLevels) >= level) {
        t = std::nextafter(t, -HUGE_VAL);
      }
      while (quantize(t, ditherLevels) < level) t = std::nextafter(t, HUGE_VAL);
      above_[k - 1] = t;
    }
    above_[ditherLevels - 1] = HUGE_VAL;
  }

  // The level index 0..5 of v in 0..255. v / 51 truncated is the level
  // below v, or one less when v is within a rounding error of a multiple
  // of 51; such a v lies 25.5 away from any threshold, so in every case one
  // comparison with the threshold above the guess settles it.
  int levelIndex(double v) const {
    const int guess = static_cast<int>(v * (1.0 / 51.0));
    return guess + (v >= above_[guess]);
  }

 private:
  // above_[k] is the threshold between level k and k + 1; nothing is above
  // the top level.
  double above_[ditherLevels];
};

// Hands `product` back as an opaque value, so that the multiply producing
// it cannot be fused with an add that uses it. On x86-64 and AArch64 the
// empty asm costs nothing: the value is in a vector register already.
inline double rounded(double product) {
#if defined(__GNUC__) && defined(__SSE2__)
  asm("" : "+x"(product));
#elif defined(__GNUC__) && defined(__aarch64__)
  asm("" : "+w"(product));
#else
  volatile double stored = product;
  product = stored;
#endif
  return product;
}

// The error that one channel of one row carries along, kept here instead of
// being added into the row below entry by entry. After pixel x: `right` is
// the 7/16 share for pixel x + 1; `belowLeft` is the sum for column x of the
// next row so far (1/16 from x - 1, then 5/16 from x), which still waits
// for the 3/16 from x + 1; `below` is the 1/16 share for column x + 1.
// Every entry is summed in the same order as in a plain two-row
// implementation (1/16, 5/16, 3/16, and the 7/16 from the left last, when
// the row reads it), so the result is the same to the bit.
struct ChannelCarry {
  double right = 0;
  double belowLeft = 0;
  double below = 0;
};

struct Lane {
  const std::uint8_t* src = nullptr;
  std::uint8_t* dst = nullptr;
  ChannelCarry carry[3];
};

// `owed` holds three doubles per column with one spare column in front
// (owed[-3..-1]) for the below-left share of column 0, which is dropped.
// Column x holds what the row being read there still owes it; once a row
// has read column x it stores the next row's sum for column x - 1 in its
// place. One row of errors therefore serves every row.
//
// A share is (weight * d) * 0.0625, rounded to double before it is added.
// Multiplying by a power of two is exact (d is never near the subnormal
// range) and so commutes with rounding: d * (weight / 16) is the same
// double, with one multiply instead of two. What must not happen is the
// compiler fusing that multiply into the following add (g++ contracts by
// default, even in ISO C++ mode, as soon as FMA instructions are enabled;
// clang contracts within an expression): the sum would then skip the
// rounding of the share. `rounded` makes each share opaque to prevent that.
// Nothing else here can fuse: the level subtracted from `old` is a table
// value, and the clamp and the level search add nothing.
inline void ditherPixel(Lane& lane, double* owed, int x, const LevelFinder& levels) {
  static constexpr double levelValue[ditherLevels] = {0, 51, 102, 153, 204, 255};
  const std::uint8_t* s = lane.src + 4 * static_cast<std::ptrdiff_t>(x);
  std::uint8_t* o = lane.dst + 4 * static_cast<std::ptrdiff_t>(x);
  double* column = owed + 3 * static_cast<std::ptrdiff_t>(x);
  for (int c = 0; c < 3; ++c) {
    ChannelCarry& carry = lane.carry[c];
    double old = s[c] + (column[c] + carry.right);
    // The error is taken from the clamped value: what the clamp cuts off
    // is lost rather than passed on.
    old = std::min(old, 255.0);
    old = std::max(old, 0.0);
    const int k = levels.levelIndex(old);
    const double d = old - levelValue[k];
    o[c] = static_cast<std::uint8_t>(51 * k);
    carry.right = rounded(d * 0.4375);                      // 7/16
    column[c - 3] = carry.belowLeft + rounded(d * 0.1875);  // 3/16
    carry.belowLeft = carry.below + rounded(d * 0.3125);    // 5/16
    carry.below = rounded(d * 0.0625);                      // 1/16
  }
  o[3] = 255;
}

inline void finishRow(Lane& lane, double* owed, int w) {
  // The last column below gets its 1/16 and 5/16 shares; the 1/16 meant for
  // the column beyond the right edge is dropped.
  double* column = owed + 3 * static_cast<std::ptrdiff_t>(w - 1);
  for (int c = 0; c < 3; ++c) column[c] = lane.carry[c].belowLeft;
}

// Floyd-Steinberg is one long dependency chain along a row (each pixel needs
// the 7/16 share of its left neighbour), so a single row runs at the latency
// of that chain. A row only needs the row above to be two columns ahead,
// so `lanes` rows advance together, each two columns behind the one above,
// giving the processor independent chains to overlap. The arithmetic and
// its order per entry are unchanged.
template <int lanes>
void ditherRows(const Image& src, Image& dst, double* owed, int y0,
                const LevelFinder& levels) {
  constexpr int lag = 2;
  const int w = src.width();
  Lane lane[lanes];
  for (int j = 0; j < lanes; ++j) {
    lane[j].src = src.row(y0 + j);
    lane[j].dst = dst.row(y0 + j);
  }
  const int lastStep = w - 1 + lag * (lanes - 1);
  const auto edgeStep = [&](int t) {
    for (int j = 0; j < lanes; ++j) {
      const int x = t - lag * j;
      if (x < 0 || x >= w) continue;
      ditherPixel(lane[j], owed, x, levels);
      if (x == w - 1) finishRow(lane[j], owed, w);
    }
  };
  int t = 0;
  // Until every lane has started.
  for (; t < lag * (lanes - 1) && t <= lastStep; ++t) edgeStep(t);
  // Every lane inside the row: no bounds to check.
  for (; t < w - 1; ++t) {
    for (int j = 0; j < lanes; ++j) ditherPixel(lane[j], owed, t - lag * j, levels);
  }
  // Lanes reaching the right edge one after another.
  for (; t <= lastStep; ++t) edgeStep(t);
}

}  // namespace

Image applyFloydSteinberg(const Image& picture) {
  const int w = picture.width();
  const int h = picture.height();
  Image out = Image::uninitialized(w, h);
  if (out.empty()) return out;

  static const LevelFinder levels;
  constexpr int lanesPerPass = 4;
  // One row of owed errors (three channels per column) plus the spare
  // column in front, zero for the first row.
  const std::size_t entries = 3 * (static_cast<std::size_t>(w) + 1);
  const auto owedStorage = std::make_unique<double[]>(entries);
  double* owed = owedStorage.get() + 3;

  int y = 0;
  for (; y + lanesPerPass <= h; y += lanesPerPass) {
    ditherRows<lanesPerPass>(picture, out, owed, y, levels);
  }
  for (; y < h; ++y) ditherRows<1>(picture, out, owed, y, levels);
  return out;
}

}  // namespace tovi
