#include "render/rotate_image.h"

#include "image/rotate.h"

namespace tovi {

const Image& rotateImage(const Image& src, int degrees, Image& turned) {
  // C++'s % keeps the dividend's sign: 450 -> 90, 360 -> 0, -90 -> -90
  // (which, like any angle that is not a quarter turn here, is ignored).
  switch (degrees % 360) {
    case 90:
      turned = rotate90(src);
      return turned;
    case 180:
      turned = rotate180(src);
      return turned;
    case 270:
      turned = rotate270(src);
      return turned;
    default:
      return src;
  }
}

bool isQuarterTurn(int degrees) {
  const int effective = degrees % 360;
  return effective == 90 || effective == 270;
}

}  // namespace tovi
