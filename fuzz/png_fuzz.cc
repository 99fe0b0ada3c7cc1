// The PNG decoder against libspng on arbitrary bytes: a crash, a sanitizer
// report or a stray exception is a finding, and so is any picture whose
// pixels differ from libspng's when both decode it, or whose buffer is not
// the size its header claims. Where only one of the two decodes, nothing
// is said: each is lenient about different damage.

#include <spng.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "sources/formats/format_list.h"

namespace {

std::optional<std::vector<std::uint8_t>> reference(const std::uint8_t* data, std::size_t size,
                                                   std::uint32_t& width, std::uint32_t& height) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return std::nullopt;
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  spng_set_png_buffer(ctx.get(), data, size);
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  // Within the program's own size limit, and small enough to fuzz quickly.
  if (std::uint64_t{ihdr.width} * ihdr.height > (1u << 22)) return std::nullopt;
  width = ihdr.width;
  height = ihdr.height;
  std::vector<std::uint8_t> out(std::size_t{ihdr.width} * ihdr.height * 4);
  if (spng_decode_image(ctx.get(), out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!tovi::pngFormat.sniff({data, size})) return 0;
  std::optional<tovi::Image> ours;
  try {
    ours = tovi::pngFormat.decode({data, size}, {}).image;
  } catch (const tovi::DecodeError&) {
  }
  std::uint32_t width = 0, height = 0;
  const auto theirs = reference(data, size, width, height);
  if (ours && theirs) {
    if (ours->width() != static_cast<int>(width) || ours->height() != static_cast<int>(height)) {
      std::abort();
    }
    if (std::memcmp(ours->data(), theirs->data(), theirs->size()) != 0) std::abort();
  }
  return 0;
}
