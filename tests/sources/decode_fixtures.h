// Shared by the decoder tests: reading fixtures, the formulas the lossless
// fixtures were made from (tests/data/sources/make_fixtures.py computes the
// same ones), and a pixel comparison that says where it failed.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "image/image.h"
#include "sources/decode.h"

namespace tovi::testing {

using Rgba = std::array<int, 4>;
using Formula = std::function<Rgba(int x, int y)>;

inline std::string fixturePath(const std::string& name) {
  return std::string(TOVI_TEST_DATA) + "/sources/" + name;
}

// A missing file records a failure but does not stop the test: the stream yields nothing and the
// caller goes on with an empty vector. Binary mode keeps every byte as stored.
inline std::vector<std::uint8_t> readFixture(const std::string& name) {
  std::ifstream in(fixturePath(name), std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline Image decodeFixture(const std::string& name) {
  const auto bytes = readFixture(name);
  return decodeBytes(bytes);
}

// The 16 x 12 pictures of make_fixtures.py.
constexpr int kWidth = 16;
// The colour and alpha formulas below count on these sides to stay within a byte without masking.
constexpr int kHeight = 12;

// At most 15 * 17 = 255 red and 11 * 23 = 253 green; blue runs from 73 at (0,11) to 203 at (15,0).
inline Rgba formulaRgb(int x, int y) { return {x * 17, y * 23, 128 + (x - y) * 5, 255}; }
// Falls to 255 - 120 - 44 = 91 in the far corner, so no pixel is fully transparent and samePixels
// compares the colour of each one.
inline int formulaAlpha(int x, int y) { return 255 - x * 8 - y * 4; }
inline Rgba formulaRgba(int x, int y) {
  Rgba p = formulaRgb(x, y);
  p[3] = formulaAlpha(x, y);
  return p;
}
// The mask is needed here: (15,11) gives 272, which wraps to 16.
inline Rgba formulaGrey(int x, int y) {
  const int g = (x * 13 + y * 7) & 255;
  return {g, g, g, 255};
}
// Each channel wraps at 256 by itself: index 5 gives (9, 4, 250).
inline Rgba paletteColour(int i) {
  return {(i * 53) & 255, (i * 97 + 31) & 255, (i * 151 + 7) & 255, 255};
}
inline int paletteIndex(int x, int y, int n) { return (x + 3 * y) % n; }
// Four equal indexes in a row, for run-length coding. On 16 x 12 the sum peaks at 3 + 11 = 14, so
// n = 16 and n = 256 give the same picture.
inline int runIndex(int x, int y, int n) { return (x / 4 + y) % n; }

// Where a and b differ by more than tolerance in any channel. Pixels that
// are fully transparent in both compare equal whatever their colour.
inline ::testing::AssertionResult samePixels(const Image& got, int width, int height,
                                             const Formula& want, int tolerance = 0) {
  // Must come before the loop, which walks the expected size and would read outside a smaller
  // picture.
  if (got.width() != width || got.height() != height) {
    return ::testing::AssertionFailure() << "size " << got.width() << "x" << got.height()
                                         << ", expected " << width << "x" << height;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = got.pixel(x, y);
      const Rgba w = want(x, y);
      if (p[3] == 0 && w[3] == 0) continue;
      for (int c = 0; c < 4; ++c) {
        if (std::abs(p[c] - w[c]) > tolerance) {
          return ::testing::AssertionFailure()
                 << "pixel (" << x << "," << y << ") is " << int{p[0]} << "," << int{p[1]} << ","
                 << int{p[2]} << "," << int{p[3]} << ", expected " << w[0] << "," << w[1] << ","
                 << w[2] << "," << w[3] << " (tolerance " << tolerance << ")";
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult samePixels(const Image& got, const Image& want,
                                             int tolerance = 0) {
  // The expected size is taken from want, so the lambda stays inside it; the size check above
  // covers got.
  return samePixels(
      got, want.width(), want.height(),
      [&](int x, int y) {
        const std::uint8_t* p = want.pixel(x, y);
        return Rgba{p[0], p[1], p[2], p[3]};
      },
      tolerance);
}

}  // namespace tovi::testing
