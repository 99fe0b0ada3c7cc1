// DEC Sixel encoder: palette registers, then the picture in bands of six
// rows, one run-length coded row of sixel characters per colour per band.
#pragma once

#include <string>

#include "image/image.h"

namespace tovi {
// Appends the Sixel stream for `picture` to `out` (nothing for an empty picture). width/height: the configured
// size (the picture has normally already been resized to it; W = width if >= 1 else picture width, same for H;
// only pixels inside min(W, picW) x min(H, picH) are read). dither: Floyd-Steinberg when the median-cut palette is used.
void encodeSixel(std::string& out, const Image& picture, int width, int height, bool dither);
}  // namespace tovi
