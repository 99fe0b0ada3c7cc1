// WebP (lossy, lossless, with or without alpha) through libwebp, decoded
// straight into the picture.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "dynamic_library/shared_library.h"
#include "sources/formats/byte_reader.h"
#include "sources/formats/format_list.h"
#include "sources/formats/format_support.h"
#include "sources/formats/size_limit.h"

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
  decltype(&WebPDemuxInternal) demux = nullptr;
  decltype(&WebPDemuxGetI) get = nullptr;
  decltype(&WebPDemuxGetFrame) getFrame = nullptr;
  decltype(&WebPDemuxReleaseIterator) releaseIterator = nullptr;
  decltype(&WebPDemuxDelete) destroy = nullptr;

  Libwebpdemux() {
    ready = library.loaded() && library.bind(demux, "WebPDemuxInternal") &&
            library.bind(get, "WebPDemuxGetI") && library.bind(getFrame, "WebPDemuxGetFrame") &&
            library.bind(releaseIterator, "WebPDemuxReleaseIterator") &&
            library.bind(destroy, "WebPDemuxDelete");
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

// The decoder's own struct of malloc'd state (nothing here, since the output
// is our buffer) is released on every way out.
struct OutputGuard {
  WebPDecBuffer* buffer;
  ~OutputGuard() { libwebp().freeBuffer(buffer); }
};

struct DemuxerDeleter {
  void operator()(WebPDemuxer* d) const { libwebpdemux().destroy(d); }
};

struct IteratorGuard {
  WebPIterator* iterator;
  ~IteratorGuard() { libwebpdemux().releaseIterator(iterator); }
};

// An animation shows its first frame on a transparent canvas, as an
// animated GIF does: the first frame is always a key frame, decoded onto the
// cleared canvas without blending, so it is decoded straight into a zeroed
// picture at its offset. Only the frame's own rows are written; a canvas
// far larger than the frame takes no memory where the frame is not.
// `features` are the file's, already read.
Image decodeFirstFrame(Bytes data, const WebPBitstreamFeatures& features,
                       const TargetSize* target) {
  const Libwebpdemux& lib = libwebpdemux();
  checkPictureSize("webp", features.width, features.height);
  announceSize(target, features.width, features.height);
  const WebPData webpData{data.data(), data.size()};
  std::unique_ptr<WebPDemuxer, DemuxerDeleter> demux(
      lib.demux(&webpData, 0, nullptr, WEBP_DEMUX_ABI_VERSION));
  if (!demux) throw DecodeError("webp: invalid format");
  const std::uint32_t canvasWidth = lib.get(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t canvasHeight = lib.get(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  checkPictureSize("webp", canvasWidth, canvasHeight);

  WebPIterator frame;
  std::memset(&frame, 0, sizeof frame);
  const IteratorGuard releaseFrame{&frame};
  // The demuxer has checked that every frame lies inside the canvas.
  if (!lib.getFrame(demux.get(), 1, &frame) || frame.x_offset < 0 || frame.y_offset < 0 ||
      frame.width <= 0 || frame.height <= 0 ||
      std::int64_t{frame.x_offset} + frame.width > std::int64_t{canvasWidth} ||
      std::int64_t{frame.y_offset} + frame.height > std::int64_t{canvasHeight}) {
    throw DecodeError("webp: invalid format: no frame");
  }
  Image image = Image::zeroed(static_cast<int>(canvasWidth), static_cast<int>(canvasHeight));

  const Libwebp& webp = libwebp();
  WebPDecoderConfig config;
  if (!webp.initConfig(&config, WEBP_DECODER_ABI_VERSION)) {
    throw DecodeError("webp: library version mismatch");
  }
  OutputGuard guard{&config.output};
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixel(frame.x_offset, frame.y_offset);
  config.output.u.RGBA.stride = static_cast<int>(image.stride());
  config.output.u.RGBA.size = image.stride() * static_cast<std::size_t>(frame.height - 1) +
                              static_cast<std::size_t>(frame.width) * 4;
  if (webp.decode(frame.fragment.bytes, frame.fragment.size, &config) != VP8_STATUS_OK) {
    throw DecodeError("webp: invalid format: no frame");
  }
  return image;
}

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

bool sniffWebp(Bytes data) {
  return data.size() >= 12 && startsWith(data, "RIFF") && startsWith(data.subspan(8), "WEBP");
}


// For a target, a still picture much larger than it is brought down in the
// decoder (see scaledSize).
ReducedPicture decodeWebp(Bytes data, const DecodeRequest& request) {
  const Libwebp& lib = libwebp();
  WebPDecoderConfig config;
  if (!lib.initConfig(&config, WEBP_DECODER_ABI_VERSION)) {
    throw DecodeError("webp: library version mismatch");
  }
  const VP8StatusCode status = lib.features(data, &config.input);
  if (status != VP8_STATUS_OK) fail(status);
  if (config.input.has_animation) {
    return wholePicture(decodeFirstFrame(data, config.input, request.target));
  }
  checkPictureSize("webp", config.input.width, config.input.height);
  ReducedPicture result;
  result.width = config.input.width;
  result.height = config.input.height;

  const auto [outWidth, outHeight] = scaledSize(result.width, result.height, request.target);
  if (outWidth != result.width || outHeight != result.height) {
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
  result.image = std::move(image);
  return result;
}

// "RIFF", the size of what follows, "WEBP": libwebp reads nothing past the
// RIFF chunk.
class WebpEnd final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    if (d.size() < 8) return needs(8);
    return endsAt(8 + std::uint64_t{le32(&d[4])});
  }
};

std::unique_ptr<PictureExtent> findWebpEnd(Bytes) { return std::make_unique<WebpEnd>(); }

}  // namespace

const Format webpFormat{"webp", sniffWebp, findWebpEnd, decodeWebp, ".webp"};

}  // namespace tovi
