// BMP, our own decoder: no Debian library reads the variants we meet (OS/2
// core headers, V4/V5 bit fields with alpha, RLE). Every field comes from
// the file and every read is bounds-checked.
//
// Handled: BITMAPCOREHEADER (OS/2 1.x), BITMAPINFOHEADER and its V2..V5
// successors, OS/2 2.x headers; 1/2/4/8-bit palettes, 16/24/32-bit colour,
// BI_BITFIELDS and BI_ALPHABITFIELDS (any contiguous masks), RLE8 and RLE4;
// bottom-up and top-down rows.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "sources/formats/byte_reader.h"
#include "sources/formats/format_list.h"
#include "sources/formats/format_support.h"
#include "sources/formats/size_limit.h"

namespace tovi {

namespace {

constexpr std::uint32_t compressionRgb = 0;
constexpr std::uint32_t compressionRle8 = 1;
constexpr std::uint32_t compressionRle4 = 2;
constexpr std::uint32_t compressionBitfields = 3;
constexpr std::uint32_t compressionAlphaBitfields = 6;

constexpr std::size_t fileHeaderBytes = 14;

[[noreturn]] void truncated() { throw DecodeError("bmp: unexpected EOF"); }
[[noreturn]] void invalid(const std::string& why) {
  throw DecodeError("bmp: invalid format: " + why);
}

// Little-endian reads that fail with "unexpected EOF" past the end.
struct Reader {
  Bytes data;

  void need(std::size_t at, std::size_t n) const {
    if (at > data.size() || data.size() - at < n) truncated();
  }
  std::uint32_t u16(std::size_t at) const {
    need(at, 2);
    return le16(&data[at]);
  }
  std::uint32_t u32(std::size_t at) const {
    need(at, 4);
    return le32(&data[at]);
  }
  std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
};

// One colour channel of a bit-field pixel: where its bits are and how to
// stretch them to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  std::array<std::uint8_t, 256> table{};  // for channels of up to 8 bits

  explicit Channel(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    bits = std::popcount(mask);
    const std::uint32_t run = mask >> shift;  // contiguous: all ones from bit 0
    if ((run & (run + 1)) != 0) invalid("non-contiguous bit mask");
    if (bits <= 8) {
      const std::uint32_t max = (std::uint32_t{1} << bits) - 1;
      for (std::uint32_t v = 0; v <= max; ++v) {
        table[v] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
      }
    }
  }

  std::uint8_t operator()(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel & mask) >> shift;
    if (bits <= 8) return table[v];
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max / 2) / max);
  }
};

struct Header {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool topDown = false;
  int bpp = 0;
  std::uint32_t compression = compressionRgb;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  std::size_t paletteAt = 0;
  std::size_t paletteEntrySize = 4;
  std::uint32_t paletteCount = 0;
  std::size_t pixelsAt = 0;
};

Header readHeader(const Reader& in) {
  Header h;
  const std::uint32_t dibSize = in.u32(fileHeaderBytes);
  h.pixelsAt = in.u32(10);
  std::uint32_t colorsUsed = 0;
  std::size_t masksAt = 0;
  std::size_t masksInHeader = 0;  // how many masks the header itself holds
  if (dibSize == 12) {
    // OS/2 1.x core header: 16-bit unsigned sides, 3-byte palette entries.
    h.width = in.u16(18);
    h.height = in.u16(20);
    h.bpp = static_cast<int>(in.u16(24));
    h.paletteEntrySize = 3;
  } else if (dibSize >= 16 && dibSize <= 124) {
    const bool windows =
        dibSize == 40 || dibSize == 52 || dibSize == 56 || dibSize == 108 || dibSize == 124;
    if (!windows && dibSize > 64) invalid("header size " + std::to_string(dibSize));
    h.width = in.i32(18);
    h.height = in.i32(22);
    h.bpp = static_cast<int>(in.u16(28));
    h.compression = dibSize >= 20 ? in.u32(30) : compressionRgb;
    colorsUsed = dibSize >= 36 ? in.u32(46) : 0;
    // OS/2 2.x reuses 3 and 4 for Huffman and RLE24, which we do not read.
    if (!windows && h.compression > compressionRle4) invalid("unsupported OS/2 compression");
    masksAt = fileHeaderBytes + 40;
    masksInHeader = dibSize >= 56 ? 4 : dibSize >= 52 ? 3 : 0;
  } else {
    invalid("header size " + std::to_string(dibSize));
  }

  if (h.width < 0) invalid("negative width");
  if (h.height < 0) {
    h.topDown = true;
    h.height = -h.height;
  }
  checkPictureSize("bmp", h.width, h.height);

  std::size_t afterHeader = fileHeaderBytes + dibSize;
  switch (h.compression) {
    case compressionRgb:
      if (h.bpp == 16) h.masks = {0x7C00, 0x03E0, 0x001F, 0};
      if (h.bpp == 32) h.masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
      if (h.bpp != 1 && h.bpp != 2 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 &&
          h.bpp != 32) {
        invalid("unsupported bit depth " + std::to_string(h.bpp));
      }
      break;
    case compressionBitfields:
    case compressionAlphaBitfields: {
      if (h.bpp != 16 && h.bpp != 32) invalid("bit fields at " + std::to_string(h.bpp) + " bits");
      // An INFO header is followed by the masks; V2 and later hold them.
      const std::size_t wanted = h.compression == compressionAlphaBitfields ? 4 : 3;
      const std::size_t count = std::max(wanted, masksInHeader);
      for (std::size_t i = 0; i < count && i < 4; ++i) h.masks[i] = in.u32(masksAt + 4 * i);
      if (masksInHeader < wanted) afterHeader += 4 * (wanted - masksInHeader);
      break;
    }
    case compressionRle8:
      if (h.bpp != 8) invalid("RLE8 at " + std::to_string(h.bpp) + " bits");
      break;
    case compressionRle4:
      if (h.bpp != 4) invalid("RLE4 at " + std::to_string(h.bpp) + " bits");
      break;
    default:
      invalid("unsupported compression " + std::to_string(h.compression));
  }
  if ((h.compression == compressionRle8 || h.compression == compressionRle4) && h.topDown) {
    invalid("top-down RLE");
  }

  if (h.bpp <= 8) {
    const std::uint32_t full = std::uint32_t{1} << h.bpp;
    h.paletteCount = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
    h.paletteAt = afterHeader;
  }
  // Writers that get the pixel offset wrong put zero there; the pixels then
  // follow the palette.
  if (h.pixelsAt == 0) h.pixelsAt = afterHeader + h.paletteCount * h.paletteEntrySize;
  return h;
}

// Index to RGBA; indices beyond the stored palette show opaque black.
std::array<std::uint32_t, 256> readPalette(const Reader& in, const Header& h) {
  std::array<std::uint32_t, 256> palette{};
  const std::uint8_t black[4] = {0, 0, 0, 255};
  for (auto& entry : palette) std::memcpy(&entry, black, 4);
  for (std::uint32_t i = 0; i < h.paletteCount; ++i) {
    const std::size_t at = h.paletteAt + i * h.paletteEntrySize;
    in.need(at, h.paletteEntrySize);
    // Entries are blue, green, red (and a reserved byte that is not alpha).
    const std::uint8_t rgba[4] = {in.data[at + 2], in.data[at + 1], in.data[at], 255};
    std::memcpy(&palette[i], rgba, 4);
  }
  return palette;
}

void decodeIndexed(const Reader& in, const Header& h, std::size_t stride, Image& image) {
  const auto palette = readPalette(in, h);
  const int bpp = h.bpp;
  const unsigned perByte = 8u / static_cast<unsigned>(bpp);
  const unsigned mask = (1u << bpp) - 1;
  for (int y = 0; y < image.height(); ++y) {
    const std::size_t fileRow = static_cast<std::size_t>(h.topDown ? y : image.height() - 1 - y);
    const std::uint8_t* src = in.data.data() + h.pixelsAt + fileRow * stride;
    std::uint8_t* dst = image.row(y);
    if (bpp == 8) {
      for (int x = 0; x < image.width(); ++x) std::memcpy(dst + 4 * x, &palette[src[x]], 4);
      continue;
    }
    for (int x = 0; x < image.width(); ++x) {
      const unsigned ux = static_cast<unsigned>(x);
      const unsigned shift = 8 - static_cast<unsigned>(bpp) * (ux % perByte + 1);
      const unsigned index = (src[ux / perByte] >> shift) & mask;
      std::memcpy(dst + 4 * x, &palette[index], 4);
    }
  }
}

void decode24(const Reader& in, const Header& h, std::size_t stride, Image& image) {
  for (int y = 0; y < image.height(); ++y) {
    const std::size_t fileRow = static_cast<std::size_t>(h.topDown ? y : image.height() - 1 - y);
    const std::uint8_t* src = in.data.data() + h.pixelsAt + fileRow * stride;
    std::uint8_t* dst = image.row(y);
    for (int x = 0; x < image.width(); ++x) {
      dst[4 * x] = src[3 * x + 2];
      dst[4 * x + 1] = src[3 * x + 1];
      dst[4 * x + 2] = src[3 * x];
      dst[4 * x + 3] = 255;
    }
  }
}

// 16- and 32-bit pixels through their masks. Returns whether any pixel had
// a non-zero alpha.
bool decodeBitfields(const Reader& in, const Header& h, std::size_t stride, Image& image) {
  const Channel r(h.masks[0]), g(h.masks[1]), b(h.masks[2]), a(h.masks[3]);
  const bool hasAlpha = h.masks[3] != 0;
  // The usual 8-8-8(-8) layout skips the mask arithmetic.
  const bool plain32 = h.bpp == 32 && h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 &&
                       h.masks[2] == 0xFF && (h.masks[3] == 0 || h.masks[3] == 0xFF000000u);
  std::uint8_t anyAlpha = 0;
  for (int y = 0; y < image.height(); ++y) {
    const std::size_t fileRow = static_cast<std::size_t>(h.topDown ? y : image.height() - 1 - y);
    const std::uint8_t* src = in.data.data() + h.pixelsAt + fileRow * stride;
    std::uint8_t* dst = image.row(y);
    if (plain32) {
      for (int x = 0; x < image.width(); ++x) {
        const std::uint8_t alpha = hasAlpha ? src[4 * x + 3] : 255;
        anyAlpha |= alpha;
        dst[4 * x] = src[4 * x + 2];
        dst[4 * x + 1] = src[4 * x + 1];
        dst[4 * x + 2] = src[4 * x];
        dst[4 * x + 3] = alpha;
      }
      continue;
    }
    for (int x = 0; x < image.width(); ++x) {
      std::uint32_t p;
      if (h.bpp == 16) {
        p = le16(src + 2 * x);
      } else {
        p = le32(src + 4 * x);
      }
      const std::uint8_t alpha = hasAlpha ? a(p) : 255;
      anyAlpha |= alpha;
      dst[4 * x] = r(p);
      dst[4 * x + 1] = g(p);
      dst[4 * x + 2] = b(p);
      dst[4 * x + 3] = alpha;
    }
  }
  return anyAlpha != 0;
}

// RLE8 and RLE4 (bottom-up only), into a zeroed picture. Pixels the stream
// skips with end-of-line, delta or end-of-picture codes stay transparent, as
// browsers show them. The picture is zeroed by the allocator, so rows the
// stream never reaches take no memory: a damaged header can claim a huge
// picture over a few bytes of data.
void decodeRle(const Reader& in, const Header& h, Image& image) {
  const auto palette = readPalette(in, h);
  const bool rle4 = h.compression == compressionRle4;
  const std::int64_t width = image.width();
  const std::int64_t height = image.height();
  std::int64_t x = 0;
  std::int64_t line = 0;  // counted from the bottom
  std::size_t pos = h.pixelsAt;
  auto put = [&](unsigned index) {
    if (x < width) {
      std::memcpy(image.pixel(static_cast<int>(x), static_cast<int>(height - 1 - line)),
                  &palette[index], 4);
    }
    ++x;
  };
  while (line < height) {
    in.need(pos, 2);
    const unsigned count = in.data[pos];
    const unsigned value = in.data[pos + 1];
    pos += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count && x < width; ++i) {
        put(rle4 ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++line;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // delta
      in.need(pos, 2);
      x += in.data[pos];
      line += in.data[pos + 1];
      pos += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
      in.need(pos, bytes);
      for (unsigned i = 0; i < value && x < width; ++i) {
        const unsigned byte = in.data[pos + (rle4 ? i / 2 : i)];
        put(rle4 ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
      }
      pos += bytes + (bytes & 1);
    }
  }
}

bool sniffBmp(Bytes data) { return startsWith(data, "BM"); }

ReducedPicture decodeBmp(Bytes data, const DecodeRequest& request) {
  const Reader in{data};
  const Header h = readHeader(in);
  announceSize(request.target, h.width, h.height);
  const int width = static_cast<int>(h.width);
  const int height = static_cast<int>(h.height);

  if (h.compression == compressionRle8 || h.compression == compressionRle4) {
    Image image = Image::zeroed(width, height);
    decodeRle(in, h, image);
    return wholePicture(std::move(image));
  }

  // Rows are padded to four bytes; the last row need not carry its padding.
  const std::uint64_t rowBits = static_cast<std::uint64_t>(h.width) * static_cast<unsigned>(h.bpp);
  const std::uint64_t stride = (rowBits + 31) / 32 * 4;
  const std::uint64_t needed =
      stride * static_cast<std::uint64_t>(h.height - 1) + (rowBits + 7) / 8;
  if (h.pixelsAt > data.size() || data.size() - h.pixelsAt < needed) truncated();

  Image image = Image::uninitialized(width, height);
  if (h.bpp <= 8) {
    decodeIndexed(in, h, stride, image);
  } else if (h.bpp == 24) {
    decode24(in, h, stride, image);
  } else if (!decodeBitfields(in, h, stride, image) && h.masks[3] != 0) {
    // Many writers declare an alpha mask and leave every alpha byte at zero;
    // showing nothing at all would be wrong, so such a picture is opaque.
    for (std::size_t i = 3; i < image.byteSize(); i += 4) image.data()[i] = 255;
  }
  return wholePicture(std::move(image));
}

// The headers, masks and palette lie within a bound told by the header
// size; the pixels, uncompressed, are rows padded to four bytes from the
// pixel offset; RLE pixels run to their end-of-picture code or to the last
// row, where the decoder above stops.
class BmpEnd final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    if (!rle_) {
      if (d.size() < 30) return needs(30);
      const std::uint32_t dibSize = le32(&d[14]);
      // A header the decoder refuses ends the picture there, so that an
      // endless pipe behind it is not read to the memory budget first.
      if (dibSize != 12 && (dibSize < 16 || dibSize > 124)) return endsAt(30);
      std::int64_t width, height;
      std::uint32_t bpp, compression = 0, colorsUsed = 0;
      if (dibSize == 12) {
        width = le16(&d[18]);
        height = le16(&d[20]);
        bpp = le16(&d[24]);
      } else {
        if (d.size() < 50) return needs(50);
        width = static_cast<std::int32_t>(le32(&d[18]));
        height = static_cast<std::int32_t>(le32(&d[22]));
        bpp = le16(&d[28]);
        if (dibSize >= 20) compression = le32(&d[30]);
        if (dibSize >= 36) colorsUsed = le32(&d[46]);
      }
      if (width < 0) return endsAt(50);
      if (height < 0) height = -height;
      // File header, DIB header, the masks that may follow an INFO header,
      // the palette of an indexed picture.
      metadataEnd_ = 14 + std::uint64_t{dibSize};
      if (compression == 3 || compression == 6) metadataEnd_ += 16;
      if (bpp <= 8) {
        const std::uint32_t full = 1u << bpp;
        const std::uint32_t entries = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
        metadataEnd_ += std::uint64_t{entries} * (dibSize == 12 ? 3 : 4);
      }
      const std::uint64_t pixelsAt = le32(&d[10]);
      if (compression == 1 || compression == 2) {
        rle_ = true;
        rle4_ = compression == 2;
        // Writers that leave the offset at zero put the codes after the
        // palette, where the decoder looks for them too.
        pos_ = pixelsAt == 0 ? metadataEnd_ : pixelsAt;
        height_ = height;
      } else {
        const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
        const std::uint64_t start = pixelsAt == 0 ? metadataEnd_ : pixelsAt;
        return endsAt(std::max(metadataEnd_, start + stride * static_cast<std::uint64_t>(height)));
      }
    }
    // Codes of two bytes: a run (count, value), or 0 and an escape: end of
    // line, end of picture, a delta of two more bytes, or a literal run
    // padded to an even length.
    for (;;) {
      if (line_ >= height_) return endsAt(std::max(metadataEnd_, pos_));
      if (d.size() < pos_ + 2) return needs(pos_ + 2);
      const std::uint8_t count = d[pos_];
      const std::uint8_t value = d[pos_ + 1];
      pos_ += 2;
      if (count > 0) continue;
      if (value == 0) {
        ++line_;
      } else if (value == 1) {
        return endsAt(std::max(metadataEnd_, pos_));
      } else if (value == 2) {
        if (d.size() < pos_ + 2) {
          pos_ -= 2;
          return needs(pos_ + 4);
        }
        line_ += d[pos_ + 1];
        pos_ += 2;
      } else {
        const std::uint64_t bytes = rle4_ ? (value + 1u) / 2 : value;
        pos_ += bytes + (bytes & 1);
      }
    }
  }

 private:
  bool rle_ = false;
  bool rle4_ = false;
  std::uint64_t metadataEnd_ = 0;
  std::uint64_t pos_ = 0;
  std::int64_t line_ = 0;
  std::int64_t height_ = 0;
};

std::unique_ptr<PictureExtent> findBmpEnd(Bytes) { return std::make_unique<BmpEnd>(); }

}  // namespace

const Format bmpFormat{"bmp", sniffBmp, findBmpEnd, decodeBmp, ".bmp"};

}  // namespace tovi
