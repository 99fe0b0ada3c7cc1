#include "image/invert.h"

#include <cstddef>

namespace tovi {

void invertColors(Image& img) {
  if (img.empty()) return;
  std::uint8_t* p = img.data();
  const std::size_t n = img.byteSize();
  // XOR with 0xFF is 255 - v; the mask spares every fourth byte (alpha)
  // without a branch, so the loop vectorises.
  for (std::size_t i = 0; i < n; ++i) p[i] ^= (i & 3) == 3 ? 0 : 0xFF;
}

}  // namespace tovi
