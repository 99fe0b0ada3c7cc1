// SVG through librsvg and cairo, loaded when the first SVG arrives. The
// document is drawn at the size the output needs, not drawn small and then
// enlarged; it is parsed from memory with no base location, so nothing it
// refers to outside itself (files, URLs) is loaded.

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dynamic_library/shared_library.h"
#include "io/resident_memory.h"
#include "sources/formats/bounded_drawing.h"
#include "sources/formats/format_list.h"
#include "sources/formats/format_support.h"
#include "sources/formats/size_limit.h"
#include "sources/formats/svg_prolog.h"

namespace tovi {

namespace {

// A document that gives no size of its own (only a viewBox, or nothing) is
// drawn this many pixels on its longer side.
constexpr double defaultSidePx = 512;
// cairo's longest image surface side.
constexpr int longestSidePx = 32767;
// What the program and its libraries may hold beside the budget.
constexpr std::size_t fixedOverheadBytes = std::size_t{64} << 20;
// What a drawing may always allocate, however little of the budget is left:
// the library's own working memory for a plain document.
constexpr std::size_t leastDrawingBytes = std::size_t{32} << 20;
// What the drawing process may map of files (fonts) beside its memory.
constexpr std::size_t filesBytes = std::size_t{16} << 20;
// The drawing's word for a canvas cairo would not take.
constexpr std::string_view outOfMemory = "\x01out of memory";

struct Rsvg {
  SharedLibrary library{"librsvg-2.so.2", SharedLibrary::Unloading::never};
  bool ready = false;
  // librsvg's own entry points; cairo and GLib's come from the libraries
  // it depends on.
  decltype(&rsvg_handle_new_from_data) newFromData = nullptr;
  decltype(&rsvg_handle_new_from_stream_sync) newFromStream = nullptr;
  decltype(&g_memory_input_stream_new_from_data) memoryStream = nullptr;
  decltype(&rsvg_handle_set_dpi) setDpi = nullptr;
  decltype(&rsvg_handle_get_intrinsic_size_in_pixels) sizeInPixels = nullptr;
  decltype(&rsvg_handle_get_intrinsic_dimensions) dimensions = nullptr;
  decltype(&rsvg_handle_render_document) render = nullptr;
  decltype(&g_object_unref) unref = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  decltype(&cairo_image_surface_create_for_data) surfaceForData = nullptr;
  decltype(&cairo_format_stride_for_width) strideForWidth = nullptr;
  decltype(&cairo_surface_status) surfaceStatus = nullptr;
  decltype(&cairo_surface_flush) surfaceFlush = nullptr;
  decltype(&cairo_surface_destroy) surfaceDestroy = nullptr;
  decltype(&cairo_create) create = nullptr;
  decltype(&cairo_destroy) destroy = nullptr;

  Rsvg() {
    ready = library.loaded() && library.bind(newFromData, "rsvg_handle_new_from_data") &&
            library.bind(newFromStream, "rsvg_handle_new_from_stream_sync") &&
            library.bind(memoryStream, "g_memory_input_stream_new_from_data") &&
            library.bind(setDpi, "rsvg_handle_set_dpi") &&
            library.bind(sizeInPixels, "rsvg_handle_get_intrinsic_size_in_pixels") &&
            library.bind(dimensions, "rsvg_handle_get_intrinsic_dimensions") &&
            library.bind(render, "rsvg_handle_render_document") &&
            library.bind(unref, "g_object_unref") && library.bind(errorFree, "g_error_free") &&
            library.bind(surfaceForData, "cairo_image_surface_create_for_data") &&
            library.bind(strideForWidth, "cairo_format_stride_for_width") &&
            library.bind(surfaceStatus, "cairo_surface_status") &&
            library.bind(surfaceFlush, "cairo_surface_flush") &&
            library.bind(surfaceDestroy, "cairo_surface_destroy") &&
            library.bind(create, "cairo_create") && library.bind(destroy, "cairo_destroy");
  }
};

const Rsvg& rsvg() {
  return loadedLibrary<Rsvg>("SVG", "librsvg", "librsvg2-2");
}

// The library's reason, in our words.
[[noreturn]] void fail(const std::string& message) {
  // libxml2 stops a document whose entities expand without end (a "billion
  // laughs") as an entity loop (its error 89), or in later versions as too
  // much amplification; its words for that say nothing to the user.
  if (message.find("Error domain 1 code 89 ") != std::string::npos ||
      message.find("entity reference loop") != std::string::npos ||
      message.find("entity amplification") != std::string::npos) {
    throw DecodeError("svg: the document expands its entities beyond the limit");
  }
  throw DecodeError(libraryError("svg", message));
}

std::string errorText(const Rsvg& lib, GError* error) {
  std::string message = error && error->message ? error->message : "invalid format";
  if (error) lib.errorFree(error);
  return message;
}

[[noreturn]] void fail(const Rsvg& lib, GError* error) { fail(errorText(lib, error)); }

// A compressed document is inflated by the library as it reads it; first
// its text is inflated here once, kept nowhere, to refuse what passes the
// memory budget or is damaged.
void checkCompressedDocument(Bytes data) {
  const std::size_t budget = pictureMemoryBudget();
  bool intact = false;
  const std::size_t size = inflatedSize(data, budget + 1, &intact);
  if (!intact || size == 0) throw DecodeError("svg: invalid compressed data");
  if (size > budget) {
    throw DecodeError("svg: too large (its data passes the memory budget of " +
                      std::to_string(budget >> 20) + " MiB)");
  }
}

// The document's own size in pixels: its width and height, or its viewBox
// scaled to the default size, or a square of the default size.
std::pair<double, double> ownSize(const Rsvg& lib, RsvgHandle* handle) {
  double width = 0, height = 0;
  if (lib.sizeInPixels(handle, &width, &height) && width > 0 && height > 0) {
    return {width, height};
  }
  gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle viewBox{};
  lib.dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
  if (hasViewBox && viewBox.width > 0 && viewBox.height > 0) {
    const double scale = defaultSidePx / std::max(viewBox.width, viewBox.height);
    return {viewBox.width * scale, viewBox.height * scale};
  }
  return {defaultSidePx, defaultSidePx};
}

// The shortest decimal form of a length: 1e+30, 12.5.
std::string decimal(double length) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", length);
  return text;
}

int pixels(double length) {
  return static_cast<int>(std::clamp(std::ceil(length - 1e-6), 1.0, double{INT32_MAX}));
}

bool sniffSvg(Bytes data) { return svgPrologOf(data) == SvgProlog::svg; }

// Draws the document into `canvas`, cairo's rows of `stride` bytes, in a
// process of its own bounded in memory and time (see drawBounded); throws
// what stops it, in our words.
void drawInto(const Rsvg& lib, RsvgHandle* handle, const SharedCanvas& canvas, int drawWidth,
              int drawHeight, int stride, std::unique_lock<std::mutex>& inLibrary) {
  const auto draw = [&]() -> std::string {
    const auto destroySurface = [&lib](cairo_surface_t* s) { lib.surfaceDestroy(s); };
    std::unique_ptr<cairo_surface_t, decltype(destroySurface)> surface(
        lib.surfaceForData(canvas.data(), CAIRO_FORMAT_ARGB32, drawWidth, drawHeight, stride),
        destroySurface);
    if (lib.surfaceStatus(surface.get()) != CAIRO_STATUS_SUCCESS) return std::string(outOfMemory);
    {
      const auto destroy = [&lib](cairo_t* c) { lib.destroy(c); };
      std::unique_ptr<cairo_t, decltype(destroy)> cr(lib.create(surface.get()), destroy);
      const RsvgRectangle viewport{0, 0, static_cast<double>(drawWidth),
                                   static_cast<double>(drawHeight)};
      GError* drawError = nullptr;
      if (!lib.render(handle, cr.get(), &viewport, &drawError)) {
        std::string message = errorText(lib, drawError);
        return message.empty() ? std::string("invalid format") : message;
      }
    }
    lib.surfaceFlush(surface.get());
    return {};
  };
  // The drawing may use what is left of the budget beside what the process
  // holds, this canvas and our copy of it, and the fonts and libraries the
  // drawing process reads.
  const double room = memoryRoom(pictureMemoryBudget(), fixedOverheadBytes, 0) -
                      2 * static_cast<double>(canvas.size()) - static_cast<double>(filesBytes);
  const std::size_t allowed =
      static_cast<std::size_t>(std::max(room, static_cast<double>(leastDrawingBytes)));
  const DrawingOutcome drawn = drawBounded(draw, allowed, inLibrary);
  switch (drawn.kind) {
    case DrawingOutcome::Kind::drawn:
      break;
    case DrawingOutcome::Kind::failed:
      if (drawn.message == outOfMemory) throw DecodeError("svg: out of memory");
      // librsvg says so when cairo refuses a surface: one of a filter's
      // steps, past the memory the drawing may have.
      if (drawn.message.find("NoMemory") == std::string::npos) fail(drawn.message);
      [[fallthrough]];
    case DrawingOutcome::Kind::outOfMemory:
      throw DecodeError("svg: too complex to draw (its drawing passes the memory budget of " +
                        std::to_string(pictureMemoryBudget() >> 20) + " MiB)");
    case DrawingOutcome::Kind::outOfTime:
      throw DecodeError("svg: too complex to draw (its drawing takes more than " +
                        std::to_string(drawingSeconds) + " seconds)");
  }
}

// Drawn at the size the target asks for given its own size (or at its own
// size when the target is 0 x 0 or absent), keeping its aspect ratio.
ReducedPicture decodeSvg(Bytes data, const DecodeRequest& request) {
  const TargetSize* target = request.target;
  const Rsvg& lib = rsvg();
  // One thread in the library at a time, so that none holds a lock of
  // GLib's or cairo's when the drawing process is forked.
  std::unique_lock<std::mutex> inLibrary = lockDrawingLibrary();
  GError* error = nullptr;
  const auto unref = [&lib](gpointer object) { lib.unref(object); };
  std::unique_ptr<RsvgHandle, decltype(unref)> handle(nullptr, unref);
  if (isGzip(data)) {
    checkCompressedDocument(data);
    // The library inflates what it reads from the stream (the bytes are
    // ours, not copied); with no base file nothing outside is loaded.
    std::unique_ptr<GInputStream, decltype(unref)> stream(
        lib.memoryStream(data.data(), static_cast<gssize>(data.size()), nullptr), unref);
    handle.reset(lib.newFromStream(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
  } else {
    handle.reset(lib.newFromData(data.data(), data.size(), &error));
  }
  if (!handle) fail(lib, error);
  // Inches, points and millimetres at the 96 pixels per inch of CSS.
  lib.setDpi(handle.get(), 96);

  const auto [ownWidth, ownHeight] = ownSize(lib, handle.get());
  // A size past what a picture can have (width="1e30") is the document's
  // own claim, said as it stands rather than as the number it is clamped to.
  if (ownWidth > INT32_MAX || ownHeight > INT32_MAX) {
    throw DecodeError("svg: the size it declares is too large (" + decimal(ownWidth) + "x" +
                      decimal(ownHeight) + " pixels)");
  }
  const int width = pixels(ownWidth);
  const int height = pixels(ownHeight);
  int drawWidth = width, drawHeight = height;
  std::pair<int, int> asked{0, 0};
  if (target && *target) asked = (*target)(width, height);
  // Where the whole picture is needed (it is dithered before it is
  // resized), a drawing's whole picture is the one at the size it is shown.
  if (asked.first <= 0 && asked.second <= 0 && request.shown && *request.shown) {
    asked = (*request.shown)(width, height);
  }
  // A side that rounds to nothing (a 1 x 100000 document drawn 600 high)
  // is drawn one pixel wide, as the resampler would make it. A negative
  // side (--fit in a terminal too small for it) asks for no size at all,
  // as the resampler takes it: the document's own size.
  const auto [w, h] = asked;
  if (w >= 0 && h >= 0 && (w > 0 || h > 0)) {
    drawWidth = std::max(w, 1);
    drawHeight = std::max(h, 1);
  }
  // Cairo's surface and our picture are both held while one is copied
  // into the other.
  checkPictureSize("svg", drawWidth, drawHeight, 4);

  // cairo draws nothing longer than 32767 pixels a side, whatever the
  // memory.
  if (drawWidth > longestSidePx || drawHeight > longestSidePx) {
    throw DecodeError("svg: too large to draw (" + std::to_string(drawWidth) + "x" +
                      std::to_string(drawHeight) + " pixels; cairo draws at most " +
                      std::to_string(longestSidePx) + " a side)");
  }
  const int sourceStride = lib.strideForWidth(CAIRO_FORMAT_ARGB32, drawWidth);
  if (sourceStride <= 0) throw DecodeError("svg: out of memory");
  const std::size_t canvasBytes = std::size_t(sourceStride) * std::size_t(drawHeight);
  std::optional<SharedCanvas> canvas;
  try {
    canvas.emplace(canvasBytes);
  } catch (const std::bad_alloc&) {
    throw DecodeError("svg: out of memory");
  }
  drawInto(lib, handle.get(), *canvas, drawWidth, drawHeight, sourceStride, inLibrary);

  // Cairo's pixels are premultiplied, one native-endian 32-bit word each
  // (alpha in the top byte); ours are straight RGBA bytes.
  const std::uint8_t* source = canvas->data();
  Image image = Image::uninitialized(drawWidth, drawHeight);
  for (int y = 0; y < drawHeight; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(source + std::size_t(sourceStride) * y);
    std::uint8_t* out = image.row(y);
    for (int x = 0; x < drawWidth; ++x, out += 4) {
      const std::uint32_t argb = in[x];
      const std::uint32_t a = argb >> 24;
      const std::uint32_t half = a / 2;
      const auto straight = [a, half](std::uint32_t c) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + half) / a));
      };
      out[0] = straight(argb >> 16 & 255);
      out[1] = straight(argb >> 8 & 255);
      out[2] = straight(argb & 255);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return {std::move(image), width, height};
}

// Where a gzip stream ends, found by inflating it as its bytes arrive and
// keeping none of the text: the trailer after the deflate data.
class GzipEnd {
 public:
  using Reach = PictureExtent::Reach;

  GzipEnd() : ready_(inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK) {}
  ~GzipEnd() {
    if (ready_) inflateEnd(&stream_);
  }
  GzipEnd(const GzipEnd&) = delete;
  GzipEnd& operator=(const GzipEnd&) = delete;

  Reach advance(Bytes d) {
    if (!ready_) return {PictureExtent::unboundedBytes, true};
    if (!scratch_) scratch_ = std::make_unique_for_overwrite<Bytef[]>(scratchBytes);
    for (;;) {
      stream_.next_in = const_cast<Bytef*>(d.data() + fed_);
      stream_.avail_in = static_cast<uInt>(std::min<std::uint64_t>(d.size() - fed_, UINT32_MAX));
      stream_.next_out = scratch_.get();
      stream_.avail_out = scratchBytes;
      const int status = inflate(&stream_, Z_NO_FLUSH);
      fed_ = d.size() - stream_.avail_in;
      if (status == Z_STREAM_END) return {fed_, true};
      if (status != Z_OK && status != Z_BUF_ERROR) {
        return {PictureExtent::unboundedBytes, true, "damaged compressed data"};
      }
      if (stream_.avail_out > 0 && fed_ == d.size()) return {d.size() + 1, false};
    }
  }

 private:
  static constexpr uInt scratchBytes = 64 * 1024;
  z_stream stream_{};
  bool ready_;
  std::uint64_t fed_ = 0;
  std::unique_ptr<Bytef[]> scratch_;
};

// Text that may be an SVG document: once its root element is known to be
// something else (or nothing that XML allows comes first), nothing of it
// is kept and the reading stops; the decoders then refuse it. A document
// ends at the end of the data, or at a NUL byte, which XML text cannot
// hold; a compressed one where its gzip stream ends.
class SvgEnd final : public PictureExtent {
 public:
  explicit SvgEnd(bool gzip) : gzip_(gzip) {}

  Reach advance(Bytes d) override {
    if (verdict_ == SvgProlog::incomplete) {
      verdict_ = svgPrologOf(d);
      if (verdict_ == SvgProlog::incomplete && d.size() > longestPrologBytes) {
        verdict_ = SvgProlog::notSvg;
      }
      if (verdict_ == SvgProlog::incomplete) return needs(d.size() + 1);
    }
    if (verdict_ == SvgProlog::notSvg) return endsAt(0);
    if (gzip_) return gzipEnd_.advance(d);
    const void* nul = std::memchr(d.data() + scanned_, 0, d.size() - scanned_);
    if (nul) return endsAt(static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(nul) - d.data()));
    scanned_ = d.size();
    return needs(d.size() + 1);  // a NUL may still come
  }

 private:
  // Past this much text with no root element yet, it is not a picture.
  static constexpr std::size_t longestPrologBytes = 1 << 20;
  bool gzip_;
  SvgProlog verdict_ = SvgProlog::incomplete;
  std::size_t scanned_ = 0;
  GzipEnd gzipEnd_;
};

std::unique_ptr<PictureExtent> findSvgEnd(Bytes head) { return std::make_unique<SvgEnd>(isGzip(head)); }

}  // namespace

// The root element may come after a long prolog: the first bytes only tell
// that the text may be SVG.
const Format svgFormat{"svg", sniffSvg, findSvgEnd, decodeSvg, ".svg .svgz", mayStartSvg};

}  // namespace tovi
