// DEC Sixel output of one picture at a pixel size, for xterm, mlterm,
// WezTerm, foot and the other terminals that speak it.
#pragma once

#include <string>

#include "image/image.h"
#include "image/rotate.h"
#include "io/output_sink.h"
#include "terminal/profile.h"

namespace tovi {

// The Sixel stream for the picture after prepareImage (rotation, inversion,
// resampling to width x height), up to 255 colours, Floyd-Steinberg
// dithered when `dither` is set. Empty for a picture with no pixels.
std::string sixelStream(const Image& picture, int width, int height, Turn rotate, bool invert,
                        bool dither);

// The same stream shown at the cursor in one write, with no line feed
// after it (see picture_on_screen.h: inside tmux or GNU screen, through
// its passthrough, followed by the picture's rows of line feeds). Returns
// 0, or the errno of the failed write. Throws DrawingMemoryError, before
// allocating, when it would hold more than `room` bytes beyond what the
// caller holds (see drawing_memory.h).
int printSixel(const Image& picture, int width, int height, Turn rotate, bool invert, bool dither,
               const TerminalProfile& terminal, OutputSink& sink, double room);

}  // namespace tovi
