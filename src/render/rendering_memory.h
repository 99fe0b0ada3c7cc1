// Whether a text rendering fits in the memory pictures have, asked before
// any of it is allocated, by the single picture and the viewer alike: a
// terminal can claim 65535 x 65535 cells, a --scale can ask for millions,
// and a picture millions of pixels long brought down to a few cells needs
// resampling tables that long. Refused clearly instead of killed half-way.
#pragma once

#include <cstddef>

#include "errors/error.h"
#include "image/image.h"
#include "render/image_renderer.h"

namespace tovi {

// "WxH cells do not fit in memory", or "resizing WxH pixels does not fit
// in memory" for the picture's own size.
class RenderingMemoryError : public Error {
 public:
  using Error::Error;
};

// Throws RenderingMemoryError when the grid alone (the resized picture and
// its text) would pass `budget` bytes.
void checkRenderingGrid(const ImageRenderer& renderer, std::size_t budget);

// The same, then whether the way from `picture` to the grid (its turned
// and dithered copies, the resampler's tables and rows) passes `room`, the
// bytes drawing may still take beside the picture.
void checkRenderingMemory(const ImageRenderer& renderer, const Image& picture,
                          std::size_t budget, double room);

}  // namespace tovi
