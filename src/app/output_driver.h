// Shows one decoded picture as planned: text cells (to standard output or
// the --output file) or a graphics protocol.
#pragma once

#include <string>

#include "image/image.h"
#include "io/file_identity.h"
#include "io/output_sink.h"
#include "plan/draw_settings.h"
#include "plan/drawing_plan.h"

namespace tovi {

// Throws Fatal when the planned text grid cannot fit in memory. Called as
// soon as the plan is made, which is before the picture is decoded: a small
// file claiming a picture thousands of times taller than wide is refused
// before its pixels are allocated.
void checkPlannedGrid(const DrawingPlan& plan, const DrawSettings& settings);

// The one line for output the sink could not take (a full disk, a closed
// pipe): "Error writing output: write /dev/stdout: no space left on
// device". Every route ends on it with status 1, so that a cut file never
// passes for a finished one.
std::string writeErrorText(const OutputSink& sink, int err);

// The picture, which may have been decoded reduced, is drawn as the plan
// says (see drawingPlan, made from its full size): by its picture protocol,
// or in text cells when it has none. Everything goes
// to sink: text to the --output file when `output` names one (created or
// truncated before rendering, so a bad path fails fast). An `output` that is
// the picture's own file (`source`: same device and inode, so any link to
// it counts) is refused before anything is opened for writing: truncating
// it would destroy the picture.
void renderAndOutput(const Image& picture, const DrawingPlan& plan, const DrawSettings& settings,
                     const std::string& output, OutputSink& sink,
                     const std::optional<FileIdentity>& source = std::nullopt);

}  // namespace tovi
