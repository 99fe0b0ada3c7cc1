// Option checks before anything is loaded, and the automatic mode choice
// from what the record of the terminal says.
#pragma once

#include <string>
#include <string_view>

#include "app/options.h"
#include "environment/environment.h"
#include "plan/draw_settings.h"
#include "terminal/answers.h"
#include "terminal/profile.h"
#include "terminal/terminal_record.h"

namespace tovi {

// Throws Fatal with the message of the first failing check; then resolves
// the mode, "auto" by autoMode (asking the terminal `questions` when the
// variables leave the choice to its answers), and returns it, its name
// also left in opts.mode.
Mode validateFlags(Options& opts, TerminalRecord& terminal, const Questions& questions);

// What "auto" gives. The variables that name a terminal decide first:
// kitty, WezTerm, Ghostty, iTerm2 get tgp; Apple's Terminal a text mode.
// For every other terminal the answers decide, when it gave any: the Kitty
// graphics query answered OK gives tgp; DA1 listing 4 (Sixel) gives sixel;
// a DA1 without it the best text mode it shows (textModeShown). Without
// answers (not asked, or nothing came back), or without DA1 among them:
// sixel.
Mode autoMode(const TerminalProfile& terminal);

// rgb where the terminal shows 24-bit colour (COLORTERM says so, or the
// colour came back as set outside a multiplexer, or tmux says its client
// has RGB), 256 where TERM holds 256, else grayscale.
Mode textModeShown(const TerminalProfile& terminal);

// For a terminal the variables do not name, whether "auto" waits on its
// answers: every terminal but those the variables name (kitty and the
// others, Apple's Terminal).
bool autoAsksTerminal(const TerminalProfile& terminal);

bool isValidRotate(int degrees);

}  // namespace tovi
