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

// Drawn by the text cells the plan keeps, so the picture is sent apart
// from them.
constinit const PictureProtocol kittyByPlaceholders = [] {
  PictureProtocol row = pngPictureProtocol("kitty placeholders", draws, append);
  row.drawnByCells = true;
  row.appendRemoval = appendKittyRemoval;
  return row;
}();

}  // namespace tovi
