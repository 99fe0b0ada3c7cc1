// The BMP decoder on arbitrary bytes: a picture or a DecodeError, nothing
// else. A picture has the size its header claims (the core header's 16-bit
// sides, or the signed 32-bit ones of the others, a negative height meaning
// top-down rows), and ASan sees every one of its bytes read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "sources/decoders.h"

namespace {

[[noreturn]] void finding() { std::abort(); }

std::uint32_t le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!tovi::sniffBmp({data, size})) return 0;
  // The size the header claims.
  std::int64_t w = -1, h = -1;
  if (size >= 22 && le(data + 14, 4) == 12) {
    w = le(data + 18, 2);
    h = le(data + 20, 2);
  } else if (size >= 26) {
    w = static_cast<std::int32_t>(le(data + 18, 4));
    h = static_cast<std::int32_t>(le(data + 22, 4));
    if (h < 0) h = -h;
  }
  // Run-length pictures of any size fit in a few bytes; fuzz the small ones.
  if (w * h > (std::int64_t{1} << 22)) return 0;
  std::optional<tovi::Image> image;
  try {
    image = tovi::decodeBmp({data, size});
  } catch (const tovi::DecodeError&) {
    return 0;
  }
  if (image->width() != w || image->height() != h || image->empty()) finding();
  unsigned sum = 0;
  for (std::size_t i = 0; i < image->byteSize(); ++i) sum += image->data()[i];
  volatile unsigned sink = sum;
  (void)sink;
  return 0;
}
