/*
 * Byte estimates worked out from sizes alone, before any pixels are copied: what drawing may still
 * take, and what preparing a picture will need. Sums are in double, so a huge resample size cannot
 * overflow int.
 */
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

std::pair<int, int> preparedSize(const Image& picture, const std::optional<PixelSize>& resample,
                                 Turn rotate) {
  if (resample) return {resample->width, resample->height};
  if (rotate.quarter()) return {picture.height(), picture.width()};
  return {picture.width(), picture.height()};
}

double preparingBytes(const Image& picture, const std::optional<PixelSize>& resample, Turn rotate,
                      bool invert) {
  const bool turns = rotate.any();
  const double source = static_cast<double>(picture.byteSize());
  if (resample) {
    int srcW = picture.width(), srcH = picture.height();
    // The resampler reads the turned copy, so a quarter turn swaps its source size: a 400x300
    // picture is resized from 300x400.
    if (rotate.quarter()) std::swap(srcW, srcH);
    const double result = 4.0 * resample->width * resample->height;
    return (turns || invert ? source : 0) + result +
           resizeWorkingBytes(srcW, srcH, resample->width, resample->height);
  }
  // Without resampling the turned or inverted copy is itself the result, so it counts once.
  return turns || invert ? source : 0;
}

}  // namespace tovi
