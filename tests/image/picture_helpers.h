// Small helpers the image tests share: building pictures pixel by pixel
// and comparing them.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>

#include "image/image.h"

namespace tovi::testing {

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& p) {
  return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

inline Image makePicture(int w, int h, const std::function<Rgba(int, int)>& at) {
  Image img = Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba p = at(x, y);
      std::uint8_t* q = img.pixel(x, y);
      q[0] = p.r, q[1] = p.g, q[2] = p.b, q[3] = p.a;
    }
  return img;
}

// Random bytes; rows listed in opaqueRows (bit y % 3 of the mask) get alpha
// 255 so both the straight-from-bytes and the premultiplied routes run.
inline Image noisePicture(int w, int h, unsigned seed, int opaqueMask = 0) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  return makePicture(w, h, [&](int, int y) {
    Rgba p{static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
           static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng))};
    if (opaqueMask & (1 << (y % 3))) p.a = 255;
    return p;
  });
}

// Peak signal-to-noise ratio over the red, green and blue channels, in dB;
// infinity for identical pictures. With premultiply, colours are first
// multiplied by alpha so colours under transparency do not count.
inline double psnrRgb(const Image& a, const Image& b, bool premultiply = false) {
  double sum = 0;
  const std::size_t n = static_cast<std::size_t>(a.width()) * a.height();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = a.data() + 4 * i;
    const std::uint8_t* q = b.data() + 4 * i;
    for (int c = 0; c < 3; ++c) {
      const double u = premultiply ? p[c] * p[3] / 255.0 : p[c];
      const double v = premultiply ? q[c] * q[3] / 255.0 : q[c];
      sum += (u - v) * (u - v);
    }
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  const double mse = sum / (3.0 * static_cast<double>(n));
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Mean of one channel.
inline double channelMean(const Image& img, int channel) {
  double sum = 0;
  const std::size_t n = static_cast<std::size_t>(img.width()) * img.height();
  for (std::size_t i = 0; i < n; ++i) sum += img.data()[4 * i + channel];
  return sum / static_cast<double>(n);
}

}  // namespace tovi::testing
