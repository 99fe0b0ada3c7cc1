// Kitty's graphics protocol with the picture drawn by Unicode placeholder
// cells (see kitty_placeholders.h): inside tmux whose terminal draws them
// (kitty 0.28 and later, Ghostty), the picture is sent once under this
// run's id with a virtual placement, and its cells are text of the pane.
#include "pixel/inline_image.h"
#include "pixel/picture_protocols.h"

namespace tovi {

namespace {

// The plan found the cells the picture covers: the terminal draws
// placeholders and the picture has no more rows or columns than the marks
// number.
bool draws(const ProtocolChoice& choice) {
  return choice.mode == Mode::tgp && choice.placeholders.has_value();
}

void append(std::string& out, const Image& prepared, const DrawingPlan& plan) {
  appendTGPKitty(out, pngBase64(prepared), *plan.placeholders);
}

}  // namespace

// As kittyDirect: the PNG, its base64 text and escapes, and the passthrough.
const PictureProtocol kittyByPlaceholders = {
    .name = "kitty placeholders",
    .statusLabel = "TGP",
    .encodeFailure = "Error encoding image: ",
    .draws = draws,
    .drawnByCells = true,
    .bytesPerPixel = 12,
    .passthroughBytesPerPixel = 6,
    .fixedBytes = 0,
    .append = append,
    .print = printTGP,
    .writeFailure = "Error writing output: ",
    .appendRemoval = appendKittyRemoval,
};

}  // namespace tovi
