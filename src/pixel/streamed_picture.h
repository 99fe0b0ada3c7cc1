// A picture made while its JPEG is still being decoded: the rows the
// decoder has finished are resized on a second thread, filtered and deflated
// into PNG pieces, and the escapes the plan's protocol makes of them (the
// Kitty chunks) go to the terminal on a third while the decoder works on
// the rows below. Paging through photos in the viewer
// then costs about the decode alone instead of decode, then resize, then
// encode, then the transfer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "image/image.h"
#include "io/background_writer.h"
#include "pixel/decode_follower.h"
#include "plan/drawing_plan.h"

namespace tovi {

class StreamedPicture final : public DecodeFollower {
 public:
  // The size in pixels to show a picture of the given full size at; a side
  // below 1 means the picture is not streamed. Nor is it when sending it so
  // would not fit in what drawing may take, as the protocol counts it.
  using DisplaySize = std::function<std::pair<int, int>(int fullWidth, int fullHeight)>;

  enum class Outcome {
    notStarted,  // the decoder did not report rows: draw the frame as usual
    sent,        // the whole picture went out, ending with its line feed
    abandoned,   // decoding failed; the transfer was closed unfinished
    failed,      // resizing or encoding failed; the transfer was closed unfinished
  };

  // The picture is sent by the plan's protocol, which must send a PNG in
  // pieces (streamPng). `write` is called on a writer thread, never at the
  // same time as the caller's own writes: the caller writes nothing between
  // passing this observer to the decoder and finish().
  StreamedPicture(const DrawingPlan& plan, DisplaySize size, BackgroundWriter::Write write);
  ~StreamedPicture() override;

  // Waits until the picture has gone out (or was given up); after a failed
  // decode, call abandon() first.
  Outcome finish();
  int displayWidth() const { return displayW_; }
  int displayHeight() const { return displayH_; }
  // For failed: the message line's prefix and reason.
  const std::string& errorPrefix() const { return errorPrefix_; }
  const std::string& errorReason() const { return errorReason_; }

 private:
  bool start(ImageView pixels, int fullWidth, int fullHeight) override;
  void follow(ImageView pixels) noexcept override;
  void setError(std::string_view prefix, std::string_view reason);

  DrawingPlan plan_;
  DisplaySize size_;
  BackgroundWriter::Write write_;
  int displayW_ = 0;
  int displayH_ = 0;
  Outcome outcome_ = Outcome::notStarted;
  std::string errorPrefix_;
  std::string errorReason_;
};

}  // namespace tovi
