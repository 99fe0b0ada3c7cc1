// The draw settings the layers below take, made once from the validated
// options (mode already resolved), the process values and the record of
// the terminal.
#pragma once

#include <optional>

#include "app/options.h"
#include "environment/environment.h"
#include "plan/draw_settings.h"
#include "terminal/answers.h"
#include "terminal/terminal.h"
#include "terminal/terminal_record.h"

namespace tovi {

// Pixels per cell: TOVI_CELL_WIDTH / TOVI_CELL_HEIGHT where set, else what
// the terminal reports in its window size, else what it answered (CSI 16t,
// else CSI 14t over the window's cells), else 10 x 20. Inside tmux the
// report is tmux's (the client's cells, from the pane query), else the
// outer terminal's answer to CSI 16t: a pane's own window size has made-up
// pixels when the outer terminal reports none.
CellSize cellSizeFor(const ProcessValues& values, const TerminalProfile& terminal);

// The cell size once the window has changed size, `terminal` holding the
// new window: from its pixels (inside tmux, the client's cells) where it
// reports them, else the size the cells had before, which the terminal's
// answers gave for the window it had then (a window growing does not grow
// its font, and the text area it answered was the old window's).
CellSize cellSizeAfterResize(const ProcessValues& values, const TerminalProfile& terminal,
                             const CellSize& before);

// Each dimension the environment did not set taken from the report.
CellSize cellSizeFrom(const ProcessValues& values, const std::optional<CellPixels>& reported);

// Every question whose answer may change a decision of this run, so that
// the one round trip asks them all: for "auto" where the variables leave it
// to the terminal, what decides the mode (the Kitty graphics query, DA1,
// the 24-bit read-back unless COLORTERM tells), its version, the largest
// Sixel picture, and the cell size when nothing reports it. Nothing for a
// mode given by name: a single Sixel picture planned larger than every
// terminal draws asks for the largest size then (see runRoot); otherwise a
// terminal without pixels in its window size has cells of 10 x 20, as it
// always had.
Questions questionsFor(const Options& opts, const ProcessValues& values, TerminalRecord& terminal);

// The settings for drawing in `mode`. In a pixel mode inside tmux or GNU
// screen the multiplexer is asked about our pane; the terminal is asked
// (once per run) when questionsFor found something it alone can tell.
DrawSettings drawSettings(const Options& opts, Mode mode, const ProcessValues& values,
                          TerminalRecord& terminal, const Questions& questions);

// Inside a multiplexer, what it says of our pane, for pictures to pass
// through it (nothing when standard output is not the pane's terminal),
// and the cell size, worked out once for that record.
struct TerminalWithCells {
  TerminalProfile terminal;
  CellSize cell;
};
TerminalWithCells withMultiplexerPane(TerminalRecord& terminal, const ProcessValues& values);

// The line for standard error when tmux is there but drops pictures; empty
// otherwise.
std::string_view multiplexerWarning(const TerminalProfile& terminal);

// Sixel pictures larger than this on a side may be dropped (xterm's default
// limit): beyond it the terminal is asked how large it draws them.
inline constexpr int sixelSizeEveryTerminalDraws = 1000;

}  // namespace tovi
