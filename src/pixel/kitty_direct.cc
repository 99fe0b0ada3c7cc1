// Kitty's graphics protocol: the picture as a base64 PNG in chunks,
// transmitted and displayed at the cursor (a=T). kitty, WezTerm, Ghostty
// and Konsole draw it; inside tmux or screen it passes through.
#include "encoding/png_encoder.h"
#include "pixel/inline_image.h"
#include "pixel/picture_protocols.h"

namespace tovi {

namespace {

bool draws(const ProtocolChoice& choice) { return choice.mode == Mode::tgp; }

// The escapes are made straight from the PNG's bytes, their chunks on
// every core: no base64 text of the whole picture in between.
void append(std::string& out, const Image& prepared, const DrawingPlan&) {
  const PngBytes file = encodePng(prepared);
  appendTGPKittyPng(out, file.data(), file.size());
}

void appendPng(std::string& out, const std::uint8_t* png, std::size_t size, const DrawingPlan&) {
  appendTGPKittyPng(out, png, size);
}

std::unique_ptr<PngEscapeStream> streamPng(const DrawingPlan&, PngEscapeStream::Emit emit) {
  return std::make_unique<KittyChunkStream>(std::move(emit));
}

}  // namespace

constinit const PictureProtocol kittyDirect = [] {
  PictureProtocol row = pngPictureProtocol("kitty", draws, append);
  row.appendPng = appendPng;
  row.appendRemoval = appendKittyRemoval;
  row.streamPng = streamPng;
  row.streamBytesPerColumn = pngStreamBytesPerColumn;
  row.streamFixedBytes = pngStreamFixedBytes;
  return row;
}();

}  // namespace tovi
