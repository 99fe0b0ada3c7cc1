#include "sources/formats/png_unfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovi {

namespace {

// Sub, Average and Paeth chain each pixel to the one before, so their
// speed comes from working a whole pixel at a time. For the common 3- and
// 4-byte pixels that is one SSE2 register; other sizes take the byte loop,
// whose byte distance the compiler knows.

inline std::uint8_t paethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

template <int Bpp>
void unfilterBytes(int filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev,
                   std::size_t n) {
  const std::size_t first = n < static_cast<std::size_t>(Bpp) ? n : Bpp;
  switch (filter) {
    case 1:
      for (std::size_t i = 0; i < first; ++i) out[i] = in[i];
      for (std::size_t i = Bpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + out[i - Bpp]);
      break;
    case 3:
      for (std::size_t i = 0; i < first; ++i) out[i] = static_cast<std::uint8_t>(in[i] + (prev[i] >> 1));
      for (std::size_t i = Bpp; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(in[i] + ((out[i - Bpp] + prev[i]) >> 1));
      }
      break;
    case 4:
      for (std::size_t i = 0; i < first; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
      for (std::size_t i = Bpp; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(in[i] + paethPredictor(out[i - Bpp], prev[i], prev[i - Bpp]));
      }
      break;
  }
}

#if defined(__SSE2__)

// A pixel is moved as one 32-bit word; for 3-byte pixels the word's top
// byte is masked off on loading and written as junk into the next pixel's
// place (or the slack) on storing. Only the input's last pixel, which may
// end its buffer, is read byte by byte.
template <int Bpp>
inline __m128i loadPixel(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if (Bpp == 3) v &= 0xFFFFFF;
  return _mm_cvtsi32_si128(static_cast<int>(v));
}

template <int Bpp>
inline __m128i loadLastPixel(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int k = 0; k < Bpp; ++k) v |= static_cast<std::uint32_t>(p[k]) << (8 * k);
  return _mm_cvtsi32_si128(static_cast<int>(v));
}

inline void storePixel(std::uint8_t* p, __m128i v) {
  const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
  std::memcpy(p, &word, 4);
}

// Sub, Average and Paeth for one pixel from its left neighbour a (the
// result so far), the pixel above b and the one above left c. Paeth keeps
// a, b and c widened to 16 bits with high bytes zero; adding bytes (epi8)
// keeps them so, which is the sum modulo 256 the format asks for.
struct SubStep {
  __m128i a = _mm_setzero_si128();
  __m128i operator()(__m128i x, __m128i) {
    a = _mm_add_epi8(a, x);
    return a;
  }
};

struct AverageStep {
  __m128i a = _mm_setzero_si128();
  __m128i operator()(__m128i x, __m128i b) {
    // avg_epu8 rounds up; the format's average rounds down.
    __m128i avg = _mm_avg_epu8(a, b);
    avg = _mm_sub_epi8(avg, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    a = _mm_add_epi8(x, avg);
    return a;
  }
};

struct PaethStep {
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  __m128i operator()(__m128i x, __m128i above) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_unpacklo_epi8(above, zero);
    const __m128i d = _mm_unpacklo_epi8(x, zero);
    // p = a + b - c, so p - a = b - c, p - b = a - c, p - c = their sum.
    __m128i pa = _mm_sub_epi16(b, c);
    __m128i pb = _mm_sub_epi16(a, c);
    __m128i pc = _mm_add_epi16(pa, pb);
    pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
    pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
    pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    const __m128i isA = _mm_cmpeq_epi16(smallest, pa);
    const __m128i isB = _mm_andnot_si128(isA, _mm_cmpeq_epi16(smallest, pb));
    const __m128i isC = _mm_andnot_si128(_mm_or_si128(isA, isB), _mm_set1_epi16(-1));
    const __m128i nearest = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(isA, a), _mm_and_si128(isB, b)), _mm_and_si128(isC, c));
    a = _mm_add_epi8(d, nearest);
    c = b;
    return _mm_packus_epi16(a, a);
  }
};

template <int Bpp, typename Step>
void unfilterPixels(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev,
                    std::size_t n) {
  Step step;
  std::size_t i = 0;
  for (; i + Bpp < n; i += Bpp) storePixel(out + i, step(loadPixel<Bpp>(in + i), loadPixel<Bpp>(prev + i)));
  if (i < n) storePixel(out + i, step(loadLastPixel<Bpp>(in + i), loadPixel<Bpp>(prev + i)));
}

template <int Bpp>
void unfilterPixels(int filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev,
                    std::size_t n) {
  switch (filter) {
    case 1: unfilterPixels<Bpp, SubStep>(in, out, prev, n); break;
    case 3: unfilterPixels<Bpp, AverageStep>(in, out, prev, n); break;
    case 4: unfilterPixels<Bpp, PaethStep>(in, out, prev, n); break;
  }
}

#endif

// Sub, Average or Paeth: a whole pixel at a time where SSE2 holds one,
// else byte by byte.
template <int Bpp>
void unfilterChained(int filter, const std::uint8_t* in, std::uint8_t* out,
                     const std::uint8_t* prev, std::size_t n) {
#if defined(__SSE2__)
  if constexpr (Bpp == 3 || Bpp == 4) {
    unfilterPixels<Bpp>(filter, in, out, prev, n);
    return;
  }
#endif
  unfilterBytes<Bpp>(filter, in, out, prev, n);
}

}  // namespace

bool unfilterPngRow(int filter, const std::uint8_t* in, std::uint8_t* out,
                    const std::uint8_t* previous, std::size_t bytes, int bpp) {
  switch (filter) {
    case 0:
      std::memcpy(out, in, bytes);
      return true;
    case 2:
      for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(in[i] + previous[i]);
      return true;
    case 1:
    case 3:
    case 4:
      break;
    default:
      return false;
  }
  switch (bpp) {
    case 1: unfilterChained<1>(filter, in, out, previous, bytes); return true;
    case 2: unfilterChained<2>(filter, in, out, previous, bytes); return true;
    case 3: unfilterChained<3>(filter, in, out, previous, bytes); return true;
    case 4: unfilterChained<4>(filter, in, out, previous, bytes); return true;
    case 6: unfilterChained<6>(filter, in, out, previous, bytes); return true;
    default: unfilterChained<8>(filter, in, out, previous, bytes); return true;
  }
}

}  // namespace tovi
