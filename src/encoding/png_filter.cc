/*
 * Turns RGBA rows into PNG filter output, one row per call. filterNext packs the row into one of
 * the two slots in rows_, has filterRowAs filter it against the other slot, then swaps the slots,
 * so rows must come top to bottom. A fixed filter writes straight to out, while the adaptive one
 * builds its candidates in scratch_ and copies the cheapest. startBelow fills a slot without any
 * output.
 */
#include "encoding/png_filter.h"

#include <algorithm>
#include <cstring>

namespace tovi {

namespace {

// Each filter reads only the unfiltered rows and writes only `out`, with the
// pixel stride a compile-time constant, so the loops vectorise.
template <int Bpp>
void filterSub(const std::uint8_t* row, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < Bpp; ++i) out[i] = row[i];
  // The difference wraps modulo 256, which a decoder's addition undoes: 3 - 5 is stored as 254.
  for (std::size_t i = Bpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - Bpp]);
}

void filterUp(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
}

template <int Bpp>
void filterAverage(const std::uint8_t* row, const std::uint8_t* above, std::size_t n,
                   std::uint8_t* out) {
  // The first pixel has no left neighbour, so it counts as zero and the average is half the byte
  // above.
  for (std::size_t i = 0; i < Bpp; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
  for (std::size_t i = Bpp; i < n; ++i) {
    // The sum is an int, so 255 + 255 does not wrap before the shift.
    out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - Bpp] + above[i]) >> 1));
  }
}

template <int Bpp>
void filterPaeth(const std::uint8_t* row, const std::uint8_t* above, std::size_t n,
                 std::uint8_t* out) {
  // Left and above-left are zero for the first pixel: the predictor is the
  // byte above.
  for (std::size_t i = 0; i < Bpp; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
  for (std::size_t i = Bpp; i < n; ++i) {
    const int a = row[i - Bpp];
    const int b = above[i];
    const int c = above[i - Bpp];
    // With p = a + b - c, the distances reduce to these differences. For a = 10, b = 20, c = 12, p
    // is 18 and the distances are 8, 2 and 6, so b is predicted.
    const int pa = b > c ? b - c : c - b;                      // |p - a|
    const int pb = a > c ? a - c : c - a;                      // |p - b|
    const int pc = a + b > 2 * c ? a + b - 2 * c : 2 * c - a - b;  // |p - c|
    // Ties go to a, then b, then c; a decoder repeats this choice, so the order is fixed by the
    // format.
    const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    out[i] = static_cast<std::uint8_t>(row[i] - predicted);
  }
}

void dropAlpha(const std::uint8_t* rgba, std::size_t width, std::uint8_t* rgb) {
  for (std::size_t x = 0; x < width; ++x) {
    rgb[x * 3] = rgba[x * 4];
    rgb[x * 3 + 1] = rgba[x * 4 + 1];
    rgb[x * 3 + 2] = rgba[x * 4 + 2];
  }
}

unsigned residualCost(const std::uint8_t* bytes, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Read as signed, 254 costs 2 and 128 costs 128, so small negative residuals count as small.
    const int v = static_cast<std::int8_t>(bytes[i]);
    sum += static_cast<unsigned>(v < 0 ? -v : v);
  }
  return sum;
}

template <int Bpp>
void applyFilter(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                 std::size_t n, std::uint8_t* out) {
  switch (filter) {
    case PngFilter::sub: filterSub<Bpp>(row, n, out); break;
    case PngFilter::up: filterUp(row, above, n, out); break;
    case PngFilter::average: filterAverage<Bpp>(row, above, n, out); break;
    case PngFilter::paeth: filterPaeth<Bpp>(row, above, n, out); break;
    // Only none gets here, since filterRowAs resolves adaptive to a real filter first.
    default: std::memcpy(out, row, n); break;
  }
}

constexpr PngFilter candidates[] = {PngFilter::none, PngFilter::sub, PngFilter::up,
                                    PngFilter::average, PngFilter::paeth};
constexpr std::size_t candidateCount = sizeof candidates / sizeof candidates[0];

template <int Bpp>
void filterRowAs(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                 std::size_t n, std::uint8_t* scratch, std::uint8_t* out) {
  if (filter != PngFilter::adaptive) {
    out[0] = static_cast<std::uint8_t>(filter);
    applyFilter<Bpp>(filter, row, above, n, out + 1);
    return;
  }
  std::size_t best = 0;
  unsigned bestCost = ~0u;
  for (std::size_t k = 0; k < candidateCount; ++k) {
    // Candidates lie end to end, so scratch must hold candidateCount * n bytes, as the constructor
    // provides.
    std::uint8_t* candidate = scratch + k * n;
    applyFilter<Bpp>(candidates[k], row, above, n, candidate);
    const unsigned cost = residualCost(candidate, n);
    // Strictly less, so a tie keeps the earlier candidate: an all-zero first row stays with none.
    if (cost < bestCost) {
      bestCost = cost;
      best = k;
    }
  }
  out[0] = static_cast<std::uint8_t>(candidates[best]);
  std::memcpy(out + 1, scratch + best * n, n);
}

}  // namespace

// A negative width is clamped to zero, since PngStreamWriter builds its filter before it checks
// the size. rowBytes_ must stay declared ahead of the buffers sized from it.
PngRowFilter::PngRowFilter(PngFilter filter, int width, bool opaque)
    : filter_(filter),
      width_(width),
      opaque_(opaque),
      rowBytes_(static_cast<std::size_t>(std::max(width, 0)) * (opaque ? 3 : 4)),
      rows_(2 * rowBytes_, 0),
      scratch_(filter == PngFilter::adaptive ? rowBytes_ * candidateCount : 0) {}

void PngRowFilter::startBelow(const std::uint8_t* rgba) {
  std::uint8_t* row = rows_.data() + current_ * rowBytes_;
  if (opaque_) {
    dropAlpha(rgba, static_cast<std::size_t>(width_), row);
  } else {
    std::memcpy(row, rgba, rowBytes_);
  }
  current_ = 1 - current_;
}

void PngRowFilter::filterNext(const std::uint8_t* rgba, std::uint8_t* out) {
  std::uint8_t* row = rows_.data() + current_ * rowBytes_;
  const std::uint8_t* above = rows_.data() + (1 - current_) * rowBytes_;
  if (opaque_) {
    dropAlpha(rgba, static_cast<std::size_t>(width_), row);
    filterRowAs<3>(filter_, row, above, rowBytes_, scratch_.data(), out);
  } else {
    std::memcpy(row, rgba, rowBytes_);
    filterRowAs<4>(filter_, row, above, rowBytes_, scratch_.data(), out);
  }
  // The row just packed becomes the next call's above without a copy.
  current_ = 1 - current_;
}

}  // namespace tovi
