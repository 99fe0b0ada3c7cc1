// The BMP decoder on arbitrary bytes: a picture or a DecodeError, nothing
// else. A picture has the size its header claims (the core header's 16-bit
// sides, or the signed 32-bit ones of the others, a negative height meaning
// top-down rows), and ASan sees every one of its bytes read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "sources/formats/byte_reader.h"
#include "sources/formats/format_list.h"

namespace {

[[noreturn]] void finding() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!tovi::bmpFormat.sniff({data, size})) return 0;
  // The size the header claims.
  std::int64_t w = -1, h = -1;
  if (size >= 22 && tovi::le32(data + 14) == 12) {
    w = tovi::le16(data + 18);
    h = tovi::le16(data + 20);
  } else if (size >= 26) {
    w = static_cast<std::int32_t>(tovi::le32(data + 18));
    h = static_cast<std::int32_t>(tovi::le32(data + 22));
    if (h < 0) h = -h;
  }
  // Run-length pictures of any size fit in a few bytes; fuzz the small ones.
  if (w * h > (std::int64_t{1} << 22)) return 0;
  std::optional<tovi::Image> image;
  try {
    image = tovi::bmpFormat.decode({data, size}, {}).image;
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
