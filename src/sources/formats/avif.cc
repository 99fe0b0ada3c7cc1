// AVIF through libavif, loaded when the first AVIF picture arrives. Any bit
// depth and chroma layout comes out as 8-bit RGBA with straight alpha; the
// irot and imir properties turn the picture upright.

#include <avif/avif.h>

#include <memory>
#include <string>
#include <utility>

#include "dynamic_library/shared_library.h"
#include "io/quiet_stderr.h"
#include "sources/formats/exif_orientation.h"
#include "sources/formats/format_list.h"
#include "sources/formats/format_support.h"
#include "sources/formats/iso_boxes.h"
#include "sources/formats/size_limit.h"

namespace tovi {

namespace {

struct Avif {
  SharedLibrary library{"libavif.so.15", SharedLibrary::Unloading::never};
  bool ready = false;
  decltype(&avifDecoderCreate) create = nullptr;
  decltype(&avifDecoderDestroy) destroy = nullptr;
  decltype(&avifDecoderSetIOMemory) setIOMemory = nullptr;
  decltype(&avifDecoderParse) parse = nullptr;
  decltype(&avifDecoderNextImage) nextImage = nullptr;
  decltype(&avifRGBImageSetDefaults) rgbDefaults = nullptr;
  decltype(&avifImageYUVToRGB) yuvToRgb = nullptr;
  decltype(&avifResultToString) resultText = nullptr;

  Avif() {
    ready = library.loaded() && library.bind(create, "avifDecoderCreate") &&
            library.bind(destroy, "avifDecoderDestroy") &&
            library.bind(setIOMemory, "avifDecoderSetIOMemory") &&
            library.bind(parse, "avifDecoderParse") &&
            library.bind(nextImage, "avifDecoderNextImage") &&
            library.bind(rgbDefaults, "avifRGBImageSetDefaults") &&
            library.bind(yuvToRgb, "avifImageYUVToRGB") &&
            library.bind(resultText, "avifResultToString");
  }
};

const Avif& avif() {
  return loadedLibrary<Avif>("AVIF", "libavif", "libavif15");
}

// The library's word for the failure, with its diagnostic when it gives
// one ("BMFF parsing failed: ...").
void check(const Avif& lib, const avifDecoder& decoder, avifResult result) {
  if (result == AVIF_RESULT_OK) return;
  if (result == AVIF_RESULT_TRUNCATED_DATA) throw DecodeError("avif: unexpected EOF");
  std::string text = lib.resultText(result);
  if (decoder.diag.error[0] != '\0') text += std::string(": ") + decoder.diag.error;
  throw DecodeError(libraryError("avif", text));
}

// The EXIF orientation that does what irot (quarter turns counter-clockwise)
// followed by imir (0: top and bottom exchanged, 1: left and right) does.
int orientationOf(const avifImage& image) {
  const int turns = image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle & 3 : 0;
  const int mirror = image.transformFlags & AVIF_TRANSFORM_IMIR ? image.imir.mode & 1 : -1;
  constexpr int turnOnly[4] = {1, 8, 3, 6};
  constexpr int turnThenTopBottom[4] = {4, 5, 2, 7};
  constexpr int turnThenLeftRight[4] = {2, 7, 4, 5};
  if (mirror == 0) return turnThenTopBottom[turns];
  if (mirror == 1) return turnThenLeftRight[turns];
  return turnOnly[turns];
}

bool sniffAvif(Bytes data) { return hasFtypBrand(data, {"avif", "avis"}); }

ReducedPicture decodeAvif(Bytes data, const DecodeRequest& request) {
  // The library finds the items wherever the file says they are, even past
  // what is no box; a reader keeps no more than the boxes.
  data = withinIsoBoxes(data);
  const Avif& lib = avif();
  // dav1d prints a line of its own for a damaged stream ("Unknown OBU
  // type"); ours is the one line the run reports. Declared before the
  // decoder, so that its threads have ended before standard error is back.
  const QuietStderr quiet;
  const auto destroy = [&lib](avifDecoder* d) { lib.destroy(d); };
  std::unique_ptr<avifDecoder, decltype(destroy)> decoder(lib.create(), destroy);
  if (!decoder) throw DecodeError("avif: out of memory");
  decoder->maxThreads = 2;
  // Files from encoders that leave out a property the standard asks for
  // (pixi, a valid clap) are still shown.
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  check(lib, *decoder, lib.setIOMemory(decoder.get(), data.data(), data.size()));
  check(lib, *decoder, lib.parse(decoder.get()));
  const avifImage& header = *decoder->image;
  // libavif decodes into planes of its own (two bytes a sample above eight
  // bits) before converting them into our picture; both count.
  const double sampleBytes = header.depth > 8 ? 2 : 1;
  const double chromaSamples = header.yuvFormat == AVIF_PIXEL_FORMAT_YUV444   ? 2
                               : header.yuvFormat == AVIF_PIXEL_FORMAT_YUV422 ? 1
                               : header.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 ? 0.5
                                                                              : 0;
  const double alphaSamples = decoder->alphaPresent ? 1 : 0;
  checkPictureSize("avif", header.width, header.height,
                   sampleBytes * (1 + chromaSamples + alphaSamples));
  // Orientations 5 to 8 turn the picture a quarter.
  const bool turned = orientationOf(header) >= 5;
  announceSize(request.target, turned ? header.height : header.width, turned ? header.width : header.height);
  check(lib, *decoder, lib.nextImage(decoder.get()));

  avifImage* frame = decoder->image;
  Image image = Image::uninitialized(static_cast<int>(frame->width), static_cast<int>(frame->height));
  avifRGBImage rgb;
  lib.rgbDefaults(&rgb, frame);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  rgb.alphaPremultiplied = AVIF_FALSE;
  rgb.pixels = image.data();
  rgb.rowBytes = static_cast<std::uint32_t>(image.stride());
  check(lib, *decoder, lib.yuvToRgb(frame, &rgb));
  return wholePicture(applyOrientation(std::move(image), orientationOf(*frame)));
}

}  // namespace

const Format avifFormat{"avif", sniffAvif, findIsoBoxEnd, decodeAvif, ".avif"};

}  // namespace tovi
