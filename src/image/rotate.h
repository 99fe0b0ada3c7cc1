// Quarter-turn rotations.
#pragma once

#include "image/image.h"

namespace tovi {

// Counter-clockwise: result (x, y) = source (srcW - 1 - y, x).
Image rotate90(const Image& src);
// Result (x, y) = source (srcW - 1 - x, srcH - 1 - y).
Image rotate180(const Image& src);
// Clockwise: result (x, y) = source (y, srcH - 1 - x).
Image rotate270(const Image& src);

}  // namespace tovi
