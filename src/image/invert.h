// Colour inversion for the --invert option.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

namespace tovi {

// Every red, green and blue value v becomes 255 - v; alpha is kept.
void invertColors(Image& img);
// The same for `pixels` RGBA pixels in place (a row, say).
void invertPixels(std::uint8_t* rgba, std::size_t pixels);

}  // namespace tovi
