// What drawing a picture as real pixels holds beside the decoded picture,
// so that a run stays within the memory budget the decoders keep to: the
// turned and resized copies, the resampler's working rows, the encoders'
// buffers and the escape text. Drawing that would pass the budget is
// refused before any of it is allocated.
#pragma once

#include <cstddef>
#include <utility>

#include "errors/error.h"
#include "image/image.h"
#include "image/rotate.h"
#include "plan/drawing_plan.h"

namespace tovi {

// "WxH pixels do not fit in memory", for the drawn size.
class DrawingMemoryError : public Error {
 public:
  DrawingMemoryError(int width, int height);
};

// Drawing is told how many bytes it may still take (its room): the memory
// budget and drawingOverheadBytes (the program and its libraries), less
// what the process holds already (see memoryRoom), so that a canvas a
// decoder mostly never wrote costs only what was written.
inline constexpr std::size_t drawingOverheadBytes = std::size_t{64} << 20;

// What drawing may still take beside `held` (the decoded picture) within
// `budget`: see memoryRoom; where the process's resident memory cannot be
// read, the picture and half the overhead count as held.
double drawingRoom(const Image& held, std::size_t budget);

// The size prepareImage gives: the resample size when there is one, else
// the turned picture's own size.
std::pair<int, int> preparedSize(const Image& picture, const std::optional<PixelSize>& resample,
                                 Turn rotate);

// Bytes prepareImage holds at its peak beside `picture`, its result
// included: the turned or inverted copy it resamples from, the resampler's
// rows and tables, and the result.
double preparingBytes(const Image& picture, const std::optional<PixelSize>& resample, Turn rotate,
                      bool invert);

}  // namespace tovi
