// The draw settings the layers below take, made once from the validated
// options (mode already resolved), the process values and the environment.
#pragma once

#include "app/options.h"
#include "environment/environment.h"
#include "plan/draw_settings.h"

namespace tovi {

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
