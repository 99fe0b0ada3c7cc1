// PNG through libspng, decoded straight into the picture's rows.

#include <spng.h>

#include <memory>
#include <string>

#include "sources/decode.h"
#include "sources/decoders.h"
#include "sources/size_limit.h"

namespace tovi {

namespace {

using namespace std::string_view_literals;

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

[[noreturn]] void fail(int err) {
  // A file cut short shows up as the end of the buffer or as image data that
  // stops before the last row.
  if (err == SPNG_IO_EOF || err == SPNG_EOF || err == SPNG_EIDAT_TOO_SHORT) {
    throw DecodeError("png: unexpected EOF");
  }
  throw DecodeError(std::string("png: invalid format: ") + spng_strerror(err));
}

void check(int err) {
  if (err != 0) fail(err);
}

}  // namespace

bool sniffPng(Bytes data) { return startsWith(data, "\x89PNG\r\n\x1a\n"sv); }

Image decodePng(Bytes data) {
  std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
  if (!ctx) throw DecodeError("png: out of memory");

  // A bad checksum on IHDR, PLTE or IDAT means damaged pixels and is an
  // error; one on a text or colour-profile chunk only loses metadata we do
  // not use, so that chunk is dropped and the picture still shows.
  check(spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD));
  // Ancillary chunks (text, profiles) are held in memory whole and zTXt is
  // inflated, so the total they may take is capped; libspng wants the cache
  // cap at least as large as the per-chunk cap, which stays at the format's
  // 2^31-1 so that a file written as one huge IDAT still reads. Pixel data
  // is streamed into our buffer and bounded by checkPictureSize instead.
  constexpr std::size_t kChunkLimit = 0x7FFFFFFF;
  check(spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkLimit));
  check(spng_set_png_buffer(ctx.get(), data.data(), data.size()));

  spng_ihdr ihdr{};
  check(spng_get_ihdr(ctx.get(), &ihdr));
  checkPictureSize("png", ihdr.width, ihdr.height);

  Image image = Image::uninitialized(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height));
  // SPNG_DECODE_TRNS turns a tRNS colour key or palette alpha into real alpha;
  // no gamma flag, since the terminal expects the sRGB values as stored.
  check(spng_decode_image(ctx.get(), image.data(), image.byteSize(), SPNG_FMT_RGBA8,
                          SPNG_DECODE_TRNS));
  return image;
}

}  // namespace tovi
