// A single Kitty picture's PNG rows made while its JPEG is still being
// decoded: the decoder's finished rows are resampled on a second thread and
// filtered as PNG rows, so that once the decode ends only deflate, the
// escapes and the one write are left. The bytes are those of the picture
// prepared and encoded whole; nothing is written before the decode is
// known good.
#pragma once

#include <functional>
#include <optional>

#include "encoding/png_encoder.h"
#include "image/image.h"
#include "pixel/decode_follower.h"
#include "plan/drawing_plan.h"

namespace tovi {

// What the worker made: the resampled picture and its filtered rows.
struct RowsMadeAhead {
  Image resized;
  std::optional<PngFilteredRows> rows;

  // The bytes held, which drawing would otherwise take itself.
  double heldBytes() const {
    return static_cast<double>(resized.byteSize()) +
           (rows ? static_cast<double>(rows->byteSize()) : 0);
  }
  void release() {
    resized = Image();
    rows.reset();
  }
};

class PngRowsWhileDecoding final : public DecodeFollower {
 public:
  // The plan for a picture of the given full size, made once its header
  // is read; rows are made ahead only where it says so.
  using PlanFor = std::function<const DrawingPlan&(int fullWidth, int fullHeight)>;

  explicit PngRowsWhileDecoding(PlanFor planFor);
  ~PngRowsWhileDecoding() override;

  // Once the decode has ended well: the rows, when every one was made;
  // none when the picture was not followed or its resampling failed.
  RowsMadeAhead* finish();

 private:
  // Rows made beside every coefficient of a progressive JPEG would take
  // more than the picture drawn whole once the decoder has let them go.
  bool followsPicturesReadWholeFirst() const noexcept override { return false; }
  bool start(ImageView pixels, int fullWidth, int fullHeight) override;
  void follow(ImageView pixels) noexcept override;

  PlanFor planFor_;
  PixelSize size_;
  RowsMadeAhead made_;
  bool complete_ = false;
};

}  // namespace tovi
