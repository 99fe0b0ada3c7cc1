// iTerm2's inline images: one OSC 1337 File= escape holding the base64 PNG,
// for iTerm2 itself (TERM_PROGRAM exactly "iTerm.app"), which draws mode
// tgp so. The viewer sends iTerm2 the Kitty protocol, as to every terminal.
#include "pixel/inline_image.h"
#include "pixel/picture_protocols.h"
#include "terminal/escapes.h"

namespace tovi {

namespace {

bool draws(const ProtocolChoice& choice) {
  return choice.mode == Mode::tgp && choice.route != Route::viewer && choice.terminal != nullptr &&
         choice.terminal->itermImages;
}

void append(std::string& out, const Image& prepared, const DrawingPlan& plan) {
  const std::string payload = pngBase64(prepared);
  // The donation screen's picture has a name of its own.
  appendTGPITerm(out, payload,
                 plan.route == Route::information ? escapes::itermQrPicture
                                                  : escapes::itermInlinePicture);
}

}  // namespace

// As Kitty's: the PNG, its base64 text and the escape, and the passthrough.
const PictureProtocol iterm2Inline = {
    .name = "iTerm2",
    .statusLabel = "TGP",
    .encodeFailure = "Error encoding image: ",
    .draws = draws,
    .drawnByCells = false,
    .bytesPerPixel = 12,
    .passthroughBytesPerPixel = 6,
    .fixedBytes = 0,
    .append = append,
    .print = printTGP,
    .writeFailure = "Error writing output: ",
};

}  // namespace tovi
