// AVX2 inner loops: the SSE2 scheme (resample_kernels_sse2.cc) on 256-bit
// registers. AVX2 shuffles and unpacks work within each 128-bit half, so
// every step handles two independent halves: the horizontal loops take
// eight taps per step (taps 0-3 in the low half, 4-7 in the high half) and
// the vertical loops eight pixels per block, whose accumulators come out as
// pixel pairs (x, x + 4), (x + 1, x + 5), ...
//
// Only this file is compiled for AVX2, and only reached after the processor
// said it has it. The shared headers are included before the target switch
// so their inline functions stay baseline code for the rest of the program.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/resample_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOVI_HAVE_AVX2_KERNELS 1
#endif

#ifdef TOVI_HAVE_AVX2_KERNELS

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace tovi {

namespace {

// Unaligned on purpose: the horizontal loops begin at whatever pixel start[x] names, so no 32-byte
// alignment can be assumed.
inline __m256i load256(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
// Reads exactly one RGBA pixel, so the last pixel of a row can be loaded without touching bytes
// past its end. memcpy avoids an aligned or aliased int access.
inline __m128i load32(const void* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
// Two neighbouring weights as one 32-bit value, w[0] in the low half. Broadcast to all lanes, it
// lines up with samples interleaved from two rows, so a single madd yields w[0] * a + w[1] * b per
// channel.
inline std::int32_t pairBits(const std::int16_t* w) {
  std::int32_t v;
  std::memcpy(&v, w, 4);
  return v;
}

// Stores accumulators as mid: one pixel, or a block of eight whose
// accumulators hold pixel pairs (0 | 4), (1 | 5), (2 | 6), (3 | 7).
template <int Shift>
struct ToMid {
  std::int16_t* out;

  // Adds half a unit, then shifts arithmetically, the same rounding as accToMid. With Shift 8, a
  // full-weight byte of 255 arrives as 255 * 16384 = 4177920 and leaves as 16320, which is 255 *
  // 64.
  static __m128i narrow(__m128i acc) {
    return _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (Shift - 1))), Shift);
  }
  static __m256i narrow(__m256i acc) {
    return _mm256_srai_epi32(_mm256_add_epi32(acc, _mm256_set1_epi32(1 << (Shift - 1))), Shift);
  }

  // packs saturates to int16 just as the clamp in accToMid does. The low 8 bytes are one whole
  // pixel, so nothing beyond pixel x is written.
  void operator()(__m128i acc, int x) const {
    const __m128i v = narrow(acc);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(x)),
                     _mm_packs_epi32(v, v));
  }

  // packs works per half, giving (0 1 | 4 5) and (2 3 | 6 7). The two permutes then gather the low
  // halves into pixels 0-3 and the high halves into 4-7, restoring row order.
  void block(__m256i a04, __m256i a15, __m256i a26, __m256i a37, int x) const {
    const __m256i p0145 = _mm256_packs_epi32(narrow(a04), narrow(a15));
    const __m256i p2367 = _mm256_packs_epi32(narrow(a26), narrow(a37));
    std::int16_t* o = out + 4 * static_cast<std::size_t>(x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(p0145, p2367, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16),
                        _mm256_permute2x128_si256(p0145, p2367, 0x31));
  }
};

// Stores accumulators as 8-bit straight RGBA. Opaque pixels, the common
// case, need no division: shift, then saturate to 0..255.
struct ToRgba {
  std::uint8_t* out;

  void operator()(__m128i acc, int x) const {
    std::uint8_t* px = out + 4 * static_cast<std::size_t>(x);
    // Exact equality is enough to find opaque pixels: an opaque mid alpha is 255 * 64 and the
    // weights sum to 1 << 14, so the accumulator lands on precisely 255 << 20 with no rounding in
    // between.
    if (_mm_extract_epi32(acc, 3) == opaqueAcc) {
      __m128i v = _mm_add_epi32(acc, _mm_set1_epi32(1 << (finalBits - 1)));
      v = _mm_srai_epi32(v, finalBits);
      // The signed pack followed by the unsigned one clamps to 0..255, so Lanczos overshoot and
      // undershoot end at the same bytes as the clamp in accToRgba.
      v = _mm_packs_epi32(v, v);
      v = _mm_packus_epi16(v, v);
      const std::int32_t bytes = _mm_cvtsi128_si32(v);
      std::memcpy(px, &bytes, 4);
      return;
    }
    alignas(16) std::int32_t a[4];
    // Translucent pixels go through the shared scalar helper, so its float division rounds the
    // same here as in the other kernel sets. The aligned store relies on the alignas above.
    _mm_store_si128(reinterpret_cast<__m128i*>(a), acc);
    accToRgba(a, px);
  }

  void block(__m256i a04, __m256i a15, __m256i a26, __m256i a37, int x) const {
    const __m256i opaque = _mm256_set1_epi32(opaqueAcc);
    // A lane stays all ones only if it equals opaqueAcc in all four registers, that is, in all
    // eight pixels. Colour lanes are compared too, but their result is masked out below.
    const __m256i same = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi32(a04, opaque), _mm256_cmpeq_epi32(a15, opaque)),
        _mm256_and_si256(_mm256_cmpeq_epi32(a26, opaque), _mm256_cmpeq_epi32(a37, opaque)));
    // Alpha is the last 32-bit lane of each half.
    constexpr unsigned alphaByteMask = 0xF000F000u;
    // movemask gives one bit per byte, and the alpha lanes are bytes 12-15 and 28-31, hence
    // 0xF000F000. A single translucent pixel sends the whole block down the one-by-one path.
    if ((static_cast<unsigned>(_mm256_movemask_epi8(same)) & alphaByteMask) == alphaByteMask) {
      const __m256i half = _mm256_set1_epi32(1 << (finalBits - 1));
      const auto narrow = [&](__m256i a) {
        return _mm256_srai_epi32(_mm256_add_epi32(a, half), finalBits);
      };
      // Halves: (0 1 2 3 | 4 5 6 7) after both packs, already in order.
      const __m256i bytes =
          _mm256_packus_epi16(_mm256_packs_epi32(narrow(a04), narrow(a15)),
                              _mm256_packs_epi32(narrow(a26), narrow(a37)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<std::size_t>(x)), bytes);
      return;
    }
    (*this)(_mm256_castsi256_si128(a04), x);
    (*this)(_mm256_castsi256_si128(a15), x + 1);
    (*this)(_mm256_castsi256_si128(a26), x + 2);
    (*this)(_mm256_castsi256_si128(a37), x + 3);
    (*this)(_mm256_extracti128_si256(a04, 1), x + 4);
    (*this)(_mm256_extracti128_si256(a15, 1), x + 5);
    (*this)(_mm256_extracti128_si256(a26, 1), x + 6);
    (*this)(_mm256_extracti128_si256(a37, 1), x + 7);
  }
};

// Adds accumulators to int32 sums in memory, for the strip passes: one
// pixel, or a block of eight held as pixel pairs (0 | 4), (1 | 5), ...
struct AddTo {
  // Four int32 per output pixel, read before they are written, so the caller must have set them to
  // zero or to the sums of earlier strips.
  std::int32_t* acc;

  void operator()(__m128i a, int x) const {
    auto* p = reinterpret_cast<__m128i*>(acc + 4 * static_cast<std::size_t>(x));
    _mm_storeu_si128(p, _mm_add_epi32(load128(p), a));
  }

  // Adds to two neighbouring pixels, x in the low half and x + 1 in the high half.
  void add2(__m256i a, int x) const {
    auto* p = reinterpret_cast<__m256i*>(acc + 4 * static_cast<std::size_t>(x));
    _mm256_storeu_si256(p, _mm256_add_epi32(load256(p), a));
  }

  // Memory wants neighbours side by side while the registers hold pixels four apart, so each
  // permute pairs up matching halves: (0 | 4) and (1 | 5) become (0, 1) at x and (4, 5) at x + 4.
  void block(__m256i a04, __m256i a15, __m256i a26, __m256i a37, int x) const {
    add2(_mm256_permute2x128_si256(a04, a15, 0x20), x);
    add2(_mm256_permute2x128_si256(a26, a37, 0x20), x + 2);
    add2(_mm256_permute2x128_si256(a04, a15, 0x31), x + 4);
    add2(_mm256_permute2x128_si256(a26, a37, 0x31), x + 6);
  }
};

// In the horizontal loops both halves hold partial sums of the same output pixel, taken from
// different taps. Adding them leaves its four channel totals.
inline __m128i sumHalves(__m256i v) {
  return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Eight weights as the pairs each half needs: lanes get weight pair
// `lo` (low half) and `hi` (high half), counted in pairs.
inline __m256i weightPairs(__m256i w8, int lo, int hi) {
  return _mm256_permutevar8x32_epi32(w8, _mm256_setr_epi32(lo, lo, lo, lo, hi, hi, hi, hi));
}

// One step of eight taps of one output pixel, into two accumulators.
inline void hStep(const std::uint8_t* p, const std::int16_t* w, __m256i& acc0, __m256i& acc1) {
  const __m256i zero = _mm256_setzero_si256();
  // Each half: pixels q0 q1 q2 q3 -> bytes of (q0, q1) then (q2, q3)
  // interleaved channel by channel.
  const __m256i v = _mm256_shuffle_epi32(load256(p), _MM_SHUFFLE(3, 1, 2, 0));
  // The shuffle left each half as q0 q2 q1 q3, so its upper 8 bytes are q1 q3. Interleaving them
  // with q0 q2 puts the same channel of two neighbouring taps side by side, as madd needs.
  const __m256i pairs = _mm256_unpacklo_epi8(v, _mm256_unpackhi_epi64(v, v));
  // The cast leaves the upper 128 bits undefined. That does no harm, because the permutes below
  // pick lanes 0 to 3, which hold the four weight pairs.
  const __m256i w8 = _mm256_castsi128_si256(load128(w));
  // The low half of the pixels is taps 0-3 and the high half taps 4-7, so the first pixel pair of
  // each half needs weight pairs 0 and 2, and the second needs pairs 1 and 3.
  const __m256i lo = _mm256_permutevar8x32_epi32(w8, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
  const __m256i hi = _mm256_permutevar8x32_epi32(w8, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
  // Interleaving with zero widens the bytes to 16 bits. As 0..255 stays positive in int16, the
  // signed madd multiplies them correctly.
  acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi8(pairs, zero), lo));
  acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi8(pairs, zero), hi));
}

// The mid overload of the step above. Samples are already 16 bits wide, so eight taps fill two
// registers, and each register takes consecutive weight pairs: 0 and 1 for the first, 2 and 3 for
// the second.
inline void hStep(const std::int16_t* p, const std::int16_t* w, __m256i& acc0, __m256i& acc1) {
  // Halves hold pixels (0, 1 | 2, 3) and (4, 5 | 6, 7).
  const __m256i a = load256(p);
  const __m256i b = load256(p + 16);
  const __m256i w8 = _mm256_castsi128_si256(load128(w));
  const __m256i w0123 = _mm256_permutevar8x32_epi32(w8, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
  const __m256i w4567 = _mm256_permutevar8x32_epi32(w8, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3));
  // unpackhi_epi64 brings the second pixel of each half down beside the first, and unpacklo_epi16
  // then interleaves the two channel by channel for madd.
  acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, _mm256_unpackhi_epi64(a, a)), w0123));
  acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpacklo_epi16(b, _mm256_unpackhi_epi64(b, b)), w4567));
}

// Two output pixels per loop: their taps interleave, which hides latency
// and halves the per-pixel loop overhead.
template <typename In, typename Store>
inline void horizontal(const In* in, const FilterTable& t, int dstW, Store store) {
  // start counts pixels, and a pixel has four channels. The row must hold taps pixels from there
  // on, which is why callers pad a picture narrower than the table.
  const auto source = [&](int x) { return in + static_cast<std::size_t>(t.start[x]) * 4; };
  int x = 0;
  for (; x + 2 <= dstW; x += 2) {
    const In* p = source(x);
    const In* q = source(x + 1);
    const std::int16_t* wp = t.weightsAt(x);
    // Weight sets lie back to back, taps apart, so the next output pixel's set follows directly.
    const std::int16_t* wq = wp + t.taps;
    __m256i p0 = _mm256_setzero_si256(), p1 = p0, q0 = p0, q1 = p0;
    // Each step consumes eight weights and eight pixels, so taps must be a multiple of 8. Any
    // other count would read into the next set and past the window.
    for (int k = 0; k < t.taps; k += 8) {
      hStep(p + 4 * k, wp + k, p0, p1);
      hStep(q + 4 * k, wq + k, q0, q1);
    }
    // The order in which partial sums are joined does not matter: integer addition is exact, so
    // the total equals that of a plain loop over the taps.
    store(sumHalves(_mm256_add_epi32(p0, p1)), x);
    store(sumHalves(_mm256_add_epi32(q0, q1)), x + 1);
  }
  // An odd dstW leaves one pixel over. With dstW 5 the loop above handles 0 to 3 and this handles
  // 4.
  if (x < dstW) {
    const In* p = source(x);
    const std::int16_t* wp = t.weightsAt(x);
    __m256i p0 = _mm256_setzero_si256(), p1 = p0;
    for (int k = 0; k < t.taps; k += 8) hStep(p + 4 * k, wp + k, p0, p1);
    store(sumHalves(_mm256_add_epi32(p0, p1)), x);
  }
}

void h8ToMid(const std::uint8_t* in, const FilterTable& t, int dstW, std::int16_t* out) {
  // Bytes times weights carry 14 fraction bits, and shifting by 8 leaves the 6 of mid.
  horizontal(in, t, dstW, ToMid<shift8ToMid>{out});
}
void hMidToMid(const std::int16_t* in, const FilterTable& t, int dstW, std::int16_t* out) {
  // Mid times weights carries 20 fraction bits, so this shift is 14 to get back to 6.
  horizontal(in, t, dstW, ToMid<shiftMidToMid>{out});
}
void hMidToRgba(const std::int16_t* in, const FilterTable& t, int dstW, std::uint8_t* out) {
  horizontal(in, t, dstW, ToRgba{out});
}

// Takes two source rows at a time, so taps must be even. Interleaving the rows keeps each channel
// in its own lane, and no sums across lanes are needed at the end. The unpacks leave the
// accumulators as (0 | 4), (1 | 5), (2 | 6), (3 | 7), which is the layout block() expects.
template <typename Store>
inline void vertical(const std::uint8_t* const* rows, const std::int16_t* w, int taps, int width,
                     Store store) {
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  // Blocks read 32 bytes from each row and stop before the width is exceeded. For a width of 19
  // they cover pixels 0-15, and 16 to 18 go singly below.
  for (; x + 8 <= width; x += 8) {
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    __m256i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    for (int k = 0; k < taps; k += 2) {
      const __m256i wp = _mm256_set1_epi32(pairBits(w + k));
      const __m256i a = load256(rows[k] + at);
      const __m256i b = load256(rows[k + 1] + at);
      const __m256i lo = _mm256_unpacklo_epi8(a, b);  // pixels 0, 1 | 4, 5
      const __m256i hi = _mm256_unpackhi_epi8(a, b);  // pixels 2, 3 | 6, 7
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), wp));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), wp));
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), wp));
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), wp));
    }
    store.block(acc0, acc1, acc2, acc3, x);
  }
  const __m128i zero128 = _mm_setzero_si128();
  for (; x < width; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    __m128i acc = zero128;
    for (int k = 0; k < taps; k += 2) {
      // Loads 4 bytes per row, staying inside the row where a wider load could run over its end.
      // The arithmetic matches the block loop, so a pixel's value does not depend on which loop
      // made it.
      const __m128i ab = _mm_unpacklo_epi8(load32(rows[k] + at), load32(rows[k + 1] + at));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(ab, zero128),
                                              _mm_set1_epi32(pairBits(w + k))));
    }
    store(acc, x);
  }
}

// The mid version needs no widening, but eight pixels now fill two registers per row. Its unpacks
// pair pixels two apart instead of four, so the accumulators must be regrouped before block() is
// called.
template <typename Store>
inline void vertical(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
                     Store store) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    // Counts int16 elements, not bytes, since the row pointers are int16.
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (int k = 0; k < taps; k += 2) {
      const __m256i wp = _mm256_set1_epi32(pairBits(w + k));
      const std::int16_t* r0 = rows[k] + at;
      const std::int16_t* r1 = rows[k + 1] + at;
      const __m256i a0 = load256(r0);       // pixels 0, 1 | 2, 3
      const __m256i a1 = load256(r0 + 16);  // pixels 4, 5 | 6, 7
      const __m256i b0 = load256(r1);
      const __m256i b1 = load256(r1 + 16);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(a0, b0), wp));  // 0 | 2
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(a0, b0), wp));  // 1 | 3
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi16(a1, b1), wp));  // 4 | 6
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi16(a1, b1), wp));  // 5 | 7
    }
    // Regroup (0 | 2), (1 | 3), (4 | 6), (5 | 7) as the block layout.
    store.block(_mm256_permute2x128_si256(acc0, acc2, 0x20), _mm256_permute2x128_si256(acc1, acc3, 0x20),
                _mm256_permute2x128_si256(acc0, acc2, 0x31), _mm256_permute2x128_si256(acc1, acc3, 0x31), x);
  }
  for (; x < width; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    __m128i acc = _mm_setzero_si128();
    for (int k = 0; k < taps; k += 2) {
      // One mid pixel is 8 bytes, so load64 reads exactly that pixel from each row.
      const __m128i ab = _mm_unpacklo_epi16(load64(rows[k] + at), load64(rows[k + 1] + at));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(ab, _mm_set1_epi32(pairBits(w + k))));
    }
    store(acc, x);
  }
}

void v8ToMid(const std::uint8_t* const* rows, const std::int16_t* w, int taps, int width,
             std::int16_t* out) {
  vertical(rows, w, taps, width, ToMid<shift8ToMid>{out});
}
void vMidToMid(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
               std::int16_t* out) {
  vertical(rows, w, taps, width, ToMid<shiftMidToMid>{out});
}
void vMidToRgba(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
                std::uint8_t* out) {
  vertical(rows, w, taps, width, ToRgba{out});
}

// Leaves the sums unrounded with 14 fraction bits, whereas hMidAdd leaves 20: a full-weight 255
// adds 255 << 14 here but 255 << 20 there. Sums of the two kinds must therefore not be mixed in
// one accumulator.
void h8Add(const std::uint8_t* in, const FilterTable& t, int dstW, std::int32_t* acc) {
  horizontal(in, t, dstW, AddTo{acc});
}
void hMidAdd(const std::int16_t* in, const FilterTable& t, int dstW, std::int32_t* acc) {
  horizontal(in, t, dstW, AddTo{acc});
}
void v8Add(const std::uint8_t* const* rows, const std::int16_t* w, int taps, int width,
           std::int32_t* acc) {
  vertical(rows, w, taps, width, AddTo{acc});
}
void vMidAdd(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
             std::int32_t* acc) {
  vertical(rows, w, taps, width, AddTo{acc});
}

// ANDs the pixels together, so an alpha bit that is clear in one of them stays clear in the result
// and a single comparison settles all the blocks. Below eight pixels the initial all-ones value
// passes that test and the scalar tail decides; a width of 0 counts as opaque.
bool rowOpaque(const std::uint8_t* row, int width) {
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
  __m256i all = _mm256_set1_epi32(-1);
  int x = 0;
  for (; x + 8 <= width; x += 8) all = _mm256_and_si256(all, load256(row + 4 * x));
  const __m256i alpha = _mm256_and_si256(all, alphaMask);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alphaMask)) != -1) return false;
  for (; x < width; ++x)
    if (row[4 * x + 3] != 255) return false;
  return true;
}

// As the SSE2 version, four pixels at a time.
inline __m256i premultiplyQuad(__m256i v) {
  // The shuffles copy each pixel's alpha over its four channels. The max then raises the alpha
  // lane's factor to 255 and leaves the colour factors at alpha, as toMid requires.
  const __m256i factor = _mm256_max_epi16(
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF),
      _mm256_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255));
  // The product is at most 255 * 255 = 65025, which fits 16 bits only as unsigned. Hence the
  // unsigned high multiply below.
  const __m256i ca = _mm256_mullo_epi16(v, factor);
  const __m256i scale = _mm256_set1_epi16(16448);
  // Computes (ca * 16448 + 32768) >> 16 without 32-bit lanes: adding 32768 carries into the high
  // word exactly when bit 15 of the low word is set. For ca = 65025 the high word is 16319 and the
  // low word 49216, so the carry gives 16320 = 255 * 64.
  return _mm256_add_epi16(_mm256_mulhi_epu16(ca, scale),
                          _mm256_srli_epi16(_mm256_mullo_epi16(ca, scale), 15));
}

void premultiply(const std::uint8_t* in, int width, std::int16_t* out) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    auto* o = reinterpret_cast<__m256i*>(out + 4 * static_cast<std::size_t>(x));
    _mm256_storeu_si256(o, premultiplyQuad(_mm256_cvtepu8_epi16(load128(in + 4 * x))));
    _mm256_storeu_si256(o + 1, premultiplyQuad(_mm256_cvtepu8_epi16(load128(in + 4 * x + 16))));
  }
  // The remaining 0 to 7 pixels use the shared scalar helper, whose formula gives the same values
  // as premultiplyQuad.
  premultiplyRow(in + 4 * x, width - x, out + 4 * static_cast<std::size_t>(x));
}

// Initialised by position, in the field order of ResampleKernels. The 8 is hGranule and must match
// the step of the horizontal loops, because the horizontal table is built to that multiple.
constexpr ResampleKernels kernels{"avx2",     8,          h8ToMid,   hMidToMid, hMidToRgba,
                                  v8ToMid,    vMidToMid,  vMidToRgba, rowOpaque, premultiply,
                                  h8Add,      hMidAdd,    v8Add,      vMidAdd};

}  // namespace

}  // namespace tovi

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace tovi {

// Sits after the target switch is undone, so it can run on a processor without AVX2. The check is
// made once, on the first call, and nullptr makes bestKernels fall back to SSE2 or the portable
// set.
const ResampleKernels* avx2Kernels() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &kernels : nullptr;
}

}  // namespace tovi

#else

namespace tovi {
const ResampleKernels* avx2Kernels() { return nullptr; }
}  // namespace tovi

#endif
