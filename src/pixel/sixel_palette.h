// Colour choice for the Sixel stream: every pixel of the picture's
// top-left readW x readH pixels becomes a palette register.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/image.h"

namespace tovi {

struct SixelPalette {
  // Register k (1-based in the stream) is colours[k - 1], non-premultiplied
  // RGBA. Register 1 is always the transparent entry (alpha 0).
  std::vector<std::array<std::uint8_t, 4>> colours;
  // One byte per pixel, row-major readW x readH: the register number minus
  // one, so 0 marks a pixel no register paints.
  std::unique_ptr<std::uint8_t[]> indices;
};

// With at most 255 distinct RGBA colours among the pixels that are not
// fully transparent, those exact colours in order of first appearance,
// dithered or not (there is no error to diffuse); otherwise a median-cut
// palette of at most 254 colours (fewer only when the picture has fewer
// distinct colours), each on the percent grid the stream carries, mapped
// with Floyd-Steinberg error diffusion when `dither` is set, else to the
// nearest colour (or a neighbour's colour nearly as near). Then, in each
// band of six rows, colours painting only a few pixels give them to the
// nearest colours the band keeps where the bytes saved outweigh the error.
// Pixels with alpha 0 always map to the transparent entry.
SixelPalette chooseSixelPalette(const Image& picture, int readW, int readH, bool dither);

}  // namespace tovi
