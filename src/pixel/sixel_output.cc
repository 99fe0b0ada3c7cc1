#include "pixel/sixel_output.h"


#include "pixel/prepare_image.h"
#include "pixel/sixel_encoder.h"

namespace tovi {

std::string sixelStream(const Image& picture, int width, int height, int rotate, bool invert,
                        bool dither) {
  std::string out;
  const Image prepared = prepareImage(picture, width, height, rotate, invert);
  if (!prepared.empty()) encodeSixel(out, prepared, width, height, dither);
  return out;
}

int printSixel(const Image& picture, int width, int height, int rotate, bool invert, bool dither,
               const TerminalProfile& terminal, OutputSink& sink) {
  const std::string out = sixelStream(picture, width, height, rotate, invert, dither);
  if (out.empty()) return 0;
  if (terminal.pane) {
    return sink.write(
        pictureAtCursor(out, pictureRows(height, *terminal.pane), *terminal.pane));
  }
  return sink.write(out);
}

}  // namespace tovi
