// Nearest entry of the xterm 256-colour palette, by a fixed integer rule.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace tovi {

// Near-greys (every channel within 10 of the mean) map onto the grey ramp
// 232..255, everything else onto the 6x6x6 cube 16..231 with evenly spaced
// levels 51 apart. Pure black is 232 and pure white 255: the cube's own
// corners 16 and 231 are never produced.
//
// Inline because the 256-colour renderer calls it twice per cell.
inline int rgbTo256(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int sum = r + g + b;
  // Three times each channel's distance from the mean, kept in integers.
  const int dr = std::abs(3 * r - sum);
  const int dg = std::abs(3 * g - sum);
  const int db = std::abs(3 * b - sum);
  int maxDiff3 = dr > dg ? dr : dg;
  maxDiff3 = maxDiff3 > db ? maxDiff3 : db;
  if (maxDiff3 <= 30) {
    // The mean scaled to 0..23, halves rounded up.
    return 232 + (46 * sum + 765) / 1530;
  }
  // c / 51 rounded with halves up, per channel.
  const int ri = (2 * r + 51) / 102;
  const int gi = (2 * g + 51) / 102;
  const int bi = (2 * b + 51) / 102;
  return 16 + 36 * ri + 6 * gi + bi;
}

}  // namespace tovi
