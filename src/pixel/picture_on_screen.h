// The one place a picture's escape sequences are put on screen, by the
// single picture, the donation screen and the viewer alike. On a terminal
// of its own a picture goes out as its encoder made it. Inside tmux or GNU
// screen it passes through the multiplexer, placed where it belongs (see
// multiplexer.h): neither follows what the picture does to the outer
// terminal's cursor, so the place is given and the multiplexer's cursor
// moved past the picture by line feeds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "io/output_sink.h"
#include "pixel/kitty_placeholders.h"
#include "plan/drawing_plan.h"
#include "terminal/multiplexer.h"

namespace tovi {

// Places the picture `out` holds from `start` on: Kitty, iTerm2 or Sixel
// escapes, with the line feed Kitty's and iTerm2's end with, drawn
// `pixelHeight` pixels high. On a terminal of its own (no pane) the bytes
// stay as they are. In a pane they pass through its multiplexer: at the
// cursor, the line feed replaced by the rows the picture covers; at home,
// the line feed left after the passthrough.
//
// A Kitty picture sent to be drawn by Unicode placeholders (inside tmux,
// see kitty_placeholders.h) passes through to the terminal as it is, and
// its cells follow as text of the pane: at the cursor, row under row, the
// cursor left on the line below; at home, from the pane's top-left cell,
// the cursor put back.
void placePicture(std::string& out, std::size_t start, int pixelHeight, PicturePlace place,
                  const std::optional<MultiplexerPane>& pane,
                  const std::optional<PlaceholderPicture>& placeholders = std::nullopt);

// The picture placed as placePicture does and written to the sink in one
// write; the write's error number, 0 when written.
int showPicture(OutputSink& sink, std::string picture, int pixelHeight, PicturePlace place,
                const std::optional<MultiplexerPane>& pane,
                const std::optional<PlaceholderPicture>& placeholders = std::nullopt);

}  // namespace tovi
