#include "encoding/png_encoder.h"

#include <spng.h>

#include <string>

#include "errors/fatal.h"

namespace tovi {

namespace {

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

[[noreturn]] void fail(int err) {
  throw PngEncodeError(spng_strerror(err));
}

void check(int err) {
  if (err != 0) fail(err);
}

}  // namespace

PngBytes encodePng(const Image& picture, const PngSettings& settings) {
  std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) fail(SPNG_EMEM);
  check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
  check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, settings.compressionLevel));
  check(spng_set_option(ctx.get(), SPNG_FILTER_CHOICE,
                        settings.filters != 0 ? settings.filters : SPNG_FILTER_CHOICE_SUB));

  // A zero-size picture is refused here by the encoder itself (zero width
  // is not a valid PNG header), which gives the user its reason.
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(picture.width());
  ihdr.height = static_cast<std::uint32_t>(picture.height());
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  check(spng_set_ihdr(ctx.get(), &ihdr));

  check(spng_encode_image(ctx.get(), picture.data(), picture.byteSize(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE));

  std::size_t size = 0;
  int err = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &err);
  if (buffer == nullptr) fail(err != 0 ? err : SPNG_EMEM);
  return PngBytes(static_cast<std::uint8_t*>(buffer), size);
}

}  // namespace tovi
