// libspng as the independent reader of the PNGs we write: the file decoded
// to 8-bit RGBA with its tRNS chunk applied, or nothing when libspng
// refuses it.
#pragma once

#include <spng.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "image/image.h"

namespace tovi::fuzzing {

inline std::optional<Image> decodeWithLibspng(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return std::nullopt;
  spng_set_png_buffer(ctx.get(), data, size);
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  Image out = Image::uninitialized(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height));
  if (spng_decode_image(ctx.get(), out.data(), out.byteSize(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace tovi::fuzzing
