// One row of raw PNG samples, any colour type and depth, as 8-bit RGBA.
#pragma once

#include <array>
#include <cstdint>

namespace tovi {

struct PngPixelFormat {
  int colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  int depth = 8;       // bits per sample: 1, 2, 4, 8 or 16
  // Palette entries as RGBA, their alpha from tRNS; entries the palette
  // does not have are opaque black.
  std::array<std::array<std::uint8_t, 4>, 256> palette{};
  // A tRNS colour key (grey in key[0]): samples equal to it, compared at
  // the file's depth, become transparent.
  bool hasKey = false;
  std::array<std::uint16_t, 3> key{};
};

// raw holds one unfiltered row of `width` pixels; out receives width * 4
// bytes. Depths above 8 keep their high byte, lower ones are scaled to the
// full range (a 2-bit 3 becomes 255).
void pngRowToRgba(const PngPixelFormat& format, const std::uint8_t* raw, int width,
                  std::uint8_t* out);

}  // namespace tovi
