// The inner loops of the resampler, as one table of functions per
// instruction set: plain C++ (portable), SSE2 (the x86-64 baseline) and
// AVX2 (chosen at run time when the processor has it). All give identical
// bytes, which the tests check.
//
// Number formats (all integer, so results do not depend on the instruction
// set):
//   source       8-bit RGBA, straight alpha;
//   "mid"        int16 per channel, alpha-premultiplied, value * 64
//                (midBits fraction bits), room for Lanczos overshoot;
//   weights      int16, each set summing to 1 << weightBits (lanczos_filter.h);
//   accumulator  int32: sum of weight * sample.
// Range: every weight set has an absolute sum under 2 (edge windows when
// enlarging come closest, about 1.55; the table tests check it), so mid
// stays within 255 * 64 * 2 < 32767, and an accumulator within
// 32767 * 2 * 2^14 < 2^31 however many taps a large shrink factor brings.
// A fully opaque source row is its own premultiplied form, so it is filtered
// straight from the 8-bit bytes; other rows are premultiplied into mid first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/image.h"
#include "image/lanczos_filter.h"
#include "image/resize_row_hooks.h"

namespace tovi {

inline constexpr int midBits = 6;
// Accumulating mid samples with weights gives value << finalBits.
inline constexpr int finalBits = weightBits + midBits;
// Shift that turns an accumulator of 8-bit samples into mid.
inline constexpr int shift8ToMid = weightBits - midBits;
// Shift that turns an accumulator of mid samples into mid.
inline constexpr int shiftMidToMid = weightBits;

struct ResampleKernels {
  const char* name;
  // Horizontal tables must have a multiple of this many taps.
  int hGranule;
  // Horizontal pass over one row: output pixel x is the sum over k < taps
  // of weightsAt(x)[k] * in[start[x] + k]. The row must hold at least
  // max(srcW, taps) pixels.
  void (*h8ToMid)(const std::uint8_t* in, const FilterTable& t, int dstW, std::int16_t* out);
  void (*hMidToMid)(const std::int16_t* in, const FilterTable& t, int dstW, std::int16_t* out);
  void (*hMidToRgba)(const std::int16_t* in, const FilterTable& t, int dstW, std::uint8_t* out);
  // Vertical pass: output pixel x of one row is the sum over k < taps of
  // w[k] * rows[k][x]; taps is even.
  void (*v8ToMid)(const std::uint8_t* const* rows, const std::int16_t* w, int taps, int width,
                  std::int16_t* out);
  void (*vMidToMid)(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
                    std::int16_t* out);
  void (*vMidToRgba)(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
                     std::uint8_t* out);
  // Whether every alpha byte of the row is 255.
  bool (*rowOpaque)(const std::uint8_t* row, int width);
  // Source row to mid, as premultiplyRow below.
  void (*premultiply)(const std::uint8_t* in, int width, std::int16_t* out);
  // The passes above without their rounding: each output pixel's sums are
  // added to acc (four int32 per pixel). A window cut into runs of taps
  // adds up to the very accumulator one call over all of it makes, the
  // arithmetic being exact, so a shrink too wide for one table can go by
  // strips of taps and round once at the end.
  void (*h8Add)(const std::uint8_t* in, const FilterTable& t, int dstW, std::int32_t* acc);
  void (*hMidAdd)(const std::int16_t* in, const FilterTable& t, int dstW, std::int32_t* acc);
  void (*v8Add)(const std::uint8_t* const* rows, const std::int16_t* w, int taps, int width,
                std::int32_t* acc);
  void (*vMidAdd)(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
                  std::int32_t* acc);
};

const ResampleKernels& portableKernels();
// nullptr when this build has no such set.
const ResampleKernels* sse2Kernels();
// nullptr when this build has no such set or the processor lacks AVX2.
const ResampleKernels* avx2Kernels();
// The fastest set this processor runs.
const ResampleKernels& bestKernels();

// Which pass runs first. Automatic picks the cheaper order for the sizes;
// the others exist so tests and benchmarks can compare both.
enum class PassOrder { automatic, horizontalFirst, verticalFirst };

// How many threads share the output rows. Automatic uses up to one per
// core for large resizes (two for the strips of huge ones).
enum class ResizeThreads { automatic, one, two };

// How many pieces the output rows of a resize by tables are cut into.
int rowPieces(ResizeThreads threads, int srcW, int srcH, int width, int height);

// The rows one thread of such a resize holds while it works, in bytes.
double threadRowBytes(int srcW, int srcH, int width, int height);

// When an axis goes by strips of taps instead of one table (see
// resample_strips.h): when its table would take more than tableBytes (the
// axis with the larger table, if both would); each strip then holds about
// stripBytes of working rows and sums per thread. Tests make both tiny so
// that small pictures take that path.
struct StripLimits {
  double tableBytes = 8.0 * (1 << 20);
  double stripBytes = 4.0 * (1 << 20);
};

// resize() with an explicit kernel set, pass order, threading and strips.
Image resizeWith(const Image& src, int width, int height, const ResampleKernels& kernels,
                 PassOrder order = PassOrder::automatic, ResizeThreads threads = ResizeThreads::automatic,
                 const StripLimits& strips = StripLimits());

// resizeAsRowsArrive() with explicit strips.
Image resizeAsRowsArriveWith(const ImageView& src, int width, int height, const ResizeRowHooks& hooks,
                             const StripLimits& strips);

// --- Helpers shared by every set, so their rounding is the same. ---

// Rounded arithmetic shift, saturated to int16 (mid never needs the
// saturation for Lanczos-3 weights, but it keeps a wild input defined).
inline std::int16_t accToMid(std::int32_t acc, int shift) {
  const std::int32_t v = (acc + (1 << (shift - 1))) >> shift;
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
}

inline constexpr std::int32_t opaqueAcc = 255 << finalBits;

// Undoes the premultiplication of one accumulated pixel. Where alpha rounds
// to 0 the pixel is transparent black: its colour carries no information.
inline void accToRgba(const std::int32_t acc[4], std::uint8_t out[4]) {
  constexpr std::int32_t half = 1 << (finalBits - 1);
  const std::int32_t a = acc[3];
  if (a == opaqueAcc) {
    for (int c = 0; c < 3; ++c)
      out[c] = static_cast<std::uint8_t>(std::clamp((acc[c] + half) >> finalBits, 0, 255));
    out[3] = 255;
    return;
  }
  const std::int32_t alpha = std::clamp((a + half) >> finalBits, 0, 255);
  if (alpha == 0) {
    std::memset(out, 0, 4);
    return;
  }
  const float unscale = 255.0f / static_cast<float>(a);
  for (int c = 0; c < 3; ++c) {
    const float v = static_cast<float>(acc[c]) * unscale + 0.5f;
    out[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  }
  out[3] = static_cast<std::uint8_t>(alpha);
}

// One channel to mid: value * factor * 64 / 255 to within one mid unit
// (1/64 of a level), without a division (16448 / 65536 ~ 64 / 255).
// Colours take alpha as the factor; alpha itself takes 255, which gives
// exactly alpha * 64, as colours of opaque pixels give exactly value * 64,
// so opaque rows filtered straight from bytes agree with premultiplied ones.
inline std::int16_t toMid(std::uint32_t value, std::uint32_t factor) {
  return static_cast<std::int16_t>((value * factor * 16448u + 32768u) >> 16);
}

inline void premultiplyRow(const std::uint8_t* in, int width, std::int16_t* out) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t a = in[4 * x + 3];
    for (int c = 0; c < 3; ++c) out[4 * x + c] = toMid(in[4 * x + c], a);
    out[4 * x + 3] = toMid(a, 255);
  }
}

}  // namespace tovi
