// DEC Sixel output of one picture at a pixel size, for xterm, mlterm,
// WezTerm, foot and the other terminals that speak it.
#pragma once

#include <string>

#include "image/image.h"
#include "image/rotate.h"
#include "io/output_sink.h"
#include "plan/drawing_plan.h"

namespace tovi {

// The Sixel stream for the picture as the plan prepares it (rotation,
// inversion, resampling), up to 255 colours, Floyd-Steinberg dithered when
// the plan says. Empty for a picture with no pixels. Without a resample
// size the encoder reads only the top-left corner of the plan's box.
std::string sixelStream(const Image& picture, const DrawingPlan& plan);
// The same for a box of width x height, resampled to it when both are at
// least 1.
std::string sixelStream(const Image& picture, int width, int height, Turn rotate, bool invert,
                        bool dither);

// The same stream shown at the cursor in one write, with no line feed
// after it (see picture_on_screen.h: inside tmux or GNU screen, through
// its passthrough, followed by the picture's rows of line feeds). Returns
// 0, or the errno of the failed write. Throws DrawingMemoryError, before
// allocating, when it would hold more than the plan's room beyond what the
// caller holds (see drawing_memory.h).
int printSixel(const Image& picture, const DrawingPlan& plan, OutputSink& sink);

}  // namespace tovi
