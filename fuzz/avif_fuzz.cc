// The AVIF decoder alone on arbitrary bytes its sniff accepts: a picture or a
// DecodeError (MissingLibraryError when the library is absent), nothing else.
// A picture has a size one of the file's 'ispe' properties gives (either way
// round, for a turned picture), unless a 'clap' crops it or it is the first
// frame of a sequence, which has its track's size; it is read whole, and
// decodeBytes gives the same pixels. Pictures announced beyond fuzzedPixels
// are left out.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/decoder_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovi::Bytes bytes{data, size};
  if (!tovi::avifFormat.sniff(bytes)) return 0;
  const auto image = tovi::fuzzing::decodeChecked(bytes, [](tovi::Bytes b) { return tovi::avifFormat.decode(b, {&tovi::fuzzing::smallPicturesOnly}).image; });
  if (image && !tovi::fuzzing::ispeAllows(bytes, image->width(), image->height(), true)) std::abort();
  return 0;
}
