// Nearest entry of the xterm 256-colour palette, by a fixed integer rule.
#pragma once

#include <array>
#include <cstdint>

namespace tovi {

namespace palette_detail {

// The rule's two roundings, tabulated: c / 51 with halves up (a cube step,
// already multiplied by its weight in the index) and the mean of r + g + b
// scaled to 0..23 with halves up (a grey ramp entry). Integer division by
// a constant per channel is what the 256-colour renderer would otherwise
// spend most of its time on, twice per cell.
struct PaletteTables {
  std::array<std::uint8_t, 256> red{}, green{}, blue{};
  std::array<std::uint8_t, 766> grey{};
};

inline constexpr PaletteTables paletteTables = [] {
  PaletteTables t;
  for (int c = 0; c < 256; ++c) {
    const int step = (2 * c + 51) / 102;
    t.red[c] = static_cast<std::uint8_t>(16 + 36 * step);
    t.green[c] = static_cast<std::uint8_t>(6 * step);
    t.blue[c] = static_cast<std::uint8_t>(step);
  }
  for (int sum = 0; sum <= 765; ++sum) {
    t.grey[sum] = static_cast<std::uint8_t>(232 + (46 * sum + 765) / 1530);
  }
  return t;
}();

}  // namespace palette_detail

// Near-greys (every channel within 10 of the mean, i.e. three times the
// distance within 30) map onto the grey ramp 232..255, everything else onto
// the 6x6x6 cube 16..231 taken as evenly spaced levels 51 apart (not the
// palette's real 0, 95, 135, ...). Pure black is 232 and pure white 255:
// near-greys never use the cube's corners 16 and 231.
inline int rgbTo256(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int sum = r + g + b;
  // |3c - sum| <= 30 for every channel, tested without branches: on busy
  // pictures the outcome changes from cell to cell and would be mispredicted.
  const auto within30 = [](int d3) { return static_cast<unsigned>(d3 + 30) <= 60u; };
  const bool nearGrey = within30(3 * r - sum) & within30(3 * g - sum) & within30(3 * b - sum);
  const auto& t = palette_detail::paletteTables;
  const int grey = t.grey[sum];
  const int cube = t.red[r] + t.green[g] + t.blue[b];
  return nearGrey ? grey : cube;
}

}  // namespace tovi
