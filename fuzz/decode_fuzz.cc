// Feeds arbitrary bytes to the decoders: any outcome but a picture or a
// DecodeError (a crash, a hang, a sanitizer report, a stray exception) is a
// finding. So is a picture that decodes whole but not from the bytes a
// reader keeps (up to where the picture's structure says it ends), or
// decodes from them differently.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "sources/decode.h"
#include "sources/formats/format_list.h"
#include "support/asan_fill.h"

namespace {

std::optional<tovi::Image> decode(tovi::Bytes bytes) {
  try {
    return tovi::decodeBytes(bytes);
  } catch (const tovi::DecodeError&) {
    return std::nullopt;
  }
}

// Decoded for a small target, as for a terminal (the reduced JPEG and its
// AC-scan filter, the rescaled WebP, the SVG drawn at the size asked for):
// a picture that reports the size the target was asked for, the size the
// whole decode has, or a DecodeError.
void decodeForTarget(tovi::Bytes bytes, const std::optional<tovi::Image>& whole) {
  int askedW = 0, askedH = 0;
  const tovi::TargetSize target = [&](int w, int h) {
    askedW = w;
    askedH = h;
    return std::pair{std::max(1, w / 16), std::max(1, h / 16)};
  };
  try {
    const tovi::ReducedPicture r = tovi::decodeBytesForSize(bytes, target);
    if (r.image.empty() || r.width <= 0 || r.height <= 0) std::abort();
    if (askedW != 0 && (askedW != r.width || askedH != r.height)) std::abort();
    if (whole && (whole->width() != r.width || whole->height() != r.height)) std::abort();
  } catch (const tovi::DecodeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovi::Bytes all{data, size};
  const std::optional<tovi::Image> image = decode(all);
  decodeForTarget(all, image);
  if (!image) return 0;
  // Touch the corners so a short allocation shows up under ASan.
  if (!image->empty()) {
    volatile std::uint8_t sink = image->pixel(0, 0)[0];
    sink = image->pixel(image->width() - 1, image->height() - 1)[3];
    (void)sink;
  }

  const tovi::Format* format = tovi::formatOfHead(all);
  if (format == nullptr) std::abort();  // decoded, yet no signature
  const auto extent = format->findEnd(all);
  const tovi::PictureExtent::Reach reach = extent->advance(all);
  if (!reach.known || reach.bytes >= size) return 0;
  const std::optional<tovi::Image> kept = decode(all.first(static_cast<std::size_t>(reach.bytes)));
  // libwebp hands a VP8 decoder everything after the chunk header, so a
  // damaged frame whose partitions claim more than its chunk holds decodes
  // from whatever follows the RIFF chunk; cut there, it fails instead.
  if (!kept && format == &tovi::webpFormat) return 0;
  if (!kept || kept->width() != image->width() || kept->height() != image->height() ||
      std::memcmp(kept->data(), image->data(), image->byteSize()) != 0) {
    std::abort();
  }
  return 0;
}
