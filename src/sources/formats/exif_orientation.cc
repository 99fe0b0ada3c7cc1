#include "sources/formats/exif_orientation.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "sources/formats/byte_reader.h"

namespace tovi {

namespace {

constexpr std::uint16_t orientationTag = 274;
constexpr std::uint16_t typeShort = 3;
constexpr std::uint16_t typeLong = 4;

// Bounds-checked reads from the TIFF structure inside the EXIF segment; every
// offset in it is relative to the start of the TIFF header and comes from
// the file, so none is trusted.
class TiffReader {
 public:
  TiffReader(std::span<const std::uint8_t> bytes, bool bigEndian)
      : bytes_(bytes), bigEndian_(bigEndian) {}

  std::optional<std::uint32_t> u16(std::size_t at) const { return read(at, 2); }
  std::optional<std::uint32_t> u32(std::size_t at) const { return read(at, 4); }

 private:
  std::optional<std::uint32_t> read(std::size_t at, std::size_t n) const {
    if (at > bytes_.size() || bytes_.size() - at < n) return std::nullopt;
    const std::uint8_t* p = bytes_.data() + at;
    return n == 2 ? read16(p, !bigEndian_) : read32(p, !bigEndian_);
  }

  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
};

std::optional<int> readOrientation(std::span<const std::uint8_t> app1) {
  static constexpr std::uint8_t exifSignature[] = {'E', 'x', 'i', 'f', 0, 0};
  if (app1.size() < sizeof exifSignature ||
      std::memcmp(app1.data(), exifSignature, sizeof exifSignature) != 0) {
    return std::nullopt;
  }
  const auto tiff = app1.subspan(sizeof exifSignature);
  if (tiff.size() < 8) return std::nullopt;
  bool bigEndian;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    bigEndian = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    bigEndian = true;
  } else {
    return std::nullopt;
  }
  const TiffReader reader(tiff, bigEndian);
  if (reader.u16(2) != 42u) return std::nullopt;
  const auto ifd = reader.u32(4);
  if (!ifd) return std::nullopt;
  const auto count = reader.u16(*ifd);
  if (!count) return std::nullopt;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t entry = std::size_t{*ifd} + 2 + std::size_t{i} * 12;
    const auto tag = reader.u16(entry);
    if (!tag) return std::nullopt;
    if (*tag != orientationTag) continue;
    // The value sits left-justified in the entry's four value bytes; a few
    // writers store it as a LONG instead of the SHORT the standard asks for.
    const auto type = reader.u16(entry + 2);
    std::optional<std::uint32_t> value;
    if (type == typeShort) value = reader.u16(entry + 8);
    if (type == typeLong) value = reader.u32(entry + 8);
    if (!value || *value < 1 || *value > 8) return std::nullopt;
    return static_cast<int>(*value);
  }
  return std::nullopt;
}

// Pixels move as whole 4-byte units; memcpy keeps that free of aliasing
// questions and compiles to one load or store.
inline std::uint32_t loadPixel(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void storePixel(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Mirrors and the half turn keep the size and are done in place.
void mirrorRows(Image& image) {
  const int w = image.width();
  for (int y = 0; y < image.height(); ++y) {
    std::uint8_t* row = image.row(y);
    for (int left = 0, right = w - 1; left < right; ++left, --right) {
      const std::uint32_t a = loadPixel(row + 4 * left);
      storePixel(row + 4 * left, loadPixel(row + 4 * right));
      storePixel(row + 4 * right, a);
    }
  }
}

void mirrorColumns(Image& image) {
  const std::size_t stride = image.stride();
  for (int top = 0, bottom = image.height() - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(image.row(top), image.row(top) + stride, image.row(bottom));
  }
}

// The other four swap width and height. Each is a start pixel in the source
// and the steps (in pixels) that one output column and one output row move
// through it: out(x, y) = in[start + stepX * x + stepY * y]. Tiles keep both the
// reads and the writes in cache for the column-wise side of the walk.
Image transposeLike(const Image& src, std::ptrdiff_t start, std::ptrdiff_t stepX,
                    std::ptrdiff_t stepY) {
  const int outW = src.height();
  const int outH = src.width();
  Image out = Image::uninitialized(outW, outH);
  const std::uint8_t* in = src.data();
  constexpr int tileSide = 64;
  for (int ty = 0; ty < outH; ty += tileSide) {
    const int yEnd = std::min(outH, ty + tileSide);
    for (int tx = 0; tx < outW; tx += tileSide) {
      const int xEnd = std::min(outW, tx + tileSide);
      for (int y = ty; y < yEnd; ++y) {
        std::uint8_t* dst = out.row(y);
        const std::uint8_t* from = in + 4 * (start + stepY * y);
        for (int x = tx; x < xEnd; ++x) storePixel(dst + 4 * x, loadPixel(from + 4 * stepX * x));
      }
    }
  }
  return out;
}

}  // namespace

int exifOrientation(std::span<const std::uint8_t> app1) {
  return readOrientation(app1).value_or(1);
}

Image applyOrientation(Image image, int orientation) {
  if (image.empty()) return image;
  const std::ptrdiff_t w = image.width();
  const std::ptrdiff_t h = image.height();
  switch (orientation) {
    case 2:
      mirrorRows(image);
      return image;
    case 3:
      mirrorColumns(image);
      mirrorRows(image);
      return image;
    case 4:
      mirrorColumns(image);
      return image;
    case 5:  // transpose: out(x, y) = in(y, x)
      return transposeLike(image, 0, w, 1);
    case 6:  // clockwise: out(x, y) = in(y, h - 1 - x)
      return transposeLike(image, (h - 1) * w, -w, 1);
    case 7:  // transverse: out(x, y) = in(w - 1 - y, h - 1 - x)
      return transposeLike(image, (h - 1) * w + (w - 1), -w, -1);
    case 8:  // counter-clockwise: out(x, y) = in(w - 1 - y, x)
      return transposeLike(image, w - 1, w, -1);
    default:
      return image;
  }
}

}  // namespace tovi
