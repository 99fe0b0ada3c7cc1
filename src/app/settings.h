// The draw settings the layers below take, made once from the validated
// options (mode already resolved), the process values and the environment.
#pragma once

#include <optional>

#include "app/options.h"
#include "environment/environment.h"
#include "plan/draw_settings.h"
#include "terminal/terminal.h"

namespace tovi {

// Pixels per cell: TOVI_CELL_WIDTH / TOVI_CELL_HEIGHT where set, else what
// the terminal reports, else 10 x 20. Inside tmux the report is tmux's
// (the client's cells, from the pane query): a pane's own window size has
// made-up pixels when the outer terminal reports none.
CellSize cellSizeFor(const ProcessValues& values, const TerminalProfile& terminal);

// Each dimension the environment did not set taken from the report.
CellSize cellSizeFrom(const ProcessValues& values, const std::optional<CellPixels>& reported);

// In a pixel mode inside tmux or GNU screen, this asks the multiplexer about
// our pane (see attachMultiplexerPane); nothing else runs anything.
DrawSettings drawSettings(const Options& opts, const ProcessValues& values, const Environment& env);

// Inside a multiplexer, what it says of our pane, for pictures to pass
// through it; nothing when standard output is not the pane's terminal.
void attachMultiplexerPane(TerminalProfile& terminal, const ProcessValues& values,
                           const Environment& env);

// The line for standard error when tmux is there but drops pictures; empty
// otherwise.
std::string_view multiplexerWarning(const TerminalProfile& terminal);

}  // namespace tovi
