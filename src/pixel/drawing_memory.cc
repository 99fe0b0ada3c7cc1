#include "pixel/drawing_memory.h"

#include <string>

#include "image/resample.h"
#include "image/rotate.h"
#include "io/resident_memory.h"

namespace tovi {

DrawingMemoryError::DrawingMemoryError(int width, int height)
    : Error(std::to_string(width) + "x" + std::to_string(height) +
            " pixels do not fit in memory") {}

double drawingRoom(const Image& held, std::size_t budget) {
  return memoryRoom(budget, drawingOverheadBytes, held.byteSize() + drawingOverheadBytes / 2);
}

std::pair<int, int> preparedSize(const Image& picture, int width, int height, Turn rotate) {
  if (width >= 1 && height >= 1) return {width, height};
  if (rotate.quarter()) return {picture.height(), picture.width()};
  return {picture.width(), picture.height()};
}

double preparingBytes(const Image& picture, int width, int height, Turn rotate, bool invert) {
  const bool turns = rotate.any();
  const double source = static_cast<double>(picture.byteSize());
  if (width >= 1 && height >= 1) {
    int srcW = picture.width(), srcH = picture.height();
    if (rotate.quarter()) std::swap(srcW, srcH);
    const double result = 4.0 * width * height;
    return (turns || invert ? source : 0) + result + resizeWorkingBytes(srcW, srcH, width, height);
  }
  return turns || invert ? source : 0;
}

}  // namespace tovi
