// Kitty pictures drawn by Unicode placeholders. The picture is sent once
// under an id (a=t) with a virtual placement of so many cells (a=p, U=1);
// then ordinary text draws it: one U+10EEEE per cell, the picture's id in
// the cell's foreground colour, and combining marks saying the cell's row,
// its column and the id's high byte. Inside tmux those cells are text of
// the pane: tmux keeps them in its grid and draws them again after a window
// switch, a scroll or an attach, and kitty draws the picture wherever they
// are, where a placement made by the cursor stays on the outer screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plan/placeholder_cells.h"

namespace tovi {

// A picture's id: its low byte, from 16 to 255, is the 256-colour
// foreground of its cells (tmux passes a palette colour on as it is, but
// turns 24-bit colours into palette ones for a terminal it does not know to
// show them, and the first 16 may become the basic colours); its high byte
// is the third combining mark. So 240 x 256 ids, one drawn at random per
// run, and two runs in one terminal do not take each other's picture.
std::uint32_t randomPlaceholderId();

// The virtual placement: a=p, U=1, the id, the columns and rows; quiet, and
// the cursor left where it is.
void appendPlaceholderPlacement(std::string& out, const PlaceholderPicture& picture);

// One row of the picture's cells: the id's colour, a U+10EEEE with its
// three marks per column, the default foreground back.
void appendPlaceholderRow(std::string& out, const PlaceholderPicture& picture, int row);

// The combining mark that numbers `value` (0 .. placeholderMostCells - 1).
char32_t placeholderMark(int value);

}  // namespace tovi
