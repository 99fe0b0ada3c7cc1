// The table of picture protocols, one file a protocol, each a row with one
// contract (see plan/picture_protocol.h): what it writes, what memory it
// needs. The plan chooses a row; the single picture, the viewer's frames
// and the donation screen all draw with the row it chose, through
// appendPicture or drawPicture, so that every protocol is placed inside a
// multiplexer, budgeted and has its failed writes reported the same way.
#pragma once

#include <string>

#include "image/image.h"
#include "io/output_sink.h"
#include "plan/drawing_plan.h"
#include "plan/picture_protocol.h"

namespace tovi {

// Kitty's graphics protocol, the picture placed where the cursor is
// (kitty_direct.cc).
extern const PictureProtocol kittyDirect;
// Kitty's protocol with the picture drawn by Unicode placeholder cells, for
// a terminal that draws them inside tmux (kitty_by_placeholders.cc).
extern const PictureProtocol kittyByPlaceholders;
// iTerm2's inline images, OSC 1337 File= (iterm2_inline.cc).
extern const PictureProtocol iterm2Inline;
// DEC Sixel (sixel_pictures.cc).
extern const PictureProtocol sixelPictures;

// Every protocol, in the order the plan tries them.
ProtocolTable pictureProtocols();

// What drawing `pixels` pixels with the plan's protocol holds at its peak
// beside the picture the caller holds: the larger of `preparing` (what
// making the prepared picture holds, see preparingBytes) and the prepared
// picture (when `copies`: it is not the caller's own) with the protocol's
// buffers and text, inside a multiplexer its passthrough copy too.
double drawingBytes(const DrawingPlan& plan, double preparing, double pixels, bool copies);

// Appends the escapes that draw `prepared` by the plan's protocol, placed
// as the plan says (see picture_on_screen.h).
void appendPicture(std::string& out, const Image& prepared, const DrawingPlan& plan);

// The same written to the sink in one write. Returns 0, or the errno of
// the failed write: a full disk or a closed pipe would otherwise leave a
// cut picture behind a run that looks successful. Nothing is written when
// the protocol writes nothing (a Sixel picture without pixels).
int drawPicture(OutputSink& sink, const Image& prepared, const DrawingPlan& plan);

}  // namespace tovi
