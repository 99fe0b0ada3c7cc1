// The HEIF decoder alone on arbitrary bytes its sniff accepts: a picture or a
// DecodeError (MissingLibraryError when the library is absent), nothing else.
// A picture has a size one of the file's 'ispe' properties gives (either way
// round, for a turned picture), unless a 'clap' crops it (libheif shows the
// still item even of a sequence); it is read whole, and decodeBytes gives the
// same pixels unless the AVIF decoder, which it tries first, takes the file.
// Pictures announced beyond fuzzedPixels are left out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/decoder_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovi::Bytes bytes{data, size};
  if (!tovi::heifFormat.sniff(bytes)) return 0;
  const auto image = tovi::fuzzing::decodeChecked(
      bytes, [](tovi::Bytes b) { return tovi::heifFormat.decode(b, {&tovi::fuzzing::smallPicturesOnly}).image; },
      tovi::sniffFormat(bytes) == &tovi::heifFormat);
  if (image && !tovi::fuzzing::ispeAllows(bytes, image->width(), image->height(), false)) std::abort();
  return 0;
}
