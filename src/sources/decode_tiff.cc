// TIFF through libtiff, read from memory by a client-side "file", in either
// byte order, first image only, through libtiff's RGBA interface (which
// covers every photometric, bit depth and compression it knows).

#include <tiffio.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "dynamic_library/shared_library.h"
#include "sources/decode.h"
#include "sources/decoders.h"
#include "sources/size_limit.h"

namespace tovi {

namespace {

// libtiff's entry points, bound when the first TIFF picture arrives.
struct Libtiff {
  SharedLibrary library{"libtiff.so.6", SharedLibrary::Unloading::never};
  bool ready = false;
  decltype(&::TIFFClientOpenExt) TIFFClientOpenExt = nullptr;
  decltype(&::TIFFClose) TIFFClose = nullptr;
  decltype(&::TIFFGetField) TIFFGetField = nullptr;
  decltype(&::TIFFOpenOptionsAlloc) TIFFOpenOptionsAlloc = nullptr;
  decltype(&::TIFFOpenOptionsFree) TIFFOpenOptionsFree = nullptr;
  decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) TIFFOpenOptionsSetErrorHandlerExtR = nullptr;
  decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) TIFFOpenOptionsSetWarningHandlerExtR = nullptr;
  decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) TIFFOpenOptionsSetMaxSingleMemAlloc = nullptr;
  decltype(&::TIFFRGBAImageBegin) TIFFRGBAImageBegin = nullptr;
  decltype(&::TIFFRGBAImageEnd) TIFFRGBAImageEnd = nullptr;
  decltype(&::TIFFRGBAImageGet) TIFFRGBAImageGet = nullptr;
  decltype(&::TIFFRGBAImageOK) TIFFRGBAImageOK = nullptr;
  decltype(&::TIFFSetErrorHandler) TIFFSetErrorHandler = nullptr;
  decltype(&::TIFFSetWarningHandler) TIFFSetWarningHandler = nullptr;

  Libtiff() {
    ready = library.loaded() &&
            library.bind(TIFFClientOpenExt, "TIFFClientOpenExt") &&
            library.bind(TIFFClose, "TIFFClose") &&
            library.bind(TIFFGetField, "TIFFGetField") &&
            library.bind(TIFFOpenOptionsAlloc, "TIFFOpenOptionsAlloc") &&
            library.bind(TIFFOpenOptionsFree, "TIFFOpenOptionsFree") &&
            library.bind(TIFFOpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR") &&
            library.bind(TIFFOpenOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR") &&
            library.bind(TIFFOpenOptionsSetMaxSingleMemAlloc, "TIFFOpenOptionsSetMaxSingleMemAlloc") &&
            library.bind(TIFFRGBAImageBegin, "TIFFRGBAImageBegin") &&
            library.bind(TIFFRGBAImageEnd, "TIFFRGBAImageEnd") &&
            library.bind(TIFFRGBAImageGet, "TIFFRGBAImageGet") &&
            library.bind(TIFFRGBAImageOK, "TIFFRGBAImageOK") &&
            library.bind(TIFFSetErrorHandler, "TIFFSetErrorHandler") &&
            library.bind(TIFFSetWarningHandler, "TIFFSetWarningHandler");
  }
};

const Libtiff& libtiff() {
  return loadedLibrary<Libtiff>("TIFF", "libtiff", "libtiff6");
}

using namespace std::string_view_literals;

struct MemoryFile {
  Bytes data;
  std::size_t pos = 0;
  std::string error;  // libtiff's first error message
};

tmsize_t readProc(thandle_t handle, void* out, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (size <= 0 || file->pos >= file->data.size()) return 0;
  const std::size_t n = std::min(file->data.size() - file->pos, static_cast<std::size_t>(size));
  std::memcpy(out, file->data.data() + file->pos, n);
  file->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = file->pos;
  if (whence == SEEK_END) base = file->data.size();
  const std::uint64_t target = base + offset;
  // Seeking past the end is allowed; the next read then returns nothing.
  if (target < base || target > SIZE_MAX) return static_cast<toff_t>(-1);
  file->pos = static_cast<std::size_t>(target);
  return target;
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size(); }

// Handing libtiff the bytes as a "mapped file" lets it decode uncompressed
// and compressed strips without copying them first; it only reads them.
int mapProc(thandle_t handle, void** base, toff_t* size) {
  auto* file = static_cast<MemoryFile*>(handle);
  *base = const_cast<std::uint8_t*>(file->data.data());
  *size = file->data.size();
  return 1;
}

void unmapProc(thandle_t, void*, toff_t) {}

// libtiff prints errors and warnings to stderr by default. Errors are kept
// for the message; returning 1 keeps the process-wide handler out of it.
int onError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* file = static_cast<MemoryFile*>(user);
  if (file->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    file->error = text;
  }
  return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { libtiff().TIFFClose(tif); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { libtiff().TIFFOpenOptionsFree(options); }
};
struct RgbaImageEnder {
  void operator()(TIFFRGBAImage* img) const { libtiff().TIFFRGBAImageEnd(img); }
};

[[noreturn]] void fail(const MemoryFile& file, const char* fallback) {
  const std::string& why = file.error.empty() ? std::string(fallback) : file.error;
  throw DecodeError(libraryError("tiff", why));
}

// libtiff's RGBA interface premultiplies colour by alpha (it converts
// unassociated alpha, and passes associated alpha through); we return
// straight colour.
void unpremultiply(Image& image) {
  std::uint8_t* p = image.data();
  const std::size_t n = image.byteSize();
  for (std::size_t i = 0; i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255 || a == 0) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned v = (p[i + c] * 255u + a / 2) / a;
      p[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace

bool sniffTiff(Bytes data) {
  // Classic TIFF and BigTIFF, little- and big-endian.
  return startsWith(data, "II*\0"sv) || startsWith(data, "MM\0*"sv) ||
         startsWith(data, "II+\0"sv) || startsWith(data, "MM\0+"sv);
}

Image decodeTiff(Bytes data, const TargetSize* target) {
  // Messages raised before a TIFF handle exists go to the process-wide
  // handlers; silence those once.
  static const bool silenced = [] {
    libtiff().TIFFSetErrorHandler(nullptr);
    libtiff().TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)silenced;

  MemoryFile file{data, 0, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(libtiff().TIFFOpenOptionsAlloc());
  if (!options) throw DecodeError("tiff: out of memory");
  libtiff().TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &file);
  libtiff().TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, &file);
  libtiff().TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(pictureMemoryBudget()));

  std::unique_ptr<TIFF, TiffCloser> tif(libtiff().TIFFClientOpenExt("tiff", "r", &file, readProc, writeProc,
                                                          seekProc, closeProc, sizeProc, mapProc,
                                                          unmapProc, options.get()));
  if (!tif) fail(file, "invalid format");

  std::uint32_t width = 0, height = 0;
  if (!libtiff().TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !libtiff().TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
    fail(file, "invalid format: missing image size");
  }
  checkPictureSize("tiff", width, height);
  announceSize(target, width, height);

  char why[1024] = {};
  if (!libtiff().TIFFRGBAImageOK(tif.get(), why)) {
    throw DecodeError(libraryError("tiff", why[0] ? why : "unsupported picture"));
  }
  // Zeroed, so that ending it is harmless whatever Begin got to.
  TIFFRGBAImage img{};
  if (!libtiff().TIFFRGBAImageBegin(&img, tif.get(), 1, why)) {
    // libtiff's first error if it raised one, as when the one-call reader
    // reported this reason through the error handler.
    fail(file, why[0] ? why : "unexpected EOF");
  }
  const std::unique_ptr<TIFFRGBAImage, RgbaImageEnder> ender(&img);
  // The raster comes out as stored: first row at the top, first pixel at the
  // left, whatever the Orientation tag says (only JPEG EXIF turns a
  // picture). TIFFReadRGBAImageOriented would honour the tag, half of it:
  // libtiff flips for 2 to 4 and reads 5 to 8 as 1 to 4, so a file tagged 6
  // came out mirrored. libtiff flips only where the stored and the requested
  // orientation differ; asked top-left for top-left, it writes the rows in
  // stored order, the same in its strip and tile readers.
  img.orientation = ORIENTATION_TOPLEFT;
  img.req_orientation = ORIENTATION_TOPLEFT;

  Image image = Image::uninitialized(static_cast<int>(width), static_cast<int>(height));
  // The raster is 32-bit words holding R in the low byte, so on little-endian
  // machines its bytes are already R, G, B, A.
  auto* raster = reinterpret_cast<std::uint32_t*>(image.data());
  if (!libtiff().TIFFRGBAImageGet(&img, raster, width, height)) fail(file, "unexpected EOF");
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < image.byteSize() / 4; ++i) raster[i] = __builtin_bswap32(raster[i]);
  }
  unpremultiply(image);
  return image;
}

}  // namespace tovi
