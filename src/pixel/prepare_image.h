// The picture as the graphics protocols send it: turned, inverted and
// resampled to the pixel size the terminal should show.
#pragma once

#include "image/image.h"

namespace tovi {

// Rotates by `rotate` (quarter turns only), inverts colours when asked, and
// resamples to exactly width x height with Lanczos-3 when both are at
// least 1 (the aspect ratio is the caller's business). Otherwise the turned
// and inverted picture keeps its own size. Throws Fatal "Failed to resize
// image: result is nil" if the resampler gives back an empty picture for a
// non-empty one; an empty picture stays empty.
Image prepareImage(const Image& img, int width, int height, int rotate, bool invert);

}  // namespace tovi
