#include "sources/picture_extent.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "sources/svg_prolog.h"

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

constexpr Reach broken(const char* reason) { return {PictureExtent::kUnbounded, true, reason}; }

// Signature, then chunks of length, type, data and CRC; IEND is the last.
// libspng reads nothing after it. A chunk whose type is not four letters,
// or a critical chunk (its type's first letter upper case) whose CRC fails,
// is not the picture's.
class PngExtent final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    for (;;) {
      if (d.size() < pos_ + 8) return needs(pos_ + 8);
      const std::uint32_t length = be32(d, pos_);
      // The format caps chunk lengths at 2^31 - 1.
      if (length > 0x7FFFFFFFu) return broken("a chunk longer than 2^31 - 1 bytes");
      for (std::uint64_t i = pos_ + 4; i < pos_ + 8; ++i) {
        const std::uint8_t c = d[i] | 0x20;
        if (c < 'a' || c > 'z') return broken("a chunk whose type is not four letters");
      }
      const std::uint64_t end = pos_ + 12 + length;
      if ((d[pos_ + 4] & 0x20) == 0) {
        if (d.size() < end) return needs(end);
        if (libdeflate_crc32(0, d.data() + pos_ + 4, std::size_t{length} + 4) != be32(d, end - 4)) {
          return broken("chunk CRC mismatch");
        }
      }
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
      if (length < 2) return broken("a marker segment shorter than its length field");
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

// A TIFF's first directory and everything it points to: its values that do
// not fit in an entry, and the strips or tiles of the first image, which
// may lie anywhere in the file, in any order. libtiff reads nothing else
// for the first image. Old-style JPEG (whose tables are found through
// offsets of their own), missing or zero byte counts and a single
// uncompressed strip (whose byte count libtiff may take for bogus and guess
// again from the file's size) and directories beyond reason are left
// unbounded.
class TiffExtent final : public PictureExtent {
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
          if (directory_ > kUnbounded / 2) return unbounded();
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
            if (bytes == 0 || offset > kUnbounded / 2 || bytes > kUnbounded / 2) return unbounded();
            end_ = std::max(end_, offset + bytes);
          }
          return endsAt(end_);
        }
      }
    }
  }
  std::string_view format() const override { return "tiff"; }

 private:
  enum class State { header, directory, strips };

  // An array of strip or tile offsets or byte counts: SHORT, LONG or LONG8.
  struct Array {
    bool present = false;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t at = 0;  // where its values lie
    std::uint64_t bytes() const { return count * typeSize(type); }
    std::uint64_t value(const TiffExtent& t, Bytes d, std::uint64_t i) const {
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
      if (valuesAt > kUnbounded / 2) return false;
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

  std::uint64_t u16(Bytes d, std::uint64_t at) const { return little_ ? le16(d, at) : be16(d, at); }
  std::uint64_t u32(Bytes d, std::uint64_t at) const { return little_ ? le32(d, at) : be32(d, at); }
  std::uint64_t u64(Bytes d, std::uint64_t at) const {
    const std::uint64_t a = u32(d, at), b = u32(d, at + 4);
    return little_ ? a | b << 32 : a << 32 | b;
  }

  State state_ = State::header;
  bool little_ = true;
  bool big_ = false;
  std::uint64_t directory_ = 0;
  std::uint64_t end_ = 0;
  bool compressed_ = false;
  std::uint64_t width_ = 0, length_ = 0, samples_ = 1, photometric_ = 0;
  Array offsets_, counts_, bitsPerSample_;
};

// ISO base media boxes (HEIF, AVIF, the JPEG XL container): size, type and
// contents, one after another to the end of the file, where a box of size 0
// runs. What follows the last box cannot be told from the boxes, so a type
// that is not four printable characters (the zeros of a padded file, the
// next file in a stream) ends the picture.
class IsoBoxExtent final : public PictureExtent {
 public:
  explicit IsoBoxExtent(std::string_view format) : format_(format) {}

  Reach advance(Bytes d) override {
    for (;;) {
      // A box can end within a few bytes of the largest offset: the sums
      // below must not wrap.
      if (at_ > kUnbounded - 16) return unbounded();
      if (d.size() < at_ + 8) return needs(at_ + 8);
      const std::uint64_t size = be32(d, at_);
      for (std::uint64_t i = at_ + 4; i < at_ + 8; ++i) {
        if (d[i] < 0x20 || d[i] > 0x7e) return endsAt(at_);
      }
      if (size == 0) return unbounded();
      std::uint64_t length = size;
      if (size == 1) {
        if (d.size() < at_ + 16) return needs(at_ + 16);
        length = std::uint64_t{be32(d, at_ + 8)} << 32 | be32(d, at_ + 12);
        if (length < 16) return unbounded();
      } else if (size < 8) {
        return unbounded();
      }
      if (length > kUnbounded - at_) return unbounded();
      at_ += length;
    }
  }
  std::string_view format() const override { return format_; }

 private:
  std::string_view format_;
  std::uint64_t at_ = 0;
};

// Where a gzip stream ends, found by inflating it as its bytes arrive and
// keeping none of the text: the trailer after the deflate data.
class GzipEnd {
 public:
  GzipEnd() : ready_(inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK) {}
  ~GzipEnd() {
    if (ready_) inflateEnd(&stream_);
  }
  GzipEnd(const GzipEnd&) = delete;
  GzipEnd& operator=(const GzipEnd&) = delete;

  Reach advance(Bytes d) {
    if (!ready_) return unbounded();
    if (!scratch_) scratch_ = std::make_unique_for_overwrite<Bytef[]>(kScratchBytes);
    for (;;) {
      stream_.next_in = const_cast<Bytef*>(d.data() + fed_);
      stream_.avail_in = static_cast<uInt>(std::min<std::uint64_t>(d.size() - fed_, UINT32_MAX));
      stream_.next_out = scratch_.get();
      stream_.avail_out = kScratchBytes;
      const int status = inflate(&stream_, Z_NO_FLUSH);
      fed_ = d.size() - stream_.avail_in;
      if (status == Z_STREAM_END) return endsAt(fed_);
      if (status != Z_OK && status != Z_BUF_ERROR) return broken("damaged compressed data");
      if (stream_.avail_out > 0 && fed_ == d.size()) return needs(d.size() + 1);
    }
  }

 private:
  static constexpr uInt kScratchBytes = 64 * 1024;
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
class SvgExtent final : public PictureExtent {
 public:
  explicit SvgExtent(bool gzip) : gzip_(gzip) {}

  Reach advance(Bytes d) override {
    if (verdict_ == SvgProlog::incomplete) {
      verdict_ = svgPrologOf(d);
      if (verdict_ == SvgProlog::incomplete && d.size() > kLongestProlog) {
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
  std::string_view format() const override { return "svg"; }

 private:
  // Past this much text with no root element yet, it is not a picture.
  static constexpr std::size_t kLongestProlog = 1 << 20;
  bool gzip_;
  SvgProlog verdict_ = SvgProlog::incomplete;
  std::size_t scanned_ = 0;
  GzipEnd gzipEnd_;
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
  if (sniffAvif(head)) return std::make_unique<IsoBoxExtent>("avif");
  if (sniffHeif(head)) return std::make_unique<IsoBoxExtent>("heif");
  if (sniffJxl(head)) {
    if (head.size() >= 2 && head[0] == 0xFF) return jxlCodestreamExtent();
    return std::make_unique<IsoBoxExtent>("jxl");
  }
  if (mayStartSvg(head)) return std::make_unique<SvgExtent>(isGzip(head));
  return nullptr;
}

}  // namespace tovi
