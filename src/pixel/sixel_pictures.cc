// DEC Sixel, for xterm, mlterm, WezTerm, foot and the other terminals that
// speak it: up to 255 colours, Floyd-Steinberg dithered when asked. No line
// feed follows the picture.
#include "pixel/picture_protocols.h"
#include "pixel/sixel_encoder.h"
#include "pixel/sixel_output.h"

namespace tovi {

namespace {

// Not for Apple's Terminal and iTerm2, which say they draw no Sixel.
bool draws(const ProtocolChoice& choice) {
  return choice.mode == Mode::sixel && choice.terminal != nullptr && choice.terminal->sixel;
}

void append(std::string& out, const Image& prepared, const DrawingPlan& plan) {
  if (prepared.empty()) return;
  encodeSixel(out, prepared, plan.boxWidth, plan.boxHeight, plan.dither);
}

}  // namespace

// Per pixel the encoder reads: its palette index, and room for the stream
// (photos take about half a byte a pixel; a noisy picture of many colours
// more). A passthrough copies the stream once more.
const PictureProtocol sixelPictures = {
    .name = "Sixel",
    .statusLabel = "SIXEL",
    .encodeFailure = "Error encoding sixel: ",
    .draws = draws,
    .drawnByCells = false,
    .bytesPerPixel = 3,
    .passthroughBytesPerPixel = 2,
    .fixedBytes = 4 << 20,
    .append = append,
    .print = printSixel,
    .writeFailure = "Failed to encode sixel: ",
};

}  // namespace tovi
