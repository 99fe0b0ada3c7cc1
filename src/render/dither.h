// Floyd-Steinberg error diffusion to six levels per channel.
#pragma once

#include "image/image.h"

namespace tovi {

// The nearest of `levels` evenly spaced values from 0 to 255 (halves away
// from zero).
double quantize(double val, int levels);

// A new opaque picture of the same size whose red, green and blue are each
// one of 0, 51, 102, 153, 204, 255; the rounding error of every pixel goes
// 7/16 right, 3/16 below left, 5/16 below, 1/16 below right, scanning every
// row left to right. Alpha is neither read nor kept.
Image applyFloydSteinberg(const Image& picture);

}  // namespace tovi
