// The character grid a picture is drawn on.
#pragma once

#include <utility>

#include "image/image.h"

namespace tovi {

// Returns (cells per row, text rows). A requested width or height of 0 is
// derived from the picture's aspect ratio (one text row holds two pixel
// rows); both 0 means 40 cells wide. A scale other than 1 multiplies both,
// with a floor of 1. A picture without width or height leaves the request
// untouched.
std::pair<int, int> calculateSize(const Image& picture, int width, int height, double scale);
// The same for a picture of imgW x imgH pixels.
std::pair<int, int> calculateSize(int imgW, int imgH, int width, int height, double scale);

}  // namespace tovi
