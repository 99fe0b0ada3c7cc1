// The EXIF orientation reader on arbitrary APP1 payloads (the input, with
// "Exif\0\0" put in front when its first byte is odd, so most inputs reach
// the TIFF structure): the answer is always in 1..8, and it is the value
// an independent reading of IFD0 finds (the first Orientation entry, a
// SHORT or a LONG in 1..8; 1 for anything else). ASan watches that no byte
// past the payload is read. Then applyOrientation on a small picture: each
// of the eight orientations moves every pixel to where the header says,
// and any other value leaves the picture alone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "sources/formats/exif_orientation.h"

namespace {

using tovi::Image;

[[noreturn]] void finding() { std::abort(); }

// IFD0's Orientation, read without the reader's code: every offset checked
// against the payload's length in 64 bits.
int referenceOrientation(const std::uint8_t* p, std::size_t n) {
  if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return 1;
  const std::uint8_t* t = p + 6;
  const std::uint64_t size = n - 6;
  bool big;
  if (t[0] == 'I' && t[1] == 'I') {
    big = false;
  } else if (t[0] == 'M' && t[1] == 'M') {
    big = true;
  } else {
    return 1;
  }
  const auto get = [&](std::uint64_t at, int bytes) -> std::optional<std::uint32_t> {
    if (at + static_cast<std::uint64_t>(bytes) > size) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::uint32_t b = t[at + static_cast<std::uint64_t>(big ? i : bytes - 1 - i)];
      v = v << 8 | b;
    }
    return v;
  };
  if (get(2, 2) != 42u) return 1;
  const auto ifd = get(4, 4);
  if (!ifd) return 1;
  const auto count = get(*ifd, 2);
  if (!count) return 1;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t entry = *ifd + 2 + 12 * i;
    const auto tag = get(entry, 2);
    if (!tag) return 1;
    if (*tag != 274) continue;
    const auto type = get(entry + 2, 2);
    std::optional<std::uint32_t> value;
    if (type == 3u) value = get(entry + 8, 2);
    if (type == 4u) value = get(entry + 8, 4);
    return value && *value >= 1 && *value <= 8 ? static_cast<int>(*value) : 1;
  }
  return 1;
}

// Where out(x, y) comes from in a w x h source for each orientation.
void sourceOf(int orientation, int w, int h, int x, int y, int& sx, int& sy) {
  switch (orientation) {
    case 2: sx = w - 1 - x; sy = y; return;
    case 3: sx = w - 1 - x; sy = h - 1 - y; return;
    case 4: sx = x; sy = h - 1 - y; return;
    case 5: sx = y; sy = x; return;
    case 6: sx = y; sy = h - 1 - x; return;
    case 7: sx = w - 1 - y; sy = h - 1 - x; return;
    case 8: sx = w - 1 - y; sy = x; return;
    default: sx = x; sy = y; return;
  }
}

void checkTurn(int w, int h, int orientation) {
  Image src = Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t id = static_cast<std::uint32_t>(y * w + x);
      std::memcpy(src.pixel(x, y), &id, 4);
    }
  }
  const Image out = tovi::applyOrientation(src.clone(), orientation);
  const bool quarter = orientation >= 5 && orientation <= 8;
  if (out.width() != (quarter ? h : w) || out.height() != (quarter ? w : h)) finding();
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) {
      int sx, sy;
      sourceOf(orientation, w, h, x, y, sx, sy);
      if (std::memcmp(out.pixel(x, y), src.pixel(sx, sy), 4) != 0) finding();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool prefix = (data[0] & 1) != 0;
  // An exact-size copy, so a read one past the payload is an ASan report.
  const std::size_t n = size - 1 + (prefix ? 6 : 0);
  const std::unique_ptr<std::uint8_t[]> app1(new std::uint8_t[n]);
  if (prefix) std::memcpy(app1.get(), "Exif\0\0", 6);
  std::memcpy(app1.get() + (prefix ? 6 : 0), data + 1, size - 1);

  const int orientation = tovi::exifOrientation({app1.get(), n});
  if (orientation < 1 || orientation > 8) finding();
  if (orientation != referenceOrientation(app1.get(), n)) finding();

  const int w = 1 + (data[0] >> 1) % 7;
  const int h = 1 + (data[0] >> 4) % 5;
  checkTurn(w, h, orientation);
  checkTurn(h, w, static_cast<int>(data[size - 1] % 12) - 1);
  return 0;
}
