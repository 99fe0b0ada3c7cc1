// WebP (lossy, lossless, with or without alpha) through libwebp, decoded
// straight into the picture.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <string>

#include "dynamic_library/shared_library.h"
#include "sources/decode.h"
#include "sources/decoders.h"
#include "sources/size_limit.h"

namespace tovi {

namespace {

// libwebp's entry points, bound when the first WebP picture arrives; the
// demuxer's only when an animation does. The header's inline wrappers pass
// the ABI version they were compiled with; so do these.
struct Libwebp {
  SharedLibrary library{"libwebp.so.7", SharedLibrary::Unloading::never};
  bool ready = false;
  decltype(&WebPGetFeaturesInternal) getFeatures = nullptr;
  decltype(&WebPInitDecoderConfigInternal) initConfig = nullptr;
  decltype(&WebPDecode) decode = nullptr;
  decltype(&WebPFreeDecBuffer) freeBuffer = nullptr;

  Libwebp() {
    ready = library.loaded() && library.bind(getFeatures, "WebPGetFeaturesInternal") &&
            library.bind(initConfig, "WebPInitDecoderConfigInternal") &&
            library.bind(decode, "WebPDecode") && library.bind(freeBuffer, "WebPFreeDecBuffer");
  }

  VP8StatusCode features(Bytes data, WebPBitstreamFeatures* out) const {
    return getFeatures(data.data(), data.size(), out, WEBP_DECODER_ABI_VERSION);
  }
};

struct Libwebpdemux {
  SharedLibrary library{"libwebpdemux.so.2", SharedLibrary::Unloading::never};
  bool ready = false;
  decltype(&WebPAnimDecoderOptionsInitInternal) optionsInit = nullptr;
  decltype(&WebPAnimDecoderNewInternal) create = nullptr;
  decltype(&WebPAnimDecoderGetInfo) getInfo = nullptr;
  decltype(&WebPAnimDecoderGetNext) getNext = nullptr;
  decltype(&WebPAnimDecoderDelete) destroy = nullptr;

  Libwebpdemux() {
    ready = library.loaded() &&
            library.bind(optionsInit, "WebPAnimDecoderOptionsInitInternal") &&
            library.bind(create, "WebPAnimDecoderNewInternal") &&
            library.bind(getInfo, "WebPAnimDecoderGetInfo") &&
            library.bind(getNext, "WebPAnimDecoderGetNext") &&
            library.bind(destroy, "WebPAnimDecoderDelete");
  }
};

const Libwebp& libwebp() {
  return loadedLibrary<Libwebp>("WebP", "libwebp", "libwebp7");
}

const Libwebpdemux& libwebpdemux() {
  return loadedLibrary<Libwebpdemux>("Animated WebP", "libwebpdemux", "libwebpdemux2");
}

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
  void operator()(WebPAnimDecoder* d) const { libwebpdemux().destroy(d); }
};

// An animation shows its first frame, composited on its canvas, as an
// animated GIF does. `features` are the file's, already read.
Image decodeFirstFrame(Bytes data, const WebPBitstreamFeatures& features) {
  const Libwebpdemux& demux = libwebpdemux();
  WebPAnimDecoderOptions options;
  if (!demux.optionsInit(&options, WEBP_DEMUX_ABI_VERSION)) {
    throw DecodeError("webp: library version mismatch");
  }
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData webpData{data.data(), data.size()};
  // The canvas size is checked before the demuxer allocates its canvas.
  checkPictureSize("webp", features.width, features.height);
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(
      demux.create(&webpData, &options, WEBP_DEMUX_ABI_VERSION));
  if (!decoder) throw DecodeError("webp: invalid format");
  WebPAnimInfo info;
  if (!demux.getInfo(decoder.get(), &info)) throw DecodeError("webp: invalid format");
  checkPictureSize("webp", info.canvas_width, info.canvas_height);
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!demux.getNext(decoder.get(), &canvas, &timestamp) || !canvas) {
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
  ~OutputGuard() { libwebp().freeBuffer(buffer); }
};

// The size a still picture is decoded at for a target: when it is at least
// 3.5 times the target in both directions, libwebp's rescaler brings it
// down inside the decoder to 7/4 of the target (the margin the JPEG
// reduction keeps), and the Lanczos pass that follows does the rest.
std::pair<int, int> scaledSize(int width, int height, const TargetSize* target) {
  if (target == nullptr || !*target) return {width, height};
  const auto [tw, th] = (*target)(width, height);
  if (tw <= 0 || th <= 0 || 2 * std::int64_t{width} < 7 * std::int64_t{tw} ||
      2 * std::int64_t{height} < 7 * std::int64_t{th}) {
    return {width, height};
  }
  const double scale = std::max(7.0 * tw / (4.0 * width), 7.0 * th / (4.0 * height));
  return {std::max(1, static_cast<int>(std::ceil(width * scale))),
          std::max(1, static_cast<int>(std::ceil(height * scale)))};
}

}  // namespace

bool sniffWebp(Bytes data) {
  return data.size() >= 12 && startsWith(data, "RIFF") && startsWith(data.subspan(8), "WEBP");
}


Image decodeWebpForSize(Bytes data, const TargetSize* target, int& width, int& height) {
  const Libwebp& lib = libwebp();
  WebPDecoderConfig config;
  if (!lib.initConfig(&config, WEBP_DECODER_ABI_VERSION)) {
    throw DecodeError("webp: library version mismatch");
  }
  const VP8StatusCode status = lib.features(data, &config.input);
  if (status != VP8_STATUS_OK) fail(status);
  if (config.input.has_animation) {
    Image frame = decodeFirstFrame(data, config.input);
    width = frame.width();
    height = frame.height();
    return frame;
  }
  checkPictureSize("webp", config.input.width, config.input.height);
  width = config.input.width;
  height = config.input.height;

  const auto [outWidth, outHeight] = scaledSize(width, height, target);
  if (outWidth != width || outHeight != height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = outWidth;
    config.options.scaled_height = outHeight;
  }
  Image image = Image::uninitialized(outWidth, outHeight);
  OutputGuard guard{&config.output};
  // MODE_RGBA is straight (non-premultiplied) alpha.
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.data();
  config.output.u.RGBA.stride = static_cast<int>(image.stride());
  config.output.u.RGBA.size = image.byteSize();
  // Lossy files filter on a second thread while the first decodes.
  config.options.use_threads = 1;
  const VP8StatusCode decoded = lib.decode(data.data(), data.size(), &config);
  if (decoded != VP8_STATUS_OK) fail(decoded);
  return image;
}

Image decodeWebp(Bytes data) {
  int width = 0, height = 0;
  return decodeWebpForSize(data, nullptr, width, height);
}

}  // namespace tovi
