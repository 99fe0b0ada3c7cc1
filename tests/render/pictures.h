// Small pictures built in code for the render tests.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <random>

#include "image/image.h"

namespace tovi::testing {

using Rgba = std::array<std::uint8_t, 4>;

inline Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }

// Pixels row by row, top to bottom.
inline Image pictureOf(int w, int h, std::initializer_list<Rgba> pixels) {
  Image img = Image::uninitialized(w, h);
  std::uint8_t* p = img.data();
  for (const Rgba& px : pixels) {
    for (std::uint8_t c : px) *p++ = c;
  }
  return img;
}

inline Image filled(int w, int h, Rgba px) {
  Image img = Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) img.pixel(x, y)[c] = px[c];
    }
  }
  return img;
}

// Noise with random alpha, reproducible from `seed`.
inline Image noise(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Image img = Image::uninitialized(w, h);
  for (std::size_t i = 0; i < img.byteSize(); ++i) img.data()[i] = static_cast<std::uint8_t>(rng());
  return img;
}

// Smooth ramps in each channel: long runs of small errors that land on
// and around the quantiser's halves, unlike noise, which mostly clamps.
inline Image gradient(int w, int h) {
  Image img = Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = static_cast<std::uint8_t>((x + y) % 256);
      p[3] = 255;
    }
  }
  return img;
}

inline bool samePixels(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (std::size_t i = 0; i < a.byteSize(); ++i) {
    if (a.data()[i] != b.data()[i]) return false;
  }
  return true;
}

}  // namespace tovi::testing
