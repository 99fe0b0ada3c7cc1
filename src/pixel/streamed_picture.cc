/*
 * Runs resizing, PNG encoding and sending as one pipeline behind the decoder. start() settles the
 * displayed size and refuses a picture that would not fit in memory; follow() then pulls rows as
 * they arrive, pushes each through the encoder to the background writer and records how it ended.
 * finish() joins that work before it reads the result.
 */
#include "pixel/streamed_picture.h"

#include <exception>
#include <memory>
#include <tuple>

#include "encoding/png_encoder.h"
#include "errors/error_text.h"
#include "image/resample.h"
#include "pixel/drawing_memory.h"
#include "sources/formats/size_limit.h"

namespace tovi {

StreamedPicture::StreamedPicture(const DrawingPlan& plan, DisplaySize size,
                                 BackgroundWriter::Write write)
    : plan_(plan), size_(std::move(size)), write_(std::move(write)) {}

// follow() uses plan_, write_ and the sizes, which are destroyed before the base class's
// destructor runs, so the thread has to be stopped here.
StreamedPicture::~StreamedPicture() { stop(); }

bool StreamedPicture::start(ImageView, int fullWidth, int fullHeight) {
  std::tie(displayW_, displayH_) = size_(fullWidth, fullHeight);
  if (displayW_ < 1 || displayH_ < 1) return false;
  // The decoder's canvas is held by now, and counts.
  const PictureProtocol& protocol = *plan_.protocol;
  if (protocol.streamBytesPerColumn * displayW_ + protocol.streamFixedBytes >
      drawingRoom(Image(), pictureMemoryBudget())) {
    // Back to 0, so that the size getters report nothing for a refused picture.
    displayW_ = displayH_ = 0;
    return false;
  }
  return true;
}

StreamedPicture::Outcome StreamedPicture::finish() {
  // follow() sets outcome_ and the error texts without a lock; they may be read only after the
  // join.
  join();
  return outcome_;
}

void StreamedPicture::setError(std::string_view prefix, std::string_view reason) {
  errorPrefix_ = prefix;
  errorReason_ = reason;
}

void StreamedPicture::follow(ImageView pixels) noexcept {
  Outcome outcome = Outcome::sent;
  try {
    BackgroundWriter writer(write_);
    // Declared after the writer and so destroyed before it: its callback holds a reference to the
    // writer.
    const std::unique_ptr<PngEscapeStream> sent =
        plan_.protocol->streamPng(plan_, [&](std::string_view text) { writer.send(text); });
    try {
      // A JPEG has no alpha, and the resampler keeps opaque pixels opaque.
      PngStreamWriter png(displayW_, displayH_, true,
                          [&](const std::uint8_t* bytes, std::size_t size) { sent->add(bytes, size); });
      ResizeRowHooks hooks;
      hooks.waitForRows = [this](int rows) { waitForRows(rows); };
      hooks.rowDone = [&](const std::uint8_t* row, int) { png.addRow(row); };
      const Image resized = resizeAsRowsArrive(pixels, displayW_, displayH_, hooks);
      if (resized.empty()) {
        outcome = Outcome::failed;
        setError("Error: ", "failed to resize image");
      } else {
        png.finish();
        sent->finish();
      }
    } catch (const Abandoned&) {
      outcome = Outcome::abandoned;
    } catch (const PngEncodeError& e) {
      outcome = Outcome::failed;
      setError(plan_.protocol->encodeFailure, e.what());
    } catch (const std::exception& e) {
      outcome = Outcome::failed;
      setError("Error: ", exceptionText(e));
    }
    // What the abort emits still goes through the writer, so this has to precede close().
    if (outcome != Outcome::sent) sent->abort();
    writer.close();
  } catch (const std::exception& e) {
    // No writer thread: nothing was sent.
    outcome = Outcome::failed;
    setError("Error: ", exceptionText(e));
  }
  outcome_ = outcome;
}

}  // namespace tovi
