// Shows one decoded picture: measures the terminal, applies --fit, then
// either renders text cells (to standard output or the --output file) or
// hands the picture to a graphics protocol.
#pragma once

#include <utility>

#include "app/options.h"
#include "environment/environment.h"
#include "image/image.h"
#include "io/output_sink.h"

namespace tovi {


// The picture may have been decoded reduced: every size (--fit, the grid,
// the pixel box) comes from its full size pictureW x pictureH, and the
// picture is resized to it. termW x termH is the terminal in cells, as
// getTerminalSize measures it.
// Everything goes to sink: text to the --output file when one is named
// (created or truncated before rendering, so a bad path fails fast).
void renderAndOutput(const Image& picture, int pictureW, int pictureH, Options& opts,
                     const ProcessValues& values, const Environment& env, int termW, int termH,
                     OutputSink& sink);

// The size in pixels that renderAndOutput resizes a picture of full size
// pictureW x pictureH to, before any turn (0 x 0 when the full picture is
// needed: text-mode dithering works on it before the resize).
std::pair<int, int> outputResizeTarget(int pictureW, int pictureH, const Options& opts,
                                       const ProcessValues& values, int termW, int termH);

}  // namespace tovi
