// Pictures built in code for the tests, and the ways the tests compare
// them: one pixel type, builders from a formula, a list, one colour, noise
// and gradients, and byte, pixel and signal-to-noise comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/image.h"

namespace tovi::testing {

// One pixel as an Image stores it.
struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
  // Channel c in memory order (0 red .. 3 alpha), as an int so that it
  // subtracts and prints as a number.
  constexpr int operator[](int c) const { return c == 0 ? r : c == 1 ? g : c == 2 ? b : a; }
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& p) {
  return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

// A pixel from channels computed as ints; a value outside 0..255 is a
// mistake in the test's formula, not something to wrap around.
constexpr Rgba rgba(int r, int g, int b, int a) {
  for (const int v : {r, g, b, a})
    if (v < 0 || v > 255) throw std::out_of_range("channel " + std::to_string(v) + " outside 0..255");
  return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
          static_cast<std::uint8_t>(a)};
}
constexpr Rgba rgb(int r, int g, int b) { return rgba(r, g, b, 255); }

// Pixel (x, y) read back.
inline Rgba pixelAt(const Image& img, int x, int y) {
  const std::uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Every pixel from at(x, y), called row by row, left to right.
inline Image makePicture(int w, int h, const std::function<Rgba(int x, int y)>& at) {
  Image img = Image::uninitialized(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba p = at(x, y);
      std::uint8_t* q = img.pixel(x, y);
      q[0] = p.r, q[1] = p.g, q[2] = p.b, q[3] = p.a;
    }
  return img;
}

// Pixels listed row by row, top to bottom; exactly w * h of them.
inline Image pictureOf(int w, int h, const std::vector<Rgba>& pixels) {
  if (pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
    throw std::invalid_argument(std::to_string(pixels.size()) + " pixels listed for " +
                                std::to_string(w) + "x" + std::to_string(h));
  return makePicture(w, h, [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * w + x]; });
}

inline Image solidPicture(int w, int h, Rgba colour) {
  return makePicture(w, h, [&](int, int) { return colour; });
}

// Each channel drawn from 0..255 in turn, reproducible from `seed`. Rows
// whose bit y % 3 is set in opaqueMask get alpha 255, so that both the
// straight-from-bytes and the premultiplied routes run.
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

// Noise of another stream: every byte, alpha included, the low byte of one
// draw of the generator seeded with `seed`. Not the bytes noisePicture
// gives for the same seed.
inline Image rawNoisePicture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Image img = Image::uninitialized(w, h);
  for (std::size_t i = 0; i < img.byteSize(); ++i) img.data()[i] = static_cast<std::uint8_t>(rng());
  return img;
}

// Three ramps, opaque: red x * 255 / (w - 1) and green y * 255 / (h - 1),
// both truncated, blue (x + y) mod 256. Long runs of small steps that land
// on and around a quantiser's halves, unlike noise, which mostly clamps.
inline Image rampsPicture(int w, int h) {
  return makePicture(w, h, [&](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1)),
                static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1)),
                static_cast<std::uint8_t>((x + y) % 256), 255};
  });
}

// `from` at the top left blending into `to` at the far corner along
// x * dx + y * dy, every channel alpha included rounded to the nearest
// level: two opaque colours give an opaque picture.
inline Image gradientBetween(int w, int h, int dx, int dy, Rgba from, Rgba to) {
  const int span = (w - 1) * dx + (h - 1) * dy;
  return makePicture(w, h, [&](int x, int y) {
    if (span == 0) return from;
    const int t = x * dx + y * dy;
    auto mix = [&](int a, int b) {
      return static_cast<std::uint8_t>((a * (span - t) + b * t + span / 2) / span);
    };
    return Rgba{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
  });
}

// The pixels x .. x + w - 1, y .. y + h - 1 of a picture.
inline Image cropOf(const Image& img, int x, int y, int w, int h) {
  Image part = Image::uninitialized(w, h);
  for (int row = 0; row < h; ++row) std::memcpy(part.row(row), img.pixel(x, y + row), part.stride());
  return part;
}

// The same size and every byte the same, colour under transparency included.
inline ::testing::AssertionResult sameBytes(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height())
    return ::testing::AssertionFailure() << "size " << a.width() << "x" << a.height() << " against "
                                         << b.width() << "x" << b.height();
  for (std::size_t i = 0; i < a.byteSize(); ++i)
    if (a.data()[i] != b.data()[i])
      return ::testing::AssertionFailure() << "byte " << i << " (pixel " << i / 4 % a.width() << ","
                                           << i / 4 / a.width() << ") is " << int(a.data()[i])
                                           << " against " << int(b.data()[i]);
  return ::testing::AssertionSuccess();
}

using Formula = std::function<Rgba(int x, int y)>;

// Whether `got` is width x height and within tolerance of want(x, y) in
// every channel, saying where it is not. Pixels fully transparent in both
// compare equal whatever their colour.
inline ::testing::AssertionResult samePixels(const Image& got, int width, int height,
                                             const Formula& want, int tolerance = 0) {
  if (got.width() != width || got.height() != height) {
    return ::testing::AssertionFailure() << "size " << got.width() << "x" << got.height()
                                         << ", expected " << width << "x" << height;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixelAt(got, x, y);
      const Rgba w = want(x, y);
      if (p.a == 0 && w.a == 0) continue;
      for (int c = 0; c < 4; ++c) {
        if (std::abs(p[c] - w[c]) > tolerance) {
          return ::testing::AssertionFailure()
                 << "pixel (" << x << "," << y << ") is " << p[0] << "," << p[1] << "," << p[2]
                 << "," << p[3] << ", expected " << w[0] << "," << w[1] << "," << w[2] << "," << w[3]
                 << " (tolerance " << tolerance << ")";
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult samePixels(const Image& got, const Image& want, int tolerance = 0) {
  return samePixels(
      got, want.width(), want.height(), [&](int x, int y) { return pixelAt(want, x, y); }, tolerance);
}

// Peak signal-to-noise ratio, in dB, of `samples` differences whose squares
// sum to `squares`; infinity when there is none.
inline double psnrOfSquares(double squares, double samples) {
  if (squares == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 * samples / squares);
}

// Peak signal-to-noise ratio over the red, green and blue channels, in dB;
// infinity for identical pictures, minus infinity for pictures of different
// sizes. With premultiply, colours are first multiplied by alpha so that
// colours under transparency do not count.
inline double psnrRgb(const Image& a, const Image& b, bool premultiply = false) {
  if (a.width() != b.width() || a.height() != b.height()) return -std::numeric_limits<double>::infinity();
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
  return psnrOfSquares(sum, 3.0 * static_cast<double>(n));
}

// The same over all four channels, so that a lost alpha channel counts.
inline double psnrRgba(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return -std::numeric_limits<double>::infinity();
  double sum = 0;
  for (std::size_t i = 0; i < a.byteSize(); ++i) {
    const double d = static_cast<double>(a.data()[i]) - static_cast<double>(b.data()[i]);
    sum += d * d;
  }
  return psnrOfSquares(sum, static_cast<double>(a.byteSize()));
}

// Mean of one channel (0 red .. 3 alpha) over the picture.
inline double channelMean(const Image& img, int channel) {
  double sum = 0;
  const std::size_t n = static_cast<std::size_t>(img.width()) * img.height();
  for (std::size_t i = 0; i < n; ++i) sum += img.data()[4 * i + channel];
  return sum / static_cast<double>(n);
}

}  // namespace tovi::testing
