#include "sources/picture_extent.h"

#include <cstring>

namespace tovi {

namespace {

using Reach = PictureExtent::Reach;

constexpr Reach unbounded() { return {PictureExtent::kUnbounded, true}; }
constexpr Reach endsAt(std::uint64_t end) { return {end, true}; }
constexpr Reach needs(std::uint64_t bytes) { return {bytes, false}; }

std::uint32_t be16(Bytes d, std::uint64_t at) {
  return std::uint32_t{d[at]} << 8 | std::uint32_t{d[at + 1]};
}
std::uint32_t be32(Bytes d, std::uint64_t at) {
  return be16(d, at) << 16 | be16(d, at + 2);
}
std::uint32_t le16(Bytes d, std::uint64_t at) {
  return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8;
}
std::uint32_t le32(Bytes d, std::uint64_t at) { return le16(d, at) | le16(d, at + 2) << 16; }

// Signature, then chunks of length, type, data and CRC; IEND is the last.
// libspng reads nothing after it.
class PngExtent final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    for (;;) {
      if (d.size() < pos_ + 8) return needs(pos_ + 8);
      const std::uint32_t length = be32(d, pos_);
      // The format caps chunk lengths at 2^31 - 1; past that the file is
      // broken and the decoder says how.
      if (length > 0x7FFFFFFFu) return unbounded();
      const std::uint64_t end = pos_ + 12 + length;
      if (std::memcmp(d.data() + pos_ + 4, "IEND", 4) == 0) return endsAt(end);
      pos_ = end;
    }
  }
  std::string_view format() const override { return "png"; }

 private:
  std::uint64_t pos_ = 8;
};

// Marker segments with their lengths, and after each SOS the entropy-coded
// data, where 0xFF is always followed by 0x00 (a stuffed byte) or a restart
// marker until the next real marker. The picture ends with EOI, where
// libjpeg stops reading; an EXIF thumbnail's own EOI lies inside its APP1
// segment and is skipped with it.
class JpegExtent final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    const std::uint64_t size = d.size();
    for (;;) {
      if (inScan_) {
        if (pos_ >= size) return needs(size + 1);
        const void* ff = std::memchr(d.data() + pos_, 0xFF, size - pos_);
        if (ff == nullptr) {
          pos_ = size;
          return needs(size + 1);
        }
        const std::uint64_t at = static_cast<const std::uint8_t*>(ff) - d.data();
        if (at + 1 >= size) {
          pos_ = at;
          return needs(at + 2);
        }
        const std::uint8_t next = d[at + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          pos_ = at + 2;
        } else if (next == 0xFF) {
          pos_ = at + 1;  // a fill byte before the marker
        } else {
          pos_ = at;
          inScan_ = false;
        }
        continue;
      }
      // Between segments libjpeg skips anything up to the next 0xFF (with
      // a warning), and any number of 0xFF fill bytes before a marker code.
      while (pos_ < size && d[pos_] != 0xFF) ++pos_;
      while (pos_ + 1 < size && d[pos_ + 1] == 0xFF) ++pos_;
      if (pos_ + 1 >= size) return needs(pos_ + 2);
      const std::uint8_t marker = d[pos_ + 1];
      if (marker == 0xD9) return endsAt(pos_ + 2);  // EOI
      if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
        pos_ += 2;  // no length follows these
        continue;
      }
      if (pos_ + 4 > size) return needs(pos_ + 4);
      const std::uint32_t length = be16(d, pos_ + 2);
      if (length < 2) return unbounded();
      pos_ += 2 + length;
      if (marker == 0xDA) inScan_ = true;  // SOS: its header, then the scan
    }
  }
  std::string_view format() const override { return "jpeg"; }

 private:
  std::uint64_t pos_ = 2;
  bool inScan_ = false;
};

// Header and logical screen, the global colour table, then blocks: the
// extensions before the first image, and the first image's descriptor,
// colour table and data. giflib reads the image data up to its terminating
// empty sub-block, and our decoder stops there: later frames are not shown.
class GifExtent final : public PictureExtent {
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
            return unbounded();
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
  std::string_view format() const override { return "gif"; }

 private:
  enum class State { screen, blocks, extensionData, imageData };

  static std::uint64_t colourTable(std::uint8_t flags) {
    return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
  }

  State state_ = State::screen;
  std::uint64_t pos_ = 0;
};

// "RIFF", the size of what follows, "WEBP": libwebp reads nothing past the
// RIFF chunk.
class WebpExtent final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    if (d.size() < 8) return needs(8);
    return endsAt(8 + std::uint64_t{le32(d, 4)});
  }
  std::string_view format() const override { return "webp"; }
};

// The headers, masks and palette lie within a bound told by the header
// size; the pixels, uncompressed, are rows padded to four bytes from the
// pixel offset; RLE pixels run to their end-of-picture code or to the last
// row, where our decoder stops.
class BmpExtent final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    if (!rle_) {
      if (d.size() < 30) return needs(30);
      const std::uint32_t dibSize = le32(d, 14);
      if (dibSize != 12 && (dibSize < 16 || dibSize > 124)) return unbounded();
      std::int64_t width, height;
      std::uint32_t bpp, compression = 0, colorsUsed = 0;
      if (dibSize == 12) {
        width = le16(d, 18);
        height = le16(d, 20);
        bpp = le16(d, 24);
      } else {
        if (d.size() < 50) return needs(50);
        width = static_cast<std::int32_t>(le32(d, 18));
        height = static_cast<std::int32_t>(le32(d, 22));
        bpp = le16(d, 28);
        if (dibSize >= 20) compression = le32(d, 30);
        if (dibSize >= 36) colorsUsed = le32(d, 46);
      }
      if (width < 0) return unbounded();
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
      const std::uint64_t pixelsAt = le32(d, 10);
      if (compression == 1 || compression == 2) {
        if (pixelsAt == 0) return unbounded();
        rle_ = true;
        rle4_ = compression == 2;
        pos_ = pixelsAt;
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
  std::string_view format() const override { return "bmp"; }

 private:
  bool rle_ = false;
  bool rle4_ = false;
  std::uint64_t metadataEnd_ = 0;
  std::uint64_t pos_ = 0;
  std::int64_t line_ = 0;
  std::int64_t height_ = 0;
};

// A TIFF's directory and strips may lie anywhere in the file, in any order;
// without them all read, no end can be told.
class TiffExtent final : public PictureExtent {
 public:
  Reach advance(Bytes) override { return unbounded(); }
  std::string_view format() const override { return "tiff"; }
};

}  // namespace

std::unique_ptr<PictureExtent> pictureExtent(Bytes head) {
  // The order of the decoder table; the signatures do not overlap.
  if (sniffPng(head)) return std::make_unique<PngExtent>();
  if (sniffJpeg(head)) return std::make_unique<JpegExtent>();
  if (sniffGif(head)) return std::make_unique<GifExtent>();
  if (sniffWebp(head)) return std::make_unique<WebpExtent>();
  if (sniffTiff(head)) return std::make_unique<TiffExtent>();
  if (sniffBmp(head)) return std::make_unique<BmpExtent>();
  return nullptr;
}

}  // namespace tovi
