// The JPEG XL decoder alone on arbitrary bytes its sniff accepts: a picture
// or a DecodeError (MissingLibraryError when libjxl is absent), nothing else.
// A picture has pixels, is read whole, and decodeBytes gives the same pixels.
// Pictures announced beyond fuzzedPixels are left out.

#include <cstddef>
#include <cstdint>

#include "support/decoder_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovi::Bytes bytes{data, size};
  if (!tovi::jxlFormat.sniff(bytes)) return 0;
  (void)tovi::fuzzing::decodeChecked(bytes, [](tovi::Bytes b) { return tovi::jxlFormat.decode(b, {&tovi::fuzzing::smallPicturesOnly}).image; });
  return 0;
}
