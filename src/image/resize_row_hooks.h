// What a resize that runs while its source is still being decoded is told
// and tells: the resize proper (resample.cc) and its strips of taps
// (resample_strips.cc) both take it, so it lives apart from either.
#pragma once

#include <cstdint>
#include <functional>

namespace tovi {

// For a pipeline that resizes a picture while it is still being decoded.
struct ResizeRowHooks {
  // Returns once the source's first `rows` rows hold their pixels; throws to
  // abandon the resize.
  std::function<void(int rows)> waitForRows;
  // Each row of the result as soon as it is done, top to bottom.
  std::function<void(const std::uint8_t* row, int y)> rowDone;
};

}  // namespace tovi
