// Structured values read from a fuzz input, front to back: sizes, flags and
// small pictures, so that every input the engine makes is a valid request
// and the target spends its time on what it checks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "image/image.h"

namespace tovi::fuzzing {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next byte, 0 once the input is used up.
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // lo..hi inclusive, from one byte (two when the range needs them).
  int range(int lo, int hi) {
    const unsigned span = static_cast<unsigned>(hi - lo) + 1;
    unsigned v = byte();
    if (span > 256) v = (v << 8) | byte();
    return lo + static_cast<int>(v % span);
  }
  bool flag() { return (byte() & 1) != 0; }
  // Up to n bytes as text.
  std::string text(std::size_t n) {
    const std::size_t take = std::min(n, size_ - at_);
    std::string s(reinterpret_cast<const char*>(data_ + at_), take);
    at_ += take;
    return s;
  }
  std::size_t left() const { return size_ - at_; }
  const std::uint8_t* rest() const { return data_ + at_; }
  void skip(std::size_t n) { at_ += std::min(n, left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A picture of 1..maxW x 1..maxH pixels. Its pixels come either straight
// from the rest of the input (repeated when it runs short) or as indices
// into a palette of up to 16 colours read from it, which makes large
// pictures with few colours, runs and exact repeats. Opaque when asked.
inline Image pictureFrom(FuzzInput& in, int maxW, int maxH, bool opaque = false) {
  const int w = in.range(1, maxW);
  const int h = in.range(1, maxH);
  const bool paletted = in.flag();
  Image image = Image::uninitialized(w, h);
  std::uint8_t* p = image.data();
  const std::size_t n = image.byteSize();
  if (paletted) {
    std::uint8_t palette[16][4];
    const int colours = in.range(1, 16);
    for (int i = 0; i < colours; ++i) {
      for (auto& c : palette[i]) c = in.byte();
    }
    for (std::size_t i = 0; i < n; i += 4) std::memcpy(p + i, palette[in.byte() % colours], 4);
  } else if (in.left() == 0) {
    std::memset(p, 0, n);
  } else {
    const std::uint8_t* src = in.rest();
    const std::size_t have = in.left();
    for (std::size_t i = 0; i < n; ++i) p[i] = src[i % have];
    in.skip(n);
  }
  if (opaque) {
    for (std::size_t i = 3; i < n; i += 4) p[i] = 255;
  }
  return image;
}

inline bool samePixels(const Image& a, const Image& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.byteSize()) == 0);
}

// True when text is well-formed UTF-8: no stray continuation byte,
// truncated, overlong or surrogate sequence, nothing above U+10FFFF.
inline bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int len;
    std::uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < static_cast<std::size_t>(len)) return false;
    for (int k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

}  // namespace tovi::fuzzing
