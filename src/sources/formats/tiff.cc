// TIFF through libtiff, read from memory by a client-side "file", in either
// byte order, first image only, through libtiff's RGBA interface (which
// covers every photometric, bit depth and compression it knows).

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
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

bool sniffTiff(Bytes data) {
  // Classic TIFF and BigTIFF, little- and big-endian.
  return startsWith(data, "II*\0"sv) || startsWith(data, "MM\0*"sv) ||
         startsWith(data, "II+\0"sv) || startsWith(data, "MM\0+"sv);
}

ReducedPicture decodeTiff(Bytes data, const DecodeRequest& request) {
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
  announceSize(request.target, width, height);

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
  return wholePicture(std::move(image));
}

// A TIFF's first directory and everything it points to: its values that do
// not fit in an entry, and the strips or tiles of the first image, which
// may lie anywhere in the file, in any order. libtiff reads nothing else
// for the first image. Old-style JPEG (whose tables are found through
// offsets of their own), missing or zero byte counts and a single
// uncompressed strip (whose byte count libtiff may take for bogus and guess
// again from the file's size) and directories beyond reason are left
// unbounded.
class TiffEnd final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    for (;;) {
      switch (state_) {
        case State::header:
          if (d.size() < 16) return needs(16);
          little_ = d[0] == 'I';
          big_ = u16(d, 2) == 43;
          if (big_) {
            if (u16(d, 4) != 8) return unbounded();
            directory_ = u64(d, 8);
          } else {
            directory_ = u32(d, 4);
          }
          end_ = big_ ? 16 : 8;
          // The first directory cannot lie inside the header.
          if (directory_ < end_) return broken("a first directory inside the header");
          state_ = State::directory;
          break;
        case State::directory: {
          const std::uint64_t countSize = big_ ? 8 : 2;
          if (directory_ > unboundedBytes / 2) return unbounded();
          if (d.size() < directory_ + countSize) return needs(directory_ + countSize);
          const std::uint64_t count = big_ ? u64(d, directory_) : u16(d, directory_);
          if (count == 0 || count > 65535) return unbounded();
          const std::uint64_t entrySize = big_ ? 20 : 12;
          const std::uint64_t directoryEnd = directory_ + countSize + count * entrySize + (big_ ? 8 : 4);
          if (d.size() < directoryEnd) return needs(directoryEnd);
          end_ = std::max(end_, directoryEnd);
          for (std::uint64_t i = 0; i < count; ++i) {
            if (!entry(d, directory_ + countSize + i * entrySize)) return unbounded();
          }
          if (!offsets_.present || !counts_.present || offsets_.count != counts_.count) {
            return unbounded();
          }

          state_ = State::strips;
          break;
        }
        case State::strips: {
          const std::uint64_t arrays = std::max(offsets_.at + offsets_.bytes(), counts_.at + counts_.bytes());
          if (d.size() < arrays) return needs(arrays);
          if (!compressed_ && offsets_.count == 1) {
            // One uncompressed strip shorter than its rows: libtiff takes
            // the byte count for bogus and reads what the file's size
            // allows instead.
            if (d.size() < bitsPerSample_.at + 4) return needs(bitsPerSample_.at + 4);
            const std::uint64_t bits = bitsPerSample_.present ? bitsPerSample_.value(*this, d, 0) : 1;
            if (photometric_ == 6 || bits > 64 || samples_ > 65535 || width_ > UINT32_MAX ||
                length_ > UINT32_MAX) {
              return unbounded();
            }
            const std::uint64_t row = (width_ * bits * samples_ + 7) / 8;
            if (counts_.value(*this, d, 0) < row * length_) return unbounded();
          }
          for (std::uint64_t i = 0; i < offsets_.count; ++i) {
            const std::uint64_t offset = offsets_.value(*this, d, i);
            const std::uint64_t bytes = counts_.value(*this, d, i);
            if (bytes == 0 || offset > unboundedBytes / 2 || bytes > unboundedBytes / 2) return unbounded();
            end_ = std::max(end_, offset + bytes);
          }
          return endsAt(end_);
        }
      }
    }
  }

 private:
  enum class State { header, directory, strips };

  // An array of strip or tile offsets or byte counts: SHORT, LONG or LONG8.
  struct Array {
    bool present = false;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t at = 0;  // where its values lie
    std::uint64_t bytes() const { return count * typeSize(type); }
    std::uint64_t value(const TiffEnd& t, Bytes d, std::uint64_t i) const {
      const std::uint64_t where = at + i * typeSize(type);
      return type == 3 ? t.u16(d, where) : type == 4 ? t.u32(d, where) : t.u64(d, where);
    }
  };

  static std::uint64_t typeSize(std::uint16_t type) {
    switch (type) {
      case 1: case 2: case 6: case 7: return 1;
      case 3: case 8: return 2;
      case 4: case 9: case 11: case 13: return 4;
      case 5: case 10: case 12: case 16: case 17: case 18: return 8;
      default: return 0;  // unknown: libtiff skips the entry
    }
  }

  // One directory entry; false for what the scan does not follow.
  bool entry(Bytes d, std::uint64_t at) {
    const std::uint16_t tag = static_cast<std::uint16_t>(u16(d, at));
    const std::uint16_t type = static_cast<std::uint16_t>(u16(d, at + 2));
    const std::uint64_t count = big_ ? u64(d, at + 4) : u32(d, at + 4);
    const std::uint64_t field = at + (big_ ? 12 : 8);
    const std::uint64_t size = typeSize(type);
    if (size == 0) return true;
    if (count > (std::uint64_t{1} << 40)) return false;
    const std::uint64_t bytes = count * size;
    std::uint64_t valuesAt = field;
    if (bytes > (big_ ? 8u : 4u)) {
      valuesAt = big_ ? u64(d, field) : u32(d, field);
      if (valuesAt > unboundedBytes / 2) return false;
      end_ = std::max(end_, valuesAt + bytes);
    }
    if (tag == 259 && count >= 1 && type == 3) {
      const std::uint64_t compression = u16(d, field);
      if (compression == 6) return false;  // old-style JPEG
      compressed_ = compression != 1;
    }
    if (tag == 256 || tag == 257 || tag == 277 || tag == 262) {
      if (type != 3 && type != 4 && type != 16) return false;
      const std::uint64_t value = Array{true, type, 1, field}.value(*this, d, 0);
      (tag == 256 ? width_ : tag == 257 ? length_ : tag == 277 ? samples_ : photometric_) = value;
    }
    if (tag == 258) {
      if (type != 3 && type != 4) return false;
      bitsPerSample_ = {true, type, count, valuesAt};
    }
    if (tag == 273 || tag == 324 || tag == 279 || tag == 325) {
      if (type != 3 && type != 4 && type != 16) return false;
      Array& array = (tag == 273 || tag == 324) ? offsets_ : counts_;
      array = {true, type, count, valuesAt};
    }
    return true;
  }

  std::uint64_t u16(Bytes d, std::uint64_t at) const { return read16(&d[at], little_); }
  std::uint64_t u32(Bytes d, std::uint64_t at) const { return read32(&d[at], little_); }
  std::uint64_t u64(Bytes d, std::uint64_t at) const { return read64(&d[at], little_); }

  State state_ = State::header;
  bool little_ = true;
  bool big_ = false;
  std::uint64_t directory_ = 0;
  std::uint64_t end_ = 0;
  bool compressed_ = false;
  std::uint64_t width_ = 0, length_ = 0, samples_ = 1, photometric_ = 0;
  Array offsets_, counts_, bitsPerSample_;
};

std::unique_ptr<PictureExtent> findTiffEnd(Bytes) { return std::make_unique<TiffEnd>(); }

}  // namespace

// Read when given; a listed folder leaves TIFF files out.
const Format tiffFormat{"tiff", sniffTiff, findTiffEnd, decodeTiff, ""};

}  // namespace tovi
