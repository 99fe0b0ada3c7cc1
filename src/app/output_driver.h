// Shows one decoded picture as planned: text cells (to standard output or
// the --output file) or a graphics protocol.
#pragma once

#include "image/image.h"
#include "io/output_sink.h"
#include "plan/draw_settings.h"

namespace tovi {

// The picture may have been decoded reduced: every size (--fit, the grid,
// the pixel box) comes from its full size pictureW x pictureH (see
// planPicture), and the picture is resized to it. termW x termH is the
// terminal in cells, as getTerminalSize measures it. Everything goes to
// sink: text to the --output file when `output` names one (created or
// truncated before rendering, so a bad path fails fast).
void renderAndOutput(const Image& picture, int pictureW, int pictureH,
                     const DrawSettings& settings, const std::string& output, int termW, int termH,
                     OutputSink& sink);

}  // namespace tovi
