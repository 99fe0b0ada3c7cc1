/*
 * Turns one row of unfiltered PNG samples into RGBA bytes, with no state kept from row to row. The
 * colour type picks the branch and the depth picks the sample stride within it. Packed grey,
 * palette and 8-bit RGB rows have helpers of their own, and the rest are converted in place in the
 * switch. Pixel x always lands at out + 4x, and raw and out must not overlap, since several paths
 * use memcpy.
 */
#include "sources/formats/png_to_rgba.h"

#include "sources/formats/byte_reader.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace tovi {

namespace {

inline std::uint16_t sample16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(be16(p));
}

// Grey at 1, 2 or 4 bits: samples packed from the high bit down.
void packedGreyRow(const PngPixelFormat& f, const std::uint8_t* raw, int width, std::uint8_t* out) {
  const int depth = f.depth;
  const int mask = (1 << depth) - 1;
  // Exact for each packed depth: 255 divides by 1, 3 and 15, so a 2-bit 2 becomes 2 * 85 = 170.
  const int scale = 255 / mask;
  for (int x = 0; x < width; ++x) {
    const int bit = x * depth;
    // The depth divides 8, so no sample straddles two bytes. At depth 2, pixel 5 starts at bit 10:
    // byte 1, shifted right by 8 - 2 - 2 = 4.
    const int v = (raw[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
    const auto g = static_cast<std::uint8_t>(v * scale);
    std::uint8_t* o = out + static_cast<std::size_t>(x) * 4;
    o[0] = o[1] = o[2] = g;
    // The key is matched against the unscaled v, as it is stored at the file's depth.
    o[3] = f.hasKey && v == f.key[0] ? 0 : 255;
  }
}

void paletteRow(const PngPixelFormat& f, const std::uint8_t* raw, int width, std::uint8_t* out) {
  const int depth = f.depth;
  if (depth == 8) {
    for (int x = 0; x < width; ++x) {
      // The table has 256 entries, so no byte can index past it.
      std::memcpy(out + static_cast<std::size_t>(x) * 4, f.palette[raw[x]].data(), 4);
    }
    return;
  }
  const int mask = (1 << depth) - 1;
  for (int x = 0; x < width; ++x) {
    const int bit = x * depth;
    const int v = (raw[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
    std::memcpy(out + static_cast<std::size_t>(x) * 4, f.palette[static_cast<std::size_t>(v)].data(), 4);
  }
}

void rgb8Row(const PngPixelFormat& f, const std::uint8_t* raw, int width, std::uint8_t* out) {
  int x = 0;
  // The shifts below need the first byte in memory to be the word's lowest; elsewhere the byte
  // loop does the whole row.
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels from three words: r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3.
    for (; x + 4 <= width; x += 4) {
      std::uint32_t w[3];
      std::memcpy(w, raw + static_cast<std::size_t>(x) * 3, 12);
      // Whatever a shift leaves in the top byte, such as r2 in the second pixel, is overwritten by
      // the opaque alpha.
      const std::uint32_t o[4] = {w[0] | 0xFF000000u, (w[0] >> 24 | w[1] << 8) | 0xFF000000u,
                                  (w[1] >> 16 | w[2] << 16) | 0xFF000000u, w[2] >> 8 | 0xFF000000u};
      std::memcpy(out + static_cast<std::size_t>(x) * 4, o, 16);
    }
  }
  // Takes the pixels left over: with a width of 10, pixels 8 and 9.
  for (; x < width; ++x) {
    const std::uint8_t* s = raw + static_cast<std::size_t>(x) * 3;
    std::uint8_t* o = out + static_cast<std::size_t>(x) * 4;
    o[0] = s[0];
    o[1] = s[1];
    o[2] = s[2];
    o[3] = 255;
  }
  if (!f.hasKey) return;
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* s = raw + static_cast<std::size_t>(x) * 3;
    if (s[0] == f.key[0] && s[1] == f.key[1] && s[2] == f.key[2]) {
      out[static_cast<std::size_t>(x) * 4 + 3] = 0;
    }
  }
}

}  // namespace

void pngRowToRgba(const PngPixelFormat& f, const std::uint8_t* raw, int width, std::uint8_t* out) {
  const bool wide = f.depth == 16;
  switch (f.colourType) {
    case 0:
      if (f.depth < 8) {
        packedGreyRow(f, raw, width, out);
      } else {
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* s = raw + static_cast<std::size_t>(x) * (wide ? 2 : 1);
          // The key needs all 16 bits: 0x1234 and 0x12FF both come out as 0x12, yet only one may
          // match.
          const int v = wide ? sample16(s) : s[0];
          std::uint8_t* o = out + static_cast<std::size_t>(x) * 4;
          o[0] = o[1] = o[2] = s[0];
          o[3] = f.hasKey && v == f.key[0] ? 0 : 255;
        }
      }
      return;
    case 2:
      if (!wide) {
        rgb8Row(f, raw, width, out);
        return;
      }
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* s = raw + static_cast<std::size_t>(x) * 6;
        std::uint8_t* o = out + static_cast<std::size_t>(x) * 4;
        o[0] = s[0];
        o[1] = s[2];
        o[2] = s[4];
        o[3] = f.hasKey && sample16(s) == f.key[0] && sample16(s + 2) == f.key[1] &&
                       sample16(s + 4) == f.key[2]
                   ? 0
                   : 255;
      }
      return;
    case 3:
      paletteRow(f, raw, width, out);
      return;
    case 4:
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* s = raw + static_cast<std::size_t>(x) * (wide ? 4 : 2);
        std::uint8_t* o = out + static_cast<std::size_t>(x) * 4;
        o[0] = o[1] = o[2] = s[0];
        // At 16 bits the alpha follows two grey bytes, and its high byte comes first.
        o[3] = s[wide ? 2 : 1];
      }
      return;
    default:  // 6
      if (!wide) {
        std::memcpy(out, raw, static_cast<std::size_t>(width) * 4);
        return;
      }
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* s = raw + static_cast<std::size_t>(x) * 8;
        std::uint8_t* o = out + static_cast<std::size_t>(x) * 4;
        o[0] = s[0];
        o[1] = s[2];
        o[2] = s[4];
        o[3] = s[6];
      }
      return;
  }
}

}  // namespace tovi
