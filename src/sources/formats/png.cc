// PNG: chunks read here, the image data inflated whole by libdeflate into
// the picture's own memory, then unfiltered and widened to RGBA row by row.
// Interlaced and 16-bit pictures, whose data would not fit there, stream
// through zlib a row at a time instead.

#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sources/formats/byte_reader.h"
#include "sources/formats/format_list.h"
#include "sources/formats/format_support.h"
#include "sources/formats/png_to_rgba.h"
#include "sources/formats/png_unfilter.h"
#include "sources/formats/size_limit.h"

namespace tovi {

namespace {

using namespace std::string_view_literals;

[[noreturn]] void cutShort() { throw DecodeError("png: unexpected EOF"); }

[[noreturn]] void invalid(const std::string& why) {
  throw DecodeError("png: invalid format: " + why);
}

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  int colourType = 0;
  bool interlaced = false;

  int channels() const {
    switch (colourType) {
      case 2: return 3;
      case 4: return 2;
      case 6: return 4;
      default: return 1;
    }
  }
  int bitsPerPixel() const { return channels() * depth; }
  // Byte distance of the filters: whole bytes per pixel, at least one.
  int filterBpp() const { return bitsPerPixel() < 8 ? 1 : bitsPerPixel() / 8; }
  std::size_t rowBytes(std::uint32_t pixels) const {
    return (static_cast<std::size_t>(pixels) * static_cast<std::size_t>(bitsPerPixel()) + 7) / 8;
  }
};

Header parseHeader(const std::uint8_t* p) {
  Header h;
  h.width = be32(p);
  h.height = be32(p + 4);
  h.depth = p[8];
  h.colourType = p[9];
  if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF) {
    invalid("bad image size");
  }
  bool depthFits = false;
  switch (h.colourType) {
    case 0: depthFits = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16; break;
    case 3: depthFits = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8; break;
    case 2:
    case 4:
    case 6: depthFits = h.depth == 8 || h.depth == 16; break;
    default: invalid("bad colour type");
  }
  if (!depthFits) invalid("bad bit depth for its colour type");
  if (p[10] != 0) invalid("bad compression method");
  if (p[11] != 0) invalid("bad filter method");
  if (p[12] > 1) invalid("bad interlace method");
  h.interlaced = p[12] == 1;
  return h;
}

// What the pixels need from the chunks: header, palette, transparency and
// the image data, the last possibly split over many IDAT chunks.
struct Chunks {
  Header header;
  PngPixelFormat format;
  std::vector<Bytes> data;
};

bool isCritical(const std::uint8_t* type) { return (type[0] & 0x20) == 0; }

Chunks readChunks(Bytes file) {
  Chunks out;
  PngPixelFormat& f = out.format;
  for (auto& entry : f.palette) entry = {0, 0, 0, 255};
  int paletteSize = 0;
  bool haveHeader = false;
  bool havePalette = false;
  std::size_t at = 8;
  for (;;) {
    if (file.size() - at < 8) {
      if (!out.data.empty()) return out;  // the end after the image data is not needed
      cutShort();
    }
    const std::uint32_t length = be32(file.data() + at);
    const std::uint8_t* type = file.data() + at + 4;
    const bool isData = std::memcmp(type, "IDAT", 4) == 0;
    if (length > 0x7FFFFFFF) invalid("chunk length too large");
    // Image data is contiguous: what follows it is metadata we do not need,
    // even cut short. A picture cut inside its image data fails here.
    if (!out.data.empty() && !isData) return out;
    if (file.size() - at - 8 < std::size_t{length} + 4) cutShort();
    const std::uint8_t* body = type + 4;

    const bool critical = isCritical(type);
    if (!haveHeader && (std::memcmp(type, "IHDR", 4) != 0 || length != 13)) invalid("missing IHDR");
    const bool crcOk =
        libdeflate_crc32(0, type, std::size_t{length} + 4) == be32(body + length);
    at += std::size_t{length} + 12;
    if (!crcOk) {
      // Damaged metadata only loses what we do not use; damaged pixels or
      // palette is an error.
      if (critical) invalid("chunk CRC mismatch");
      continue;
    }

    if (!haveHeader) {
      out.header = parseHeader(body);
      checkPictureSize("png", out.header.width, out.header.height);
      f.colourType = out.header.colourType;
      f.depth = out.header.depth;
      haveHeader = true;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (havePalette) invalid("duplicate PLTE");
      if (length == 0 || length % 3 != 0 || length / 3 > 256) invalid("bad PLTE size");
      havePalette = true;
      paletteSize = static_cast<int>(length / 3);
      for (int i = 0; i < paletteSize; ++i) {
        std::memcpy(f.palette[static_cast<std::size_t>(i)].data(), body + 3 * i, 3);
      }
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      switch (out.header.colourType) {
        case 0:
          if (length == 2) {
            f.hasKey = true;
            f.key[0] = static_cast<std::uint16_t>(be16(body));
          }
          break;
        case 2:
          if (length == 6) {
            f.hasKey = true;
            for (int i = 0; i < 3; ++i) {
              f.key[static_cast<std::size_t>(i)] =
                  static_cast<std::uint16_t>(be16(body + 2 * i));
            }
          }
          break;
        case 3:
          // Alpha for the palette's entries; any beyond it has no entry.
          // Before the palette it belongs to nothing and is passed over, as
          // libpng and libspng pass it over.
          if (!havePalette) break;
          for (std::uint32_t i = 0; i < length && i < 256; ++i) f.palette[i][3] = body[i];
          break;
        default:
          break;  // grey or colour with alpha has no use for it
      }
    } else if (isData) {
      if (out.header.colourType == 3 && !havePalette) invalid("missing PLTE");
      out.data.emplace_back(body, length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      invalid("no image data");
    } else if (critical) {
      invalid("unknown critical chunk");
    }
  }
}

// The image data streamed through zlib, handed out in the pieces asked for.
class DataStream {
 public:
  explicit DataStream(const std::vector<Bytes>& data) : data_(data) {
    if (inflateInit(&zs_) != Z_OK) throw DecodeError("png: out of memory");
  }
  ~DataStream() { inflateEnd(&zs_); }
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  // Fills out[0, n). Data beyond what the rows need is never read, so a
  // stream with extra bytes or a missing checksum still shows.
  void read(std::uint8_t* out, std::size_t n) {
    zs_.next_out = out;
    while (n > 0) {
      const auto step = static_cast<uInt>(n < (1u << 30) ? n : (1u << 30));
      zs_.avail_out = step;
      while (zs_.avail_out > 0) {
        if (zs_.avail_in == 0 && !nextChunk()) cutShort();
        const int status = inflate(&zs_, Z_NO_FLUSH);
        if (status == Z_DATA_ERROR && zs_.avail_out == 0) {
          damagedEnd_ = true;  // the rows are whole; finish() tells
          break;
        }
        if (status == Z_STREAM_END && zs_.avail_out > 0) cutShort();
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) fail();
      }
      n -= step;
    }
  }

  // After the last row: a stream that goes on to its checksum must match
  // it. One that stops before the checksum, or carries data past the rows
  // (at most a little of it is looked at), still shows.
  void finish() {
    if (damagedEnd_) fail();
    std::uint8_t sink[4096];
    std::size_t budget = std::size_t{1} << 20;
    for (;;) {
      zs_.next_out = sink;
      zs_.avail_out = sizeof sink;
      if (zs_.avail_in == 0 && !nextChunk()) return;
      const int status = inflate(&zs_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) return;
      if (status == Z_DATA_ERROR) fail();
      if (status != Z_OK && status != Z_BUF_ERROR) return;
      const std::size_t produced = sizeof sink - zs_.avail_out;
      if (produced >= budget) return;
      budget -= produced;
    }
  }

 private:
  // The next IDAT's data as input; false when there is none left.
  bool nextChunk() {
    if (next_ == data_.size()) return false;
    zs_.next_in = const_cast<Bytef*>(data_[next_].data());
    zs_.avail_in = static_cast<uInt>(data_[next_].size());
    ++next_;
    return true;
  }

  [[noreturn]] void fail() {
    invalid(std::string("zlib: ") + (zs_.msg != nullptr ? zs_.msg : "bad data"));
  }

  const std::vector<Bytes>& data_;
  std::size_t next_ = 0;
  bool damagedEnd_ = false;
  z_stream zs_{};
};

struct Pass {
  int x0, y0, dx, dy;
};
constexpr Pass adam7Passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass wholePass = {0, 0, 1, 1};

std::uint32_t passExtent(std::uint32_t size, int start, int step) {
  return size > static_cast<std::uint32_t>(start)
             ? (size - static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(step) - 1) /
                   static_cast<std::uint32_t>(step)
             : 0;
}

// Total bytes of filtered image data the header calls for.
std::size_t filteredSize(const Header& h) {
  if (!h.interlaced) return (h.rowBytes(h.width) + 1) * h.height;
  std::size_t total = 0;
  for (const Pass& p : adam7Passes) {
    const std::uint32_t w = passExtent(h.width, p.x0, p.dx);
    const std::uint32_t rows = passExtent(h.height, p.y0, p.dy);
    if (w > 0 && rows > 0) total += (h.rowBytes(w) + 1) * rows;
  }
  return total;
}

// Two raw rows, the one just unfiltered and the one above it, with the
// slack the unfiltering may write into.
class RawRows {
 public:
  explicit RawRows(std::size_t widest) : rows_(2 * (widest + pngRowSlackBytes)) {
    cur_ = rows_.data();
    prev_ = rows_.data() + widest + pngRowSlackBytes;
  }

  // A pass begins: the row above its first is all zeros.
  void startPass(std::size_t bytes) { std::memset(prev_, 0, bytes); }

  // Unfilters the next row (its filter byte, then `bytes` bytes) and
  // returns it raw; it stays valid until the next call.
  const std::uint8_t* unfilter(const std::uint8_t* filtered, std::size_t bytes, int bpp) {
    if (!unfilterPngRow(filtered[0], filtered + 1, cur_, prev_, bytes, bpp)) {
      invalid("bad filter type");
    }
    std::swap(cur_, prev_);  // the row just made is the next one's row above
    return prev_;
  }

 private:
  std::vector<std::uint8_t> rows_;
  std::uint8_t* cur_;
  std::uint8_t* prev_;
};

// Rows raw from the stream: each pass unfiltered against its own rows and
// its pixels placed at their spots in the picture.
void decodeStreamed(const Chunks& c, Image& image) {
  const Header& h = c.header;
  DataStream stream(c.data);
  const std::size_t widest = h.rowBytes(h.width);
  std::vector<std::uint8_t> filtered(widest + 1);
  RawRows rows(widest);
  std::vector<std::uint8_t> rgba(h.interlaced ? static_cast<std::size_t>(h.width) * 4 : 0);
  for (const Pass& pass : h.interlaced ? std::span<const Pass>(adam7Passes)
                                       : std::span<const Pass>(&wholePass, 1)) {
    const std::uint32_t w = passExtent(h.width, pass.x0, pass.dx);
    const std::uint32_t passRows = passExtent(h.height, pass.y0, pass.dy);
    if (w == 0 || passRows == 0) continue;
    const std::size_t bytes = h.rowBytes(w);
    rows.startPass(bytes);
    for (std::uint32_t r = 0; r < passRows; ++r) {
      stream.read(filtered.data(), bytes + 1);
      const std::uint8_t* raw = rows.unfilter(filtered.data(), bytes, h.filterBpp());
      const int y = pass.y0 + static_cast<int>(r) * pass.dy;
      if (!h.interlaced) {
        pngRowToRgba(c.format, raw, static_cast<int>(w), image.row(y));
      } else {
        pngRowToRgba(c.format, raw, static_cast<int>(w), rgba.data());
        std::uint8_t* out = image.row(y);
        for (std::uint32_t i = 0; i < w; ++i) {
          std::memcpy(out + (static_cast<std::size_t>(pass.x0) + std::size_t{i} * pass.dx) * 4,
                      rgba.data() + std::size_t{i} * 4, 4);
        }
      }
    }
  }
  stream.finish();
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The whole image data inflated at once into the end of the picture's
// memory, then each row unfiltered and written to its place at the front.
// Output rows never overtake input rows not yet read: for samples of 8
// bits or fewer a filtered row is at most one byte longer than its RGBA
// row, and that byte per row is the spare the picture was given.
void decodeInPlace(const Chunks& c, Image& image, std::size_t total, std::size_t filtered) {
  const Header& h = c.header;
  std::uint8_t* staged = image.data() + (total - filtered);

  std::vector<std::uint8_t> joined;
  Bytes input = c.data.front();
  if (c.data.size() > 1) {
    for (Bytes part : c.data) joined.insert(joined.end(), part.begin(), part.end());
    input = joined;
  }
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(
      libdeflate_alloc_decompressor());
  if (!inflater) throw DecodeError("png: out of memory");
  std::size_t produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress(
      inflater.get(), input.data(), input.size(), staged, filtered, &produced);
  if (result != LIBDEFLATE_SUCCESS || produced != filtered) {
    // Cut short, damaged, longer than the rows or with a bad checksum:
    // the stream tells which, and shows what can be shown.
    DataStream stream(c.data);
    stream.read(staged, filtered);
    stream.finish();
  }
  joined = {};

  const std::size_t bytes = h.rowBytes(h.width);
  RawRows rows(bytes);
  rows.startPass(bytes);
  for (std::uint32_t y = 0; y < h.height; ++y) {
    const std::uint8_t* raw =
        rows.unfilter(staged + std::size_t{y} * (bytes + 1), bytes, h.filterBpp());
    pngRowToRgba(c.format, raw, static_cast<int>(h.width), image.row(static_cast<int>(y)));
  }
}

bool sniffPng(Bytes data) { return startsWith(data, "\x89PNG\r\n\x1a\n"sv); }

ReducedPicture decodePng(Bytes data, const DecodeRequest& request) {
  const Chunks chunks = readChunks(data);
  const Header& h = chunks.header;
  announceSize(request.target, h.width, h.height);

  const std::size_t rgbaSize = std::size_t{h.width} * 4 * h.height;
  const std::size_t filtered = filteredSize(h);
  if (!h.interlaced && filtered <= rgbaSize + h.height) {
    const std::size_t spare = filtered > rgbaSize ? filtered - rgbaSize : 0;
    Image image = Image::uninitialized(static_cast<int>(h.width), static_cast<int>(h.height), spare);
    decodeInPlace(chunks, image, rgbaSize + spare, filtered);
    return wholePicture(std::move(image));
  }
  Image image = Image::uninitialized(static_cast<int>(h.width), static_cast<int>(h.height));
  decodeStreamed(chunks, image);
  return wholePicture(std::move(image));
}

// Signature, then chunks of length, type, data and CRC; IEND is the last.
// libspng reads nothing after it. A chunk whose type is not four letters,
// or a critical chunk (its type's first letter upper case) whose CRC fails,
// is not the picture's.
class PngEnd final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    for (;;) {
      if (d.size() < pos_ + 8) return needs(pos_ + 8);
      const std::uint32_t length = be32(&d[pos_]);
      // The format caps chunk lengths at 2^31 - 1.
      if (length > 0x7FFFFFFFu) return broken("a chunk longer than 2^31 - 1 bytes");
      for (std::uint64_t i = pos_ + 4; i < pos_ + 8; ++i) {
        const std::uint8_t c = d[i] | 0x20;
        if (c < 'a' || c > 'z') return broken("a chunk whose type is not four letters");
      }
      const std::uint64_t end = pos_ + 12 + length;
      if ((d[pos_ + 4] & 0x20) == 0) {
        if (d.size() < end) return needs(end);
        if (libdeflate_crc32(0, d.data() + pos_ + 4, std::size_t{length} + 4) != be32(&d[end - 4])) {
          return broken("chunk CRC mismatch");
        }
      }
      if (std::memcmp(d.data() + pos_ + 4, "IEND", 4) == 0) return endsAt(end);
      pos_ = end;
    }
  }

 private:
  std::uint64_t pos_ = 8;
};

std::unique_ptr<PictureExtent> findPngEnd(Bytes) { return std::make_unique<PngEnd>(); }

}  // namespace

const Format pngFormat{"png", sniffPng, findPngEnd, decodePng, ".png"};

}  // namespace tovi
