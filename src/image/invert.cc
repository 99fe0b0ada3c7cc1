#include "image/invert.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tovi {

void invertColors(Image& img) {
  if (img.empty()) return;
  invertPixels(img.data(), img.byteSize() / 4);
}

void invertPixels(std::uint8_t* rgba, std::size_t pixels) {
  // XOR with 0xFF is 255 - v. One 32-bit XOR per pixel flips red, green
  // and blue and spares alpha, whichever byte of the word alpha lands in.
  constexpr std::uint32_t colourBytes =
      std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;
  std::uint8_t* p = rgba;
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    v ^= colourBytes;
    std::memcpy(p, &v, 4);
  }
}

}  // namespace tovi
