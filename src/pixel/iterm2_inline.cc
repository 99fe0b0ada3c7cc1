// iTerm2's inline images: one OSC 1337 File= escape holding the base64 PNG,
// for iTerm2 itself (TERM_PROGRAM exactly "iTerm.app"), which draws mode
// tgp so. The viewer sends iTerm2 the Kitty protocol, as to every terminal.
#include <memory>
#include <string>

#include "encoding/base64.h"
#include "pixel/inline_image.h"
#include "pixel/picture_protocols.h"
#include "terminal/escapes.h"

namespace tovi {

namespace {

bool draws(const ProtocolChoice& choice) {
  return choice.mode == Mode::tgp && choice.route != Route::viewer && choice.terminal != nullptr &&
         choice.terminal->itermImages;
}

std::string_view pictureStart(const DrawingPlan& plan) {
  // The donation screen's picture has a name of its own.
  return plan.route == Route::information ? escapes::itermQrPicture : escapes::itermInlinePicture;
}

void append(std::string& out, const Image& prepared, const DrawingPlan& plan) {
  appendTGPITerm(out, pngBase64(prepared), pictureStart(plan));
}

// The one escape's base64 text as the PNG's pieces come.
class ItermTextStream final : public PngEscapeStream {
 public:
  ItermTextStream(std::string_view start, Emit emit) : emit_(std::move(emit)) { emit_(start); }
  void add(const std::uint8_t* bytes, std::size_t size) override {
    text_.clear();
    base64_.add(text_, bytes, size);
    emit_(text_);
  }
  void finish() override {
    text_.clear();
    base64_.finish(text_);
    text_ += escapes::itermEnd;
    text_ += '\n';
    emit_(text_);
  }
  // The terminal shows what it can of an escape that never ends; nothing
  // more is sent.
  void abort() override {}

 private:
  Emit emit_;
  Base64Stream base64_;
  std::string text_;
};

std::unique_ptr<PngEscapeStream> streamPng(const DrawingPlan& plan, PngEscapeStream::Emit emit) {
  return std::make_unique<ItermTextStream>(pictureStart(plan), std::move(emit));
}

}  // namespace

constinit const PictureProtocol iterm2Inline = [] {
  PictureProtocol row = pngPictureProtocol("iTerm2", draws, append);
  row.streamPng = streamPng;
  row.streamBytesPerColumn = pngStreamBytesPerColumn;
  row.streamFixedBytes = pngStreamFixedBytes;
  return row;
}();

}  // namespace tovi
