// Which terminals draw Kitty pictures by Unicode placeholders: text cells of
// U+10EEEE that stand for the picture, which a multiplexer keeps in its grid
// and redraws like any text (kitty from 0.28, Ghostty). Known from the
// terminal's XTVERSION answer, as the terminal gave it or as tmux reports
// its client's (client_termtype).
#pragma once

#include <optional>
#include <string_view>

#include "terminal/answers.h"
#include "terminal/multiplexer.h"

namespace tovi {

// "kitty(0.28.0)" and later, "ghostty ..." (any case).
bool drawsUnicodePlaceholders(std::string_view version);

// The outer terminal of a tmux pane that lets pictures through draws them:
// by tmux's word on its client, else by what the terminal answered through
// the pane. GNU screen is never taken: it says nothing of its terminal.
bool outerDrawsUnicodePlaceholders(const MultiplexerPane& pane,
                                   const std::optional<TerminalAnswers>& answers);

}  // namespace tovi
