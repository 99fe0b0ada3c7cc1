// Plain C++ inner loops: the reference for the SIMD set and the fallback on
// targets without it.
#include <cstddef>

#include "image/resample_kernels.h"

namespace tovi {

namespace {

// Sums the window of output pixel x: t.taps consecutive pixels from t.start[x], channel by
// channel. Every tap is read, zero weights included, so the row has to hold start + taps pixels
// and is padded beforehand where the picture is narrower. Rounding is left to the caller.
template <typename In>
inline void hAccumulate(const In* in, const FilterTable& t, int x, std::int32_t acc[4]) {
  const In* p = in + static_cast<std::size_t>(t.start[x]) * 4;
  const std::int16_t* w = t.weightsAt(x);
  acc[0] = acc[1] = acc[2] = acc[3] = 0;
  for (int k = 0; k < t.taps; ++k)
    for (int c = 0; c < 4; ++c) acc[c] += w[k] * static_cast<std::int32_t>(p[4 * k + c]);
}

// The shift depends on the sample type: an opaque pixel's mid samples are 64 times its bytes, so
// their sums need 6 more bits taken off to land on the same result.
template <typename In>
void hToMid(const In* in, const FilterTable& t, int dstW, std::int16_t* out, int shift) {
  for (int x = 0; x < dstW; ++x) {
    std::int32_t acc[4];
    hAccumulate(in, t, x, acc);
    for (int c = 0; c < 4; ++c) out[4 * x + c] = accToMid(acc[c], shift);
  }
}

void h8ToMid(const std::uint8_t* in, const FilterTable& t, int dstW, std::int16_t* out) {
  hToMid(in, t, dstW, out, shift8ToMid);
}

void hMidToMid(const std::int16_t* in, const FilterTable& t, int dstW, std::int16_t* out) {
  hToMid(in, t, dstW, out, shiftMidToMid);
}

void hMidToRgba(const std::int16_t* in, const FilterTable& t, int dstW, std::uint8_t* out) {
  for (int x = 0; x < dstW; ++x) {
    std::int32_t acc[4];
    hAccumulate(in, t, x, acc);
    // The four sums go in together, because a straight colour depends on the alpha sum as well as
    // its own.
    accToRgba(acc, out + 4 * x);
  }
}

// Takes one row pointer per tap and reads the same column from each; a single weight set serves
// the whole output row.
template <typename In>
inline void vAccumulate(const In* const* rows, const std::int16_t* w, int taps, int x,
                        std::int32_t acc[4]) {
  acc[0] = acc[1] = acc[2] = acc[3] = 0;
  const std::size_t at = static_cast<std::size_t>(x) * 4;
  for (int k = 0; k < taps; ++k)
    for (int c = 0; c < 4; ++c) acc[c] += w[k] * static_cast<std::int32_t>(rows[k][at + c]);
}

template <typename In>
void vToMid(const In* const* rows, const std::int16_t* w, int taps, int width,
            std::int16_t* out, int shift) {
  for (int x = 0; x < width; ++x) {
    std::int32_t acc[4];
    vAccumulate(rows, w, taps, x, acc);
    for (int c = 0; c < 4; ++c) out[4 * x + c] = accToMid(acc[c], shift);
  }
}

void v8ToMid(const std::uint8_t* const* rows, const std::int16_t* w, int taps, int width,
             std::int16_t* out) {
  vToMid(rows, w, taps, width, out, shift8ToMid);
}

void vMidToMid(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
               std::int16_t* out) {
  vToMid(rows, w, taps, width, out, shiftMidToMid);
}

void vMidToRgba(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
                std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    std::int32_t acc[4];
    vAccumulate(rows, w, taps, x, acc);
    accToRgba(acc, out + 4 * x);
  }
}

// Adds to what out already holds, so the caller zeroes it before a window's first part. Nothing is
// rounded here, so sums of partial windows add up exactly to the whole window's sum.
template <typename In>
void hAdd(const In* in, const FilterTable& t, int dstW, std::int32_t* out) {
  for (int x = 0; x < dstW; ++x) {
    std::int32_t acc[4];
    hAccumulate(in, t, x, acc);
    for (int c = 0; c < 4; ++c) out[4 * x + c] += acc[c];
  }
}

template <typename In>
void vAdd(const In* const* rows, const std::int16_t* w, int taps, int width, std::int32_t* out) {
  for (int x = 0; x < width; ++x) {
    std::int32_t acc[4];
    vAccumulate(rows, w, taps, x, acc);
    for (int c = 0; c < 4; ++c) out[4 * x + c] += acc[c];
  }
}

// ANDing the alphas keeps 255 only if each of them was 255: 255 & 254 gives 254. An empty row
// counts as opaque.
bool rowOpaque(const std::uint8_t* row, int width) {
  std::uint8_t all = 255;
  for (int x = 0; x < width; ++x) all &= row[4 * x + 3];
  return all == 255;
}

}  // namespace

// The table is static, so the reference stays valid after the call. Its granule is 1 because these
// loops accept any tap count.
const ResampleKernels& portableKernels() {
  static constexpr ResampleKernels kernels{
      "portable", 1, h8ToMid, hMidToMid, hMidToRgba, v8ToMid, vMidToMid, vMidToRgba, rowOpaque,
      premultiplyRow, hAdd<std::uint8_t>, hAdd<std::int16_t>, vAdd<std::uint8_t>, vAdd<std::int16_t>};
  return kernels;
}

}  // namespace tovi
