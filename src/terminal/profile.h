// The one record of the terminal, made once per run (see TerminalRecord):
// what the environment says it is (which graphics protocols it speaks and
// how many colours it shows), its window, whether a multiplexer (tmux, GNU
// screen) stands between us and it, and what the terminal answered when it
// was asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "environment/environment.h"
#include "terminal/answers.h"
#include "terminal/multiplexer.h"
#include "terminal/terminal.h"

namespace tovi {

// Every terminal but Apple's Terminal and iTerm2 is taken to speak Sixel
// (TERM_PROGRAM "Terminal", "iTerm.app", "Apple_Terminal" say otherwise).
bool sixelSupported(const Environment& env);
// COLORTERM holds "truecolor" or "24bit".
bool supportsTrueColor(const Environment& env);
// TERM names st ("st", "st-256color"...), which shows 24-bit colour but
// sets no COLORTERM and answers no question that would tell (its DA1 is
// alacritty's, "?6c").
bool showsTrueColourUnsaid(const Environment& env);
// The terminal shows an escape string it does not know as text: the Linux
// console (TERM linux), and urxvt, which prints the Kitty graphics query's
// payload over the first line of the picture (TERM rxvt..., or the
// COLORTERM "rxvt-xpm" or "rxvt" it sets even under another TERM).
bool printsUnknownStrings(const Environment& env);
// TERM holds "256".
bool supports256Color(const Environment& env);
// Konsole, by the KONSOLE_VERSION it sets: it keeps Sixel pictures under an
// erase from the cursor down (ESC [ J) and takes them away only with the
// whole screen's (ESC [ 2 J), tried on Konsole 22.12.
bool keepsSixelUnderPartialErase(const Environment& env);

struct TerminalProfile {
  std::string program;  // TERM_PROGRAM as given, named in the Sixel refusal
  bool sixel = true;    // sixelSupported
  bool trueColor = false;  // supportsTrueColor or showsTrueColourUnsaid
  bool palette256 = false;
  // The variables name a terminal that draws mode tgp's pictures (Kitty's
  // graphics protocol, or iTerm2's inline images for iTerm2 itself): iTerm2,
  // Ghostty, WezTerm (TERM_PROGRAM, any case), kitty (TERM xterm-kitty, any
  // case, or KITTY_WINDOW_ID set).
  bool namesTgpTerminal = false;
  // iTerm2 itself, spelt exactly "iTerm.app": the one that gets its own
  // inline-image escape instead of the Kitty sequences.
  bool itermImages = false;
  // Inside tmux (TMUX set) or GNU screen (STY set): pictures must pass
  // through it.
  Multiplexer multiplexer = Multiplexer::none;
  // What the multiplexer says of our pane, asked only by a run that draws
  // pictures inside one; pictures are then wrapped for it.
  std::optional<MultiplexerPane> pane;
  // Inside tmux whose terminal draws Kitty pictures by Unicode placeholders
  // (see placeholder_terminals.h): the id this run's Kitty pictures are sent
  // under, to be drawn by placeholder cells in the pane; 0 otherwise.
  std::uint32_t kittyPlaceholderId = 0;
  // The cell those pictures are measured in.
  CellPixels placeholderCell{};

  // The window from one TIOCGWINSZ (standard output's terminal, else the
  // controlling one); nothing when neither answers.
  std::optional<WindowSize> window;
  // Standard output is the controlling terminal and we are its foreground
  // job: the terminal may be asked.
  bool askable = false;
  // printsUnknownStrings: the terminal is asked nothing but DA1.
  bool printsUnknownStrings = false;
  // keepsSixelUnderPartialErase, or the terminal named itself Konsole.
  bool konsole = false;
  // What the terminal answered, when it was asked (inside tmux through its
  // passthrough: the outer terminal's answers).
  std::optional<TerminalAnswers> answers;

  // What the variables say, and nothing measured.
  static TerminalProfile fromEnvironment(const Environment& env);
  // The largest Sixel picture the terminal said it draws.
  std::optional<std::pair<int, int>> sixelGeometry() const {
    return answers ? answers->sixelGeometry : std::nullopt;
  }
  // Sixel pictures go only with an erase of the whole screen.
  bool keepsSixelUnderPartialErase() const {
    return konsole || (answers && answers->version.starts_with("Konsole"));
  }
};

}  // namespace tovi
