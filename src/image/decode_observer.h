// How a consumer follows a picture while it is being decoded. Decoders
// report to it; consumers (a streamed Kitty picture) implement it, without
// either knowing the other.
#pragma once

#include "image/image.h"

namespace tovi {

// Told about the rows of a picture as the decoder fills them, so that a
// consumer on another thread can work on the top of the picture while the
// rest is still being decoded. The calls come from the decoding thread and
// must not throw. For a picture that is not reported row by row, begin is
// never called.
class DecodeObserver {
 public:
  virtual ~DecodeObserver() = default;
  // Once: the picture's buffer, allocated but not yet filled, with the
  // picture's full upright size. The buffer stays where it is when the
  // decoded picture is returned.
  virtual void begin(ImageView pixels, int fullWidth, int fullHeight) noexcept = 0;
  // Whether to be told of a picture whose file is read whole before its
  // first row (a progressive JPEG): its rows come out at the end, while
  // the decoder still holds every coefficient of the file.
  virtual bool followsPicturesReadWholeFirst() const noexcept { return true; }
  // The first `rows` rows hold their final pixels.
  virtual void rowsReady(int rows) noexcept = 0;
  // Decoding failed after begin. Must return only once nothing reads the
  // buffer any more: it is freed next.
  virtual void abandon() noexcept = 0;
};

}  // namespace tovi
