// What one text rendering needs to know: the cell grid, the mode and the
// per-cell decoration. A plain value the caller fills and passes by reference.
#pragma once

#include <string>

#include "image/rotate.h"

namespace tovi {

// The ramp of the ascii mode, darkest first, and what a colour cell prints.
inline constexpr const char* defaultAsciiChars = "@#%*+=-:. ";
inline constexpr const char* upperHalfBlock = "\xE2\x96\x80";  // U+2580

// The cells of a text rendering: two stacked pixels per cell in 24-bit
// colour, in grey (24-bit grey levels) or in the xterm 256-colour palette,
// or one character of a brightness ramp.
enum class TextMode { rgb, grayscale, palette256, ascii };

struct ImageRenderer {
  int width = 0;   // cells per text row = pixel columns after resizing
  int height = 0;  // text rows; the picture is resized to 2 * height pixel rows
  TextMode mode = TextMode::rgb;
  bool invert = false;
  // What a colour cell prints (UTF-8, written whole); empty means the upper
  // half block. In ascii mode a value other than the half block is the ramp.
  std::string character = upperHalfBlock;
  Turn rotate;
  std::string asciiChars = defaultAsciiChars;  // ramp, darkest first
  bool dither = false;
};

}  // namespace tovi
