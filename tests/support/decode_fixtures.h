// Shared by the decoder tests: reading the fixtures of tests/data/sources
// and the formulas the lossless ones were made from
// (tests/data/sources/make_fixtures.py computes the same ones).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image.h"
#include "sources/decode.h"
#include "support/pictures.h"
#include "support/read_file.h"

namespace tovi::testing {

inline std::string fixturePath(const std::string& name) {
  return std::string(TOVI_TEST_DATA) + "/sources/" + name;
}

inline std::vector<std::uint8_t> readFixture(const std::string& name) {
  EXPECT_TRUE(std::ifstream(fixturePath(name)).good()) << "missing fixture " << name;
  return readFileBytes(fixturePath(name));
}

// The decoder's refusal of `data`, or "(decoded)" when it took it.
inline std::string decodeFailure(const std::vector<std::uint8_t>& data) {
  try {
    decodeBytes(data);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "(decoded)";
}

inline Image decodeFixture(const std::string& name) {
  const auto bytes = readFixture(name);
  return decodeBytes(bytes);
}

// The 16 x 12 pictures of make_fixtures.py.
constexpr int fixtureWidth = 16;
constexpr int fixtureHeight = 12;

inline Rgba formulaRgb(int x, int y) { return rgb(x * 17, y * 23, 128 + (x - y) * 5); }
inline int formulaAlpha(int x, int y) { return 255 - x * 8 - y * 4; }
inline Rgba formulaRgba(int x, int y) {
  const Rgba p = formulaRgb(x, y);
  return rgba(p.r, p.g, p.b, formulaAlpha(x, y));
}
inline Rgba formulaGrey(int x, int y) {
  const int g = (x * 13 + y * 7) & 255;
  return rgb(g, g, g);
}
inline Rgba paletteColour(int i) { return rgb((i * 53) & 255, (i * 97 + 31) & 255, (i * 151 + 7) & 255); }
inline int paletteIndex(int x, int y, int n) { return (x + 3 * y) % n; }
inline int runIndex(int x, int y, int n) { return (x / 4 + y) % n; }

}  // namespace tovi::testing
