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

// The turn a --rotate angle asks for, worked out once from the angle:
// degrees % 360 (sign kept) of 90 is a quarter turn counter-clockwise, 180
// half a turn, 270 a quarter turn clockwise; every other angle (0, 360,
// -90, 45, ...) turns nothing. Made from the angle where the options are
// read; every layer below takes the Turn and never looks at degrees again.
class Turn {
 public:
  constexpr Turn() = default;
  // Implicit, so that an angle written as a number (90) is the turn it asks
  // for wherever a Turn is taken.
  constexpr Turn(int degrees)  // NOLINT(google-explicit-constructor)
      : degrees_(degrees % 360 == 90 || degrees % 360 == 180 || degrees % 360 == 270
                     ? degrees % 360
                     : 0) {}

  // 0, 90, 180 or 270.
  constexpr int degrees() const { return degrees_; }
  // Turns the picture at all, making a copy.
  constexpr bool any() const { return degrees_ != 0; }
  // A quarter turn, swapping the picture's width and height.
  constexpr bool quarter() const { return degrees_ == 90 || degrees_ == 270; }
  friend constexpr bool operator==(Turn, Turn) = default;

 private:
  int degrees_ = 0;
};

// The turned picture is stored in `turned` and returned; no turn returns
// `src` itself, so the common no-rotation case costs no copy. The result
// refers to `src` or `turned`, whichever applies, and lives as long as that
// does.
const Image& rotateImage(const Image& src, Turn turn, Image& turned);

}  // namespace tovi
