// WebP (lossy, lossless, with or without alpha) through libwebp, decoded
// straight into the picture.

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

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

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// An animation shows its first frame, composited on its canvas, as an
// animated GIF does.
Image decodeFirstFrame(Bytes data) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throw DecodeError("webp: library version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData webpData{data.data(), data.size()};
  // The canvas size is checked before the demuxer allocates its canvas.
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) {
    throw DecodeError("webp: invalid format");
  }
  checkPictureSize("webp", features.width, features.height);
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&webpData, &options));
  if (!decoder) throw DecodeError("webp: invalid format");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) throw DecodeError("webp: invalid format");
  checkPictureSize("webp", info.canvas_width, info.canvas_height);
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
    throw DecodeError("webp: invalid format: no frame");
  }
  Image image = Image::uninitialized(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height));
  std::memcpy(image.data(), canvas, image.byteSize());
  return image;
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
  if (config.input.has_animation) return decodeFirstFrame(data);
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
