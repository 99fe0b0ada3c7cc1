// HEIF (HEIC from phones, and the other HEIF brands) through libheif,
// loaded when the first HEIF picture arrives: the primary picture of a
// collection, cropped, turned and mirrored as its properties say, as 8-bit
// RGBA with straight alpha whatever its bit depth.

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "dynamic_library/shared_library.h"
#include "io/quiet_stderr.h"
#include "sources/formats/filled_allocations.h"
#include "sources/formats/format_list.h"
#include "sources/formats/format_support.h"
#include "sources/formats/heif_derived.h"
#include "sources/formats/iso_boxes.h"
#include "sources/formats/size_limit.h"

namespace tovi {

namespace {

struct Heif {
  SharedLibrary library{"libheif.so.1", SharedLibrary::Unloading::never};
  bool ready = false;
  decltype(&heif_context_alloc) contextAlloc = nullptr;
  decltype(&heif_context_free) contextFree = nullptr;
  decltype(&heif_context_read_from_memory_without_copy) read = nullptr;
  decltype(&heif_context_set_max_decoding_threads) setThreads = nullptr;
  decltype(&heif_context_set_maximum_image_size_limit) setSizeLimit = nullptr;
  decltype(&heif_context_get_primary_image_handle) primary = nullptr;
  decltype(&heif_image_handle_release) handleRelease = nullptr;
  decltype(&heif_image_handle_get_width) handleWidth = nullptr;
  decltype(&heif_image_handle_get_height) handleHeight = nullptr;
  decltype(&heif_image_handle_get_ispe_width) ispeWidth = nullptr;
  decltype(&heif_image_handle_get_ispe_height) ispeHeight = nullptr;
  decltype(&heif_image_handle_get_luma_bits_per_pixel) lumaBits = nullptr;
  decltype(&heif_decoding_options_alloc) optionsAlloc = nullptr;
  decltype(&heif_decoding_options_free) optionsFree = nullptr;
  decltype(&heif_decode_image) decode = nullptr;
  decltype(&heif_image_release) imageRelease = nullptr;
  decltype(&heif_image_get_width) imageWidth = nullptr;
  decltype(&heif_image_get_height) imageHeight = nullptr;
  decltype(&heif_image_get_plane_readonly) plane = nullptr;

  Heif() {
    ready = library.loaded() && library.bind(contextAlloc, "heif_context_alloc") &&
            library.bind(contextFree, "heif_context_free") &&
            library.bind(read, "heif_context_read_from_memory_without_copy") &&
            library.bind(setThreads, "heif_context_set_max_decoding_threads") &&
            library.bind(setSizeLimit, "heif_context_set_maximum_image_size_limit") &&
            library.bind(primary, "heif_context_get_primary_image_handle") &&
            library.bind(handleRelease, "heif_image_handle_release") &&
            library.bind(handleWidth, "heif_image_handle_get_width") &&
            library.bind(handleHeight, "heif_image_handle_get_height") &&
            library.bind(ispeWidth, "heif_image_handle_get_ispe_width") &&
            library.bind(ispeHeight, "heif_image_handle_get_ispe_height") &&
            library.bind(lumaBits, "heif_image_handle_get_luma_bits_per_pixel") &&
            library.bind(optionsAlloc, "heif_decoding_options_alloc") &&
            library.bind(optionsFree, "heif_decoding_options_free") &&
            library.bind(decode, "heif_decode_image") &&
            library.bind(imageRelease, "heif_image_release") &&
            library.bind(imageWidth, "heif_image_get_width") &&
            library.bind(imageHeight, "heif_image_get_height") &&
            library.bind(plane, "heif_image_get_plane_readonly");
  }
};

const Heif& heif() {
  return loadedLibrary<Heif>("HEIF", "libheif", "libheif1");
}

void check(const heif_error& error) {
  if (error.code == heif_error_Ok) return;
  if (error.code == heif_error_Invalid_input && error.subcode == heif_suberror_End_of_data) {
    throw DecodeError("heif: unexpected EOF");
  }
  throw DecodeError(libraryError("heif", error.message ? error.message : "invalid format"));
}

std::string size(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// libheif 1.15 composes a grid or overlay on the canvas its item data
// declares, whatever size the item's properties claim: the primary's must
// be the item's size, and an alpha, depth or inner picture's may not be
// larger (either way round: libheif itself writes a turned item's 'ispe'
// turned). An overlay or identity naming no picture would stop libheif on
// an assertion.
void checkDerivation(Bytes data, int itemWidth, int itemHeight) {
  const HeifDerivation derivation = readHeifDerivation(data);
  if (derivation.broken) {
    throw DecodeError("heif: invalid format: item " + std::to_string(derivation.broken->from) +
                      " is made from item " + std::to_string(derivation.broken->to) +
                      ", which is no picture");
  }
  const auto w = static_cast<std::uint32_t>(itemWidth);
  const auto h = static_cast<std::uint32_t>(itemHeight);
  for (const HeifCanvas& canvas : derivation.canvases) {
    const bool primary = canvas.role == HeifCanvas::Role::primary;
    const bool agrees =
        primary ? (canvas.width == w && canvas.height == h) ||
                      (canvas.width == h && canvas.height == w)
                : (canvas.width <= w && canvas.height <= h) ||
                      (canvas.width <= h && canvas.height <= w);
    if (agrees) continue;
    const char* role = canvas.role == HeifCanvas::Role::auxiliary ? "auxiliary "
                       : canvas.role == HeifCanvas::Role::inner   ? "inner "
                                                                  : "";
    const char* what = canvas.kind == HeifCanvas::Kind::grid ? "grid" : "overlay";
    throw DecodeError(std::string("heif: invalid format: ") + role + what + " of " +
                      size(canvas.width, canvas.height) + " for an item of " +
                      size(itemWidth, itemHeight));
  }
}

bool sniffHeif(Bytes data) {
  return hasFtypBrand(data, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "mif2"});
}

ReducedPicture decodeHeif(Bytes data, const DecodeRequest& request) {
  // The library finds the items wherever the file says they are, even past
  // what is no box; a reader keeps no more than the boxes.
  data = withinIsoBoxes(data);
  const Heif& lib = heif();
  // libde265 prints a line of its own for a damaged stream ("SPS error:
  // CB alignment"); ours is the one line the run reports. Declared before
  // the context, so that its decoding threads have ended before standard
  // error is back.
  const QuietStderr quiet;
  const auto freeContext = [&lib](heif_context* c) { lib.contextFree(c); };
  std::unique_ptr<heif_context, decltype(freeContext)> context(lib.contextAlloc(), freeContext);
  if (!context) throw DecodeError("heif: out of memory");
  // The library's own limit is raised past ours, so that a picture too
  // large is refused by the one check every decoder makes, in its words.
  lib.setSizeLimit(context.get(), 1 << 20);
  check(lib.read(context.get(), data.data(), data.size(), nullptr));
  lib.setThreads(context.get(), 2);

  heif_image_handle* rawHandle = nullptr;
  check(lib.primary(context.get(), &rawHandle));
  const auto releaseHandle = [&lib](heif_image_handle* h) { lib.handleRelease(h); };
  std::unique_ptr<heif_image_handle, decltype(releaseHandle)> handle(rawHandle, releaseHandle);
  // The handle's size is the picture's after its transformations.
  const int claimedWidth = lib.handleWidth(handle.get());
  const int claimedHeight = lib.handleHeight(handle.get());
  // Before its crop and turn the picture is decoded at its 'ispe' size,
  // into planes of libheif's own (two bytes a sample above eight bits, up
  // to four samples a pixel) that are converted into an RGBA picture of
  // libheif's, which is copied into ours.
  const int itemWidth = lib.ispeWidth(handle.get());
  const int itemHeight = lib.ispeHeight(handle.get());
  const double libraryBytesPerPixel = lib.lumaBits(handle.get()) > 8 ? 8 : 4;
  checkPictureSize("heif", claimedWidth, claimedHeight, libraryBytesPerPixel);
  checkPictureSize("heif", itemWidth, itemHeight, libraryBytesPerPixel);
  checkDerivation(data, itemWidth, itemHeight);
  announceSize(request.target, claimedWidth, claimedHeight);

  const auto freeOptions = [&lib](heif_decoding_options* o) { lib.optionsFree(o); };
  std::unique_ptr<heif_decoding_options, decltype(freeOptions)> options(lib.optionsAlloc(),
                                                                        freeOptions);
  if (!options) throw DecodeError("heif: out of memory");
  options->convert_hdr_to_8bit = 1;
  heif_image* rawImage = nullptr;
  {
    // libde265 leaves what a damaged slice never reached unwritten.
    const FilledAllocations filled;
    check(lib.decode(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                     options.get()));
  }
  const auto releaseImage = [&lib](heif_image* i) { lib.imageRelease(i); };
  std::unique_ptr<heif_image, decltype(releaseImage)> decoded(rawImage, releaseImage);

  const int width = lib.imageWidth(decoded.get(), heif_channel_interleaved);
  const int height = lib.imageHeight(decoded.get(), heif_channel_interleaved);
  // libheif 1.15 hands over the coded picture whatever size the item's
  // properties give it; a file whose two sizes differ is damaged.
  if (width != claimedWidth || height != claimedHeight) {
    throw DecodeError("heif: invalid format: coded picture of " + size(width, height) +
                      " for an item of " + size(claimedWidth, claimedHeight));
  }
  int stride = 0;
  const std::uint8_t* pixels = lib.plane(decoded.get(), heif_channel_interleaved, &stride);
  if (!pixels || stride < width * 4) throw DecodeError("heif: invalid format: no pixels");
  Image image = Image::uninitialized(width, height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(image.row(y), pixels + static_cast<std::size_t>(stride) * y, image.stride());
  }
  return wholePicture(std::move(image));
}

}  // namespace

const Format heifFormat{"heif", sniffHeif, findIsoBoxEnd, decodeHeif, ".heic .heif"};

}  // namespace tovi
