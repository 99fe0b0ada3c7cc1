// The picture as the graphics protocols send it: turned, inverted and
// resampled to the pixel size the terminal should show.
#pragma once

#include "errors/error.h"
#include "image/image.h"
#include "image/rotate.h"
#include "plan/drawing_plan.h"

namespace tovi {

// The resampler gave back no picture for one that has pixels.
class ResizeError : public Error {
 public:
  using Error::Error;
};

// Rotates by `rotate` (quarter turns only), inverts colours when asked, and
// resamples to exactly width x height with Lanczos-3 when both are at
// least 1 (the aspect ratio is the caller's business). Otherwise the turned
// and inverted picture keeps its own size. Throws ResizeError "result is
// nil" if the resampler gives back an empty picture for a non-empty one; an
// empty picture stays empty.
Image prepareImage(const Image& img, int width, int height, Turn rotate, bool invert);
// The same for a picture the caller gives up: an upright one is inverted in
// place instead of copied first.
Image prepareImage(Image&& img, int width, int height, Turn rotate, bool invert);

// The picture as the plan draws it: turned, inverted, and resampled to the
// plan's resample size when it has one.
Image prepareImage(const Image& img, const DrawingPlan& plan);
Image prepareImage(Image&& img, const DrawingPlan& plan);

}  // namespace tovi
