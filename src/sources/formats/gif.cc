// GIF through giflib's record-level interface: only the first frame is read,
// so a long animation costs no more than its first picture. The frame is
// placed on a transparent canvas the size of the logical screen.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dynamic_library/shared_library.h"
#include "sources/formats/format_list.h"
#include "sources/formats/format_support.h"
#include "sources/formats/size_limit.h"

namespace tovi {

namespace {

// giflib's entry points, bound when the first GIF picture arrives.
struct Giflib {
  SharedLibrary library{"libgif.so.7", SharedLibrary::Unloading::never};
  bool ready = false;
  decltype(&::DGifOpen) DGifOpen = nullptr;
  decltype(&::DGifCloseFile) DGifCloseFile = nullptr;
  decltype(&::DGifGetRecordType) DGifGetRecordType = nullptr;
  decltype(&::DGifGetImageDesc) DGifGetImageDesc = nullptr;
  decltype(&::DGifGetLine) DGifGetLine = nullptr;
  decltype(&::DGifGetExtension) DGifGetExtension = nullptr;
  decltype(&::DGifGetExtensionNext) DGifGetExtensionNext = nullptr;
  decltype(&::DGifExtensionToGCB) DGifExtensionToGCB = nullptr;
  decltype(&::GifErrorString) GifErrorString = nullptr;

  Giflib() {
    ready = library.loaded() &&
            library.bind(DGifOpen, "DGifOpen") &&
            library.bind(DGifCloseFile, "DGifCloseFile") &&
            library.bind(DGifGetRecordType, "DGifGetRecordType") &&
            library.bind(DGifGetImageDesc, "DGifGetImageDesc") &&
            library.bind(DGifGetLine, "DGifGetLine") &&
            library.bind(DGifGetExtension, "DGifGetExtension") &&
            library.bind(DGifGetExtensionNext, "DGifGetExtensionNext") &&
            library.bind(DGifExtensionToGCB, "DGifExtensionToGCB") &&
            library.bind(GifErrorString, "GifErrorString");
  }
};

const Giflib& giflib() {
  return loadedLibrary<Giflib>("GIF", "giflib", "libgif7");
}

struct Reader {
  Bytes data;
  std::size_t pos = 0;
};

// giflib asks for exact byte counts and treats a short count as a failed
// read, which is how a file cut short surfaces.
int readFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const std::size_t left = reader->data.size() - reader->pos;
  const std::size_t n = std::min(left, static_cast<std::size_t>(std::max(wanted, 0)));
  if (n > 0) std::memcpy(out, reader->data.data() + reader->pos, n);
  reader->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    giflib().DGifCloseFile(gif, &ignored);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

[[noreturn]] void fail(int code) {
  if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) {
    throw DecodeError("gif: unexpected EOF");
  }
  const char* text = giflib().GifErrorString(code);
  throw DecodeError(libraryError("gif: invalid format", text ? text : "unknown error"));
}

void check(GifFileType* gif, int result) {
  if (result != GIF_OK) fail(gif->Error);
}

// Index to RGBA for the frame. Indices past the end of a short colour table
// come out opaque black rather than failing the whole picture.
std::array<std::uint32_t, 256> buildPalette(const ColorMapObject& map, int transparent) {
  std::array<std::uint32_t, 256> palette{};
  const std::uint8_t black[4] = {0, 0, 0, 255};
  for (auto& entry : palette) std::memcpy(&entry, black, 4);
  const int count = std::clamp(map.ColorCount, 0, 256);
  for (int i = 0; i < count; ++i) {
    const GifColorType& c = map.Colors[i];
    const std::uint8_t rgba[4] = {c.Red, c.Green, c.Blue, 255};
    std::memcpy(&palette[static_cast<std::size_t>(i)], rgba, 4);
  }
  if (transparent >= 0 && transparent < 256) palette[static_cast<std::size_t>(transparent)] = 0;
  return palette;
}

bool sniffGif(Bytes data) { return startsWith(data, "GIF87a") || startsWith(data, "GIF89a"); }

ReducedPicture decodeGif(Bytes data, const DecodeRequest& request) {
  Reader reader{data};
  int openError = 0;
  GifFile gif(giflib().DGifOpen(&reader, readFromMemory, &openError));
  if (!gif) fail(openError);

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    check(gif.get(), giflib().DGifGetRecordType(gif.get(), &record));
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record == TERMINATE_RECORD_TYPE) throw DecodeError("gif: invalid format: no image");
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    check(gif.get(), giflib().DGifGetExtension(gif.get(), &code, &block));
    // The graphic control block that precedes a frame carries its
    // transparent index; a later one belongs to a later frame.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
      GraphicsControlBlock gcb{};
      if (giflib().DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        transparent = gcb.TransparentColor;
      }
    }
    while (block != nullptr) check(gif.get(), giflib().DGifGetExtensionNext(gif.get(), &block));
  }
  check(gif.get(), giflib().DGifGetImageDesc(gif.get()));

  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr) throw DecodeError("gif: invalid format: no color table");

  // Some writers leave the logical screen at 0x0 or smaller than the frame;
  // the canvas then grows to hold the whole frame instead of cutting it.
  const std::int64_t canvasW =
      std::max<std::int64_t>(gif->SWidth, std::int64_t{frame.Left} + frame.Width);
  const std::int64_t canvasH =
      std::max<std::int64_t>(gif->SHeight, std::int64_t{frame.Top} + frame.Height);
  checkPictureSize("gif", canvasW, canvasH);
  announceSize(request.target, canvasW, canvasH);
  // The canvas around the frame is transparent. A zeroed canvas takes
  // memory only where the frame is written, so a few bytes claiming a huge
  // screen cost what their frame holds.
  Image image = Image::zeroed(static_cast<int>(canvasW), static_cast<int>(canvasH));
  if (frame.Width <= 0 || frame.Height <= 0) return wholePicture(std::move(image));

  const auto palette = buildPalette(*map, transparent);
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));

  // Interlaced frames send rows 0, 8, 16, ... then 4, 12, ... then 2, 6, ...
  // then the odd rows.
  static constexpr int passFirstRow[] = {0, 4, 2, 1};
  static constexpr int passRowStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int step = frame.Interlace ? passRowStep[pass] : 1;
    for (int y = frame.Interlace ? passFirstRow[pass] : 0; y < frame.Height; y += step) {
      check(gif.get(), giflib().DGifGetLine(gif.get(), line.data(), frame.Width));
      std::uint8_t* dst = image.pixel(frame.Left, frame.Top + y);
      for (int x = 0; x < frame.Width; ++x) {
        std::memcpy(dst + 4 * x, &palette[line[static_cast<std::size_t>(x)]], 4);
      }
    }
  }
  return wholePicture(std::move(image));
}

// Header and logical screen, the global colour table, then blocks: the
// extensions before the first image, and the first image's descriptor,
// colour table and data. giflib reads the image data up to its terminating
// empty sub-block, and the decoder above stops there: later frames are not
// shown.
class GifEnd final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    for (;;) {
      switch (state_) {
        case State::screen:
          if (d.size() < 13) return needs(13);
          pos_ = 13 + colourTable(d[10]);
          state_ = State::blocks;
          break;
        case State::blocks: {
          if (d.size() < pos_ + 1) return needs(pos_ + 1);
          const std::uint8_t introducer = d[pos_];
          if (introducer == 0x3B) return endsAt(pos_ + 1);  // trailer
          if (introducer == 0x21) {                         // extension: label, sub-blocks
            pos_ += 2;
            state_ = State::extensionData;
          } else if (introducer == 0x2C) {  // image descriptor
            if (d.size() < pos_ + 10) return needs(pos_ + 10);
            pos_ += 10 + colourTable(d[pos_ + 9]) + 1;  // + LZW code size
            state_ = State::imageData;
          } else {
            return broken("a block that cannot start where it does");
          }
          break;
        }
        case State::extensionData:
        case State::imageData: {
          if (d.size() < pos_ + 1) return needs(pos_ + 1);
          const std::uint8_t length = d[pos_];
          pos_ += 1 + length;
          if (length == 0) {
            if (state_ == State::imageData) return endsAt(pos_);
            state_ = State::blocks;
          }
          break;
        }
      }
    }
  }

 private:
  enum class State { screen, blocks, extensionData, imageData };

  static std::uint64_t colourTable(std::uint8_t flags) {
    return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
  }

  State state_ = State::screen;
  std::uint64_t pos_ = 0;
};

std::unique_ptr<PictureExtent> findGifEnd(Bytes) { return std::make_unique<GifEnd>(); }

}  // namespace

const Format gifFormat{"gif", sniffGif, findGifEnd, decodeGif, ".gif"};

}  // namespace tovi
