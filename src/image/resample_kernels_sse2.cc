// SSE2 inner loops (baseline on every x86-64, so no run-time dispatch).
// The multiply-add instruction pmaddwd does two taps of four channels at
// once when the two samples of each channel sit side by side, so every loop
// below interleaves two taps' pixels channel by channel and multiplies them
// with the matching weight pair.
#include "image/resample_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>

namespace tovi {

namespace {

// Unaligned load: callers pass pointers at arbitrary pixel offsets, which need not be multiples of
// 16 bytes.
inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
// Reads exactly 8 bytes, four weights or one mid pixel, and zeroes the upper half.
inline __m128i load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
// Reads exactly one 4-byte pixel; memcpy keeps this valid for unaligned pointers.
inline __m128i load32(const void* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// (w[0], w[1]) in every 32-bit lane, the layout pmaddwd pairs with
// interleaved samples.
inline __m128i weightPair(const std::int16_t* w) {
  std::int32_t v;
  // Reads w[0] and w[1] together, so the vertical loops need an even tap count; an odd one has to
  // be padded with a zero weight.
  std::memcpy(&v, w, 4);
  return _mm_set1_epi32(v);
}

// Stores accumulators as mid: one pixel, or a block of four.
template <int Shift>
struct ToMid {
  std::int16_t* out;

  // Adds half of the divisor before the arithmetic shift, which rounds to nearest with halves
  // going up. With Shift 4, 24 becomes (24 + 8) >> 4 = 2 and -24 becomes (-24 + 8) >> 4 = -1.
  static __m128i narrow(__m128i acc) {
    return _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (Shift - 1))), Shift);
  }

  // The pack saturates to 16 bits, and the store writes 8 bytes, one pixel, so the last pixel of a
  // row does not spill past the end.
  void operator()(__m128i acc, int x) const {
    const __m128i v = narrow(acc);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(x)),
                     _mm_packs_epi32(v, v));
  }

  // Writes pixels x to x + 3 as 32 contiguous bytes, so the caller must have four whole pixels
  // left.
  void block(__m128i a0, __m128i a1, __m128i a2, __m128i a3, int x) const {
    auto* o = reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(x));
    _mm_storeu_si128(o, _mm_packs_epi32(narrow(a0), narrow(a1)));
    _mm_storeu_si128(o + 1, _mm_packs_epi32(narrow(a2), narrow(a3)));
  }
};

// Stores accumulators as 8-bit straight RGBA. Opaque pixels, the common
// case, need no division: shift, then saturate to 0..255.
struct ToRgba {
  std::uint8_t* out;

  static __m128i narrow(__m128i acc) {
    return _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (finalBits - 1))), finalBits);
  }

  void operator()(__m128i acc, int x) const {
    std::uint8_t* px = out + 4 * static_cast<std::size_t>(x);
    // Lane 3 is alpha; the shuffle copies it to lane 0, the one the scalar move reads.
    if (_mm_cvtsi128_si32(_mm_shuffle_epi32(acc, 0xFF)) == opaqueAcc) {
      // Weighted sums can land outside the byte range. The signed pack keeps the sign and the
      // unsigned pack then clamps, so -3 becomes 0 and 260 becomes 255.
      __m128i v = _mm_packs_epi32(narrow(acc), narrow(acc));
      v = _mm_packus_epi16(v, v);
      const std::int32_t bytes = _mm_cvtsi128_si32(v);
      std::memcpy(px, &bytes, 4);
      return;
    }
    // The aligned store below faults on an address that is not a multiple of 16, hence the
    // alignas.
    alignas(16) std::int32_t a[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(a), acc);
    accToRgba(a, px);
  }

  void block(__m128i a0, __m128i a1, __m128i a2, __m128i a3, int x) const {
    const __m128i opaque = _mm_set1_epi32(opaqueAcc);
    // A lane stays all ones only if it matches in all four pixels. Colour lanes may differ freely;
    // the test below looks at the top four mask bits, which belong to alpha. If one pixel is not
    // opaque, all four go through the single-pixel path, which tests each separately.
    const __m128i same =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(a0, opaque), _mm_cmpeq_epi32(a1, opaque)),
                      _mm_and_si128(_mm_cmpeq_epi32(a2, opaque), _mm_cmpeq_epi32(a3, opaque)));
    if ((_mm_movemask_epi8(same) & 0xF000) == 0xF000) {  // the alpha lane
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(narrow(a0), narrow(a1)),
                                             _mm_packs_epi32(narrow(a2), narrow(a3)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(x)), bytes);
      return;
    }
    (*this)(a0, x);
    (*this)(a1, x + 1);
    (*this)(a2, x + 2);
    (*this)(a3, x + 3);
  }
};

// Adds accumulators to int32 sums in memory, for the strip passes.
struct AddTo {
  std::int32_t* acc;

  // Reads, adds and writes back, so the sums must be zeroed before a window's first part. They
  // stay unrounded until the window is complete.
  void operator()(__m128i a, int x) const {
    auto* p = reinterpret_cast<__m128i*>(acc + 4 * static_cast<std::size_t>(x));
    _mm_storeu_si128(p, _mm_add_epi32(load128(p), a));
  }

  void block(__m128i a0, __m128i a1, __m128i a2, __m128i a3, int x) const {
    (*this)(a0, x);
    (*this)(a1, x + 1);
    (*this)(a2, x + 2);
    (*this)(a3, x + 3);
  }
};

// Horizontal: one step is four taps of one output pixel.
inline void hStep(const std::uint8_t* p, const std::int16_t* w, __m128i& acc0, __m128i& acc1) {
  const __m128i zero = _mm_setzero_si128();
  // Pixels p0 p1 p2 p3 -> bytes r0 r1 g0 g1 b0 b1 a0 a1 r2 r3 g2 g3 ...
  const __m128i v = _mm_shuffle_epi32(load128(p), _MM_SHUFFLE(3, 1, 2, 0));
  // The shuffle left the order p0 p2 p1 p3, so the upper half holds p1 p3, and interleaving it
  // with the lower half pairs p0 with p1 and p2 with p3.
  const __m128i pairs = _mm_unpacklo_epi8(v, _mm_unpackhi_epi64(v, v));
  const __m128i w4 = load64(w);
  // Shuffle 0x00 repeats the weights (w0, w1) in every lane and 0x55 repeats (w2, w3). With r0 =
  // 10, r1 = 20 and weights 3 and 5, the red lane gains 10 * 3 + 20 * 5 = 130. Taps 0 and 1 go to
  // acc0, taps 2 and 3 to acc1, and the caller adds the two at the end.
  acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), _mm_shuffle_epi32(w4, 0x00)));
  acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), _mm_shuffle_epi32(w4, 0x55)));
}

// Mid samples are already 16 bits wide, so a register holds two pixels. Moving the upper pixel
// down and interleaving gives r0 r1 g0 g1 b0 b1 a0 a1 without widening.
inline void hStep(const std::int16_t* p, const std::int16_t* w, __m128i& acc0, __m128i& acc1) {
  const __m128i v01 = load128(p);
  const __m128i v23 = load128(p + 8);
  const __m128i w4 = load64(w);
  acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(v01, _mm_unpackhi_epi64(v01, v01)),
                                            _mm_shuffle_epi32(w4, 0x00)));
  acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpacklo_epi16(v23, _mm_unpackhi_epi64(v23, v23)),
                                            _mm_shuffle_epi32(w4, 0x55)));
}

// Two output pixels per loop: their taps interleave, which hides latency
// and halves the per-pixel loop overhead.
template <typename In, typename Store>
inline void horizontal(const In* in, const FilterTable& t, int dstW, Store store) {
  const auto source = [&](int x) { return in + static_cast<std::size_t>(t.start[x]) * 4; };
  int x = 0;
  for (; x + 2 <= dstW; x += 2) {
    const In* p = source(x);
    const In* q = source(x + 1);
    const std::int16_t* wp = t.weightsAt(x);
    // Relies on the weights of neighbouring output positions lying t.taps apart in the table.
    const std::int16_t* wq = wp + t.taps;
    __m128i p0 = _mm_setzero_si128(), p1 = p0, q0 = p0, q1 = p0;
    // Each step reads four pixels and four weights, so taps must be a multiple of 4; that is why
    // the kernel set below states a granule of 4. With 6 taps the second step would read two
    // weights belonging to the next position.
    for (int k = 0; k < t.taps; k += 4) {
      hStep(p + 4 * k, wp + k, p0, p1);
      hStep(q + 4 * k, wq + k, q0, q1);
    }
    store(_mm_add_epi32(p0, p1), x);
    store(_mm_add_epi32(q0, q1), x + 1);
  }
  // An odd dstW leaves one pixel: with 5, the pairs cover 0 to 3 and this handles 4.
  if (x < dstW) {
    const In* p = source(x);
    const std::int16_t* wp = t.weightsAt(x);
    __m128i p0 = _mm_setzero_si128(), p1 = p0;
    for (int k = 0; k < t.taps; k += 4) hStep(p + 4 * k, wp + k, p0, p1);
    store(_mm_add_epi32(p0, p1), x);
  }
}

void h8ToMid(const std::uint8_t* in, const FilterTable& t, int dstW, std::int16_t* out) {
  horizontal(in, t, dstW, ToMid<shift8ToMid>{out});
}
void hMidToMid(const std::int16_t* in, const FilterTable& t, int dstW, std::int16_t* out) {
  horizontal(in, t, dstW, ToMid<shiftMidToMid>{out});
}
void hMidToRgba(const std::int16_t* in, const FilterTable& t, int dstW, std::uint8_t* out) {
  horizontal(in, t, dstW, ToRgba{out});
}

// Vertical: two taps per step, four pixels per block kept in registers
// over all taps, then single pixels for the rest of the row.
template <typename Store>
inline void vertical(const std::uint8_t* const* rows, const std::int16_t* w, int taps, int width,
                     Store store) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  // With a width of 10, blocks cover pixels 0 to 7 and the loop below does 8 and 9 singly.
  for (; x + 4 <= width; x += 4) {
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    for (int k = 0; k < taps; k += 2) {
      const __m128i wp = weightPair(w + k);
      const __m128i a = load128(rows[k] + at);
      const __m128i b = load128(rows[k + 1] + at);
      // lo holds pixels 0 and 1 of both rows, byte by byte, and hi pixels 2 and 3. Unpacking with
      // zero widens them to 16 bits, leaving one pixel for each accumulator.
      const __m128i lo = _mm_unpacklo_epi8(a, b);
      const __m128i hi = _mm_unpackhi_epi8(a, b);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wp));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wp));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wp));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wp));
    }
    store.block(acc0, acc1, acc2, acc3, x);
  }
  for (; x < width; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    __m128i acc = zero;
    for (int k = 0; k < taps; k += 2) {
      // Loads 4 bytes per row rather than 16, so the last pixels are read without passing the
      // row's end.
      const __m128i ab = _mm_unpacklo_epi8(load32(rows[k] + at), load32(rows[k + 1] + at));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(ab, zero), weightPair(w + k)));
    }
    store(acc, x);
  }
}

template <typename Store>
inline void vertical(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
                     Store store) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    __m128i acc0 = _mm_setzero_si128(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (int k = 0; k < taps; k += 2) {
      const __m128i wp = weightPair(w + k);
      const std::int16_t* r0 = rows[k] + at;
      const std::int16_t* r1 = rows[k + 1] + at;
      // Four mid pixels take 32 bytes, so each row needs two loads, the second 8 samples further
      // on.
      const __m128i a01 = load128(r0);
      const __m128i a23 = load128(r0 + 8);
      const __m128i b01 = load128(r1);
      const __m128i b23 = load128(r1 + 8);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(a01, b01), wp));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(a01, b01), wp));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(a23, b23), wp));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(a23, b23), wp));
    }
    store.block(acc0, acc1, acc2, acc3, x);
  }
  for (; x < width; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * 4;
    __m128i acc = _mm_setzero_si128();
    for (int k = 0; k < taps; k += 2) {
      // One mid pixel is 8 bytes, so these loads also stop at the end of the row.
      const __m128i ab = _mm_unpacklo_epi16(load64(rows[k] + at), load64(rows[k + 1] + at));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(ab, weightPair(w + k)));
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

void h8Add(const std::uint8_t* in, const FilterTable& t, int dstW, std::int32_t* acc) {
  horizontal(in, t, dstW, AddTo{acc});
}
void hMidAdd(const std::int16_t* in, const FilterTable& t, int dstW, std::int32_t* acc) {
  horizontal(in, t, dstW, AddTo{acc});
}
// taps may cover just part of a window, but must still be even because rows are read in pairs.
void v8Add(const std::uint8_t* const* rows, const std::int16_t* w, int taps, int width,
           std::int32_t* acc) {
  vertical(rows, w, taps, width, AddTo{acc});
}
void vMidAdd(const std::int16_t* const* rows, const std::int16_t* w, int taps, int width,
             std::int32_t* acc) {
  vertical(rows, w, taps, width, AddTo{acc});
}

bool rowOpaque(const std::uint8_t* row, int width) {
  // Alpha is the fourth byte of a pixel, hence the top byte of a little-endian 32-bit lane.
  const __m128i alphaMask = _mm_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
  // All ones is the neutral start for AND, so a row shorter than four pixels passes the vector
  // test and is decided by the loop after it.
  __m128i all = _mm_set1_epi32(-1);
  int x = 0;
  for (; x + 4 <= width; x += 4) all = _mm_and_si128(all, load128(row + 4 * x));
  const __m128i alpha = _mm_and_si128(all, alphaMask);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) != 0xFFFF) return false;
  for (; x < width; ++x)
    if (row[4 * x + 3] != 255) return false;
  return true;
}

// Eight 16-bit channels (two pixels) times their factors (alpha for the
// colours, 255 for alpha), scaled to mid exactly as toMid does: the high
// half of the product by 16448, plus the rounding bit from the low half.
inline __m128i premultiplyPair(__m128i v) {
  // The shuffles spread each pixel's alpha over its four channels. The maximum then leaves the
  // colour factors as they are and lifts the alpha factor to 255, since alpha cannot exceed that.
  const __m128i factor = _mm_max_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF),
                                       _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255));
  const __m128i ca = _mm_mullo_epi16(v, factor);  // < 65536: exact as unsigned
  const __m128i scale = _mm_set1_epi16(16448);
  // The product needs the unsigned high half, as ca can exceed 32767. For a full channel ca = 255
  // * 255 = 65025; times 16448 the high half is 16319 and the low half's top bit is set, giving
  // 16320 = 255 * 64.
  return _mm_add_epi16(_mm_mulhi_epu16(ca, scale), _mm_srli_epi16(_mm_mullo_epi16(ca, scale), 15));
}

void premultiply(const std::uint8_t* in, int width, std::int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i v = load128(in + 4 * x);
    auto* o = reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(x));
    _mm_storeu_si128(o, premultiplyPair(_mm_unpacklo_epi8(v, zero)));
    _mm_storeu_si128(o + 1, premultiplyPair(_mm_unpackhi_epi8(v, zero)));
  }
  // Handles the remaining 0 to 3 pixels; with a width of 6, x is 4 and two pixels are left.
  premultiplyRow(in + 4 * x, width - x, out + 4 * static_cast<std::size_t>(x));
}

}  // namespace

// Returns a pointer to a static table, valid for the whole run. The 4 is the horizontal granule,
// matching the four taps hStep consumes.
const ResampleKernels* sse2Kernels() {
  static constexpr ResampleKernels kernels{"sse2",    4,         h8ToMid,   hMidToMid,  hMidToRgba,
                                           v8ToMid,   vMidToMid, vMidToRgba, rowOpaque, premultiply,
                                           h8Add,     hMidAdd,   v8Add,      vMidAdd};
  return &kernels;
}

}  // namespace tovi

#else  // no SSE2

namespace tovi {
// Defined here too so that callers link on every target; null means there is no SSE2 set, so the
// result must be tested before use.
const ResampleKernels* sse2Kernels() { return nullptr; }
}  // namespace tovi

#endif
