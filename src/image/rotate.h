// Quarter-turn rotations, and the turn that a --rotate angle asks for.
#pragma once

#include "image/image.h"

namespace tovi {

// Counter-clockwise: result (x, y) = source (srcW - 1 - y, x).
Image rotate90(const Image& src);
// Result (x, y) = source (srcW - 1 - x, srcH - 1 - y).
Image rotate180(const Image& src);
// Clockwise: result (x, y) = source (y, srcH - 1 - x).
Image rotate270(const Image& src);

// degrees % 360 (sign kept) of 90 turns counter-clockwise, 180 half a turn,
// 270 clockwise; the turned picture is stored in `turned` and returned.
// Every other value (0, 360, -90, 45, ...) returns `src` itself, so the
// common no-rotation case costs no copy. The result refers to `src` or
// `turned`, whichever applies, and lives as long as that does.
const Image& rotateImage(const Image& src, int degrees, Image& turned);

// Whether rotateImage turns a picture by `degrees` a quarter, swapping its
// width and height.
bool isQuarterTurn(int degrees);

// Whether rotateImage turns a picture by `degrees` at all (a quarter or
// half turn), making a copy.
bool isTurn(int degrees);

}  // namespace tovi
