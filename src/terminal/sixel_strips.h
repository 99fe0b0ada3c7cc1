// A Sixel picture cut into strips, each a Sixel picture of its own that
// starts on a cell row. tmux drops a passthrough string over 1 MiB, and
// between two strings it writes to the terminal itself (attributes, modes,
// the cursor): cut inside one DCS, a picture is broken by those bytes and
// its rest printed as text. Strips sent one to a string each survive them.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tovi {

// Calls `strip` for each strip of `stream`, top to bottom, with its text
// and the cell row it starts on (0 for the first), cells being cellHeight
// pixels high. Each strip is a whole number of cell rows and of six-pixel
// bands high (the last one whatever is left), repeats the picture's
// palette, and is no longer than `longest` bytes unless a single such
// least strip is. False, with nothing called, when the stream is not one
// Sixel picture as the encoder writes it (sixelStart, the size, the
// palette as #n;2;r;g;b, the bands, ST) or cellHeight is not positive.
bool forEachSixelStrip(std::string_view stream, int cellHeight, std::size_t longest,
                       const std::function<void(std::string_view strip, int cellRow)>& strip);

}  // namespace tovi
