// What the environment says the terminal is, read once from the snapshot:
// which graphics protocols it speaks and how many colours it shows, and
// whether a multiplexer (tmux, GNU screen) stands between us and it. The
// program never queries the terminal itself; inside a multiplexer it asks
// the multiplexer about its pane.
#pragma once

#include <optional>
#include <string>

#include "environment/environment.h"
#include "terminal/multiplexer.h"

namespace tovi {

// Every terminal but Apple's Terminal and iTerm2 is taken to speak Sixel
// (TERM_PROGRAM "Terminal", "iTerm.app", "Apple_Terminal" say otherwise).
bool sixelSupported(const Environment& env);
// COLORTERM holds "truecolor" or "24bit".
bool supportsTrueColor(const Environment& env);
// TERM holds "256".
bool supports256Color(const Environment& env);

struct TerminalProfile {
  std::string program;  // TERM_PROGRAM as given, named in the Sixel refusal
  bool sixel = true;    // sixelSupported
  bool trueColor = false;
  bool palette256 = false;
  // Speaks the Kitty graphics protocol by its own account: iTerm2, Ghostty,
  // WezTerm (TERM_PROGRAM, any case), kitty (TERM xterm-kitty, any case, or
  // KITTY_WINDOW_ID set).
  bool kittyGraphics = false;
  // iTerm2 itself, spelt exactly "iTerm.app": the one that gets its own
  // inline-image escape instead of the Kitty sequences.
  bool itermImages = false;
  // Inside tmux (TMUX set) or GNU screen (STY set): pictures must pass
  // through it.
  Multiplexer multiplexer = Multiplexer::none;
  // What the multiplexer says of our pane, asked only by a run that draws
  // pictures inside one; pictures are then wrapped for it.
  std::optional<MultiplexerPane> pane;

  static TerminalProfile fromEnvironment(const Environment& env);
};

}  // namespace tovi
