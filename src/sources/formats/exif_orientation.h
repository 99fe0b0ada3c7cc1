// EXIF orientation: reading tag 274 from a JPEG's APP1 segment and turning
// the decoded raster upright by it.
#pragma once

#include <cstdint>
#include <span>

#include "image/image.h"

namespace tovi {

// The Orientation value (1..8) of IFD0 in an APP1 payload (the bytes after
// the segment length, starting "Exif\0\0"), in either byte order. 1 when the
// segment is not EXIF, has no such tag, is damaged or holds a value outside
// 1..8.
int exifOrientation(std::span<const std::uint8_t> app1);

// Turns a raster stored with the given orientation upright: 2 mirror left to
// right, 3 turn 180 degrees, 4 mirror top to bottom, 5 transpose, 6 turn 90
// degrees clockwise, 7 transverse, 8 turn 90 degrees counter-clockwise.
// Any other value leaves the picture alone.
Image applyOrientation(Image image, int orientation);

}  // namespace tovi
