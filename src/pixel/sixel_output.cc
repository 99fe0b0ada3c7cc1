#include "pixel/sixel_output.h"

#include <algorithm>

#include "image/turned_rows.h"
#include "pixel/drawing_memory.h"
#include "pixel/picture_on_screen.h"
#include "pixel/prepare_image.h"
#include "pixel/sixel_encoder.h"

namespace tovi {

namespace {

// Per pixel the encoder reads: its palette index, and room for the stream
// (photos take about half a byte a pixel; a noisy picture of many colours
// more). A multiplexer's passthrough copies the stream once more.
constexpr double encoderBytesPerPixel = 3;
constexpr double paneBytesPerPixel = 2;
constexpr double encoderFixedBytes = 4 << 20;

bool resamples(int width, int height) { return width >= 1 && height >= 1; }

// The part of the turned picture the encoder reads when it does not
// resample: the top-left width x height pixels, or all of a side that is
// not given.
std::pair<int, int> readSize(const Image& picture, int width, int height, Turn rotate) {
  const auto [turnedW, turnedH] = preparedSize(picture, 0, 0, rotate);
  return {width >= 1 ? std::min(width, turnedW) : turnedW,
          height >= 1 ? std::min(height, turnedH) : turnedH};
}

}  // namespace

std::string sixelStream(const Image& picture, int width, int height, Turn rotate, bool invert,
                        bool dither) {
  std::string out;
  if (resamples(width, height)) {
    const Image prepared = prepareImage(picture, width, height, rotate, invert);
    if (!prepared.empty()) encodeSixel(out, prepared, width, height, dither);
    return out;
  }
  // The encoder reads only the top-left corner it draws: turn and invert
  // that corner alone, not a copy of the whole picture.
  const auto [readW, readH] = readSize(picture, width, height, rotate);
  const Image corner = turnedCorner(picture, rotate, invert, readW, readH);
  if (!corner.empty()) encodeSixel(out, corner, width, height, dither);
  return out;
}

int printSixel(const Image& picture, int width, int height, Turn rotate, bool invert, bool dither,
               const TerminalProfile& terminal, OutputSink& sink, double room) {
  const auto [readW, readH] = resamples(width, height)
                                  ? std::pair{width, height}
                                  : readSize(picture, width, height, rotate);
  const double read = static_cast<double>(readW) * readH;
  const double preparing = resamples(width, height)
                               ? preparingBytes(picture, width, height, rotate, invert)
                               : 4 * read;
  const double encoding =
      read * (encoderBytesPerPixel + (terminal.pane ? paneBytesPerPixel : 0)) + encoderFixedBytes;
  if (std::max(preparing, 4 * read + encoding) > room) {
    throw DrawingMemoryError(readW, readH);
  }
  std::string out = sixelStream(picture, width, height, rotate, invert, dither);
  if (out.empty()) return 0;
  return showPicture(sink, std::move(out), readH, PicturePlace::cursor, terminal.pane);
}

}  // namespace tovi
