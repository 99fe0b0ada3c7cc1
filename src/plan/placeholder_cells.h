// The cells a Kitty picture drawn by Unicode placeholders covers (see
// pixel/kitty_placeholders.h for how the cells are written).
#pragma once

#include <cstdint>
#include <optional>

#include "terminal/profile.h"

namespace tovi {

// The most rows or columns the combining marks can number.
inline constexpr int placeholderMostCells = 297;

// The picture drawn, in cells.
struct PlaceholderPicture {
  std::uint32_t id = 0;
  int columns = 0;
  int rows = 0;
};

// The cells a picture of pixelWidth x pixelHeight covers, for a terminal
// whose record says its pictures are drawn by placeholders (the id is not
// 0); nothing when it is not, or when the picture has more rows or columns
// than the marks number (it is then sent as it is elsewhere).
std::optional<PlaceholderPicture> placeholderPictureFor(const TerminalProfile& terminal,
                                                        int pixelWidth, int pixelHeight);

}  // namespace tovi
