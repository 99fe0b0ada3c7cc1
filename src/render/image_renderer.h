// What one text rendering needs to know: the cell grid, the mode and the
// per-cell decoration. A plain value the caller fills and passes by reference.
#pragma once

#include <string>

#include "app/options.h"

namespace tovi {

struct ImageRenderer {
  int width = 0;   // cells per text row = pixel columns after resizing
  int height = 0;  // text rows; the picture is resized to 2 * height pixel rows
  // "256", "grayscale" and "ascii" are recognised; anything else renders as rgb.
  std::string mode = "rgb";
  bool invert = false;
  // What a colour cell prints (UTF-8, written whole); empty means the upper
  // half block. In ascii mode a value other than the half block is the ramp.
  std::string character = upperHalfBlock;
  int rotate = 0;  // degrees, see rotateImage
  std::string asciiChars = defaultAsciiChars;  // ramp, darkest first
  bool dither = false;
};

}  // namespace tovi
