// Shows one decoded picture as planned: text cells (to standard output or
// the --output file) or a graphics protocol.
#pragma once

#include "image/image.h"
#include "io/output_sink.h"
#include "plan/draw_settings.h"
#include "plan/layout.h"

namespace tovi {

// The picture, which may have been decoded reduced, is resized to the
// planned size (see planPicture, made from its full size). Everything goes
// to sink: text to the --output file when `output` names one (created or
// truncated before rendering, so a bad path fails fast).
void renderAndOutput(const Image& picture, const Layout& layout, const DrawSettings& settings,
                     const std::string& output, OutputSink& sink);

}  // namespace tovi
