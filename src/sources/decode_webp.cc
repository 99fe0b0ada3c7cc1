// WebP (lossy, lossless, with or without alpha) through libwebp, decoded
// straight into the picture.

#include <webp/decode.h>

#include <string>

#include "sources/decode.h"
#include "sources/decoders.h"
#include "sources/size_limit.h"

namespace tovi {

namespace {

[[noreturn]] void fail(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
      throw DecodeError("webp: unexpected EOF");
    case VP8_STATUS_OUT_OF_MEMORY:
      throw DecodeError("webp: out of memory");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      throw DecodeError("webp: unsupported feature");
    default:
      throw DecodeError("webp: invalid format");
  }
}

// The decoder's own struct of malloc'd state (nothing here, since the output
// is our buffer) is released on every way out.
struct OutputGuard {
  WebPDecBuffer* buffer;
  ~OutputGuard() { WebPFreeDecBuffer(buffer); }
};

}  // namespace

bool sniffWebp(Bytes data) {
  return data.size() >= 12 && startsWith(data, "RIFF") && startsWith(data.subspan(8), "WEBP");
}

Image decodeWebp(Bytes data) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw DecodeError("webp: library version mismatch");
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &config.input);
  if (status != VP8_STATUS_OK) fail(status);
  // Animated files need the demuxer and a compositor; the plain decoder
  // refuses them, so say so plainly.
  if (config.input.has_animation) throw DecodeError("webp: animated pictures are not supported");
  checkPictureSize("webp", config.input.width, config.input.height);

  Image image = Image::uninitialized(config.input.width, config.input.height);
  OutputGuard guard{&config.output};
  // MODE_RGBA is straight (non-premultiplied) alpha.
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.data();
  config.output.u.RGBA.stride = static_cast<int>(image.stride());
  config.output.u.RGBA.size = image.byteSize();
  // Lossy files filter on a second thread while the first decodes.
  config.options.use_threads = 1;
  const VP8StatusCode decoded = WebPDecode(data.data(), data.size(), &config);
  if (decoded != VP8_STATUS_OK) fail(decoded);
  return image;
}

}  // namespace tovi
