// Feeds arbitrary bytes to the decoders: any outcome but a picture or a
// DecodeError (a crash, a hang, a sanitizer report, a stray exception) is a
// finding.

#include <cstddef>
#include <cstdint>

#include "sources/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tovi::Image image = tovi::decodeBytes({data, size});
    // Touch the corners so a short allocation shows up under ASan.
    if (!image.empty()) {
      volatile std::uint8_t sink = image.pixel(0, 0)[0];
      sink = image.pixel(image.width() - 1, image.height() - 1)[3];
      (void)sink;
    }
  } catch (const tovi::DecodeError&) {
  }
  return 0;
}
