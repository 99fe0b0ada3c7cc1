#include "pixel/picture_protocols.h"

#include <algorithm>

#include "pixel/picture_on_screen.h"

namespace tovi {

namespace {

// Kitty's pictures drawn by placeholders first: a terminal that draws them
// also speaks the protocol directly. iTerm2 before the direct Kitty
// protocol, which every other terminal gets for mode tgp.
constexpr const PictureProtocol* table[] = {
    &kittyByPlaceholders,
    &iterm2Inline,
    &kittyDirect,
    &sixelPictures,
};

}  // namespace

ProtocolTable pictureProtocols() { return table; }

double drawingBytes(const DrawingPlan& plan, double preparing, double pixels, bool copies) {
  const PictureProtocol& protocol = *plan.protocol;
  const double perPixel =
      protocol.bytesPerPixel + (plan.pane ? protocol.passthroughBytesPerPixel : 0);
  return std::max(preparing, (copies ? 4 * pixels : 0) + pixels * perPixel + protocol.fixedBytes);
}

void appendPicture(std::string& out, const Image& prepared, const DrawingPlan& plan) {
  const std::size_t start = out.size();
  plan.protocol->append(out, prepared, plan);
  placePicture(out, start, prepared.height(), plan.place, plan.pane, plan.placeholders);
}

int drawPicture(OutputSink& sink, const Image& prepared, const DrawingPlan& plan) {
  std::string out;
  appendPicture(out, prepared, plan);
  if (out.empty()) return 0;
  return sink.write(out);
}

}  // namespace tovi
