// Colour inversion for the --invert option.
#pragma once

#include "image/image.h"

namespace tovi {

// Every red, green and blue value v becomes 255 - v; alpha is kept.
void invertColors(Image& img);

}  // namespace tovi
