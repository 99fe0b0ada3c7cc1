// Pictures through tmux. tmux drops escape sequences it does not know
// (Kitty's APC, a Sixel DCS, iTerm2's OSC 1337) unless they come wrapped in
// its passthrough form, and it does not know where the outer terminal's
// cursor is when it hands such a string on: it neither moves the cursor to
// the pane's before, nor follows what the picture does to it. So a picture
// goes out with the outer cursor saved, placed where the pane's cursor is
// (in the outer terminal's coordinates), and restored; then as many line
// feeds as the picture has rows move tmux's cursor below it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "environment/environment.h"

namespace tovi {

// What tmux says of the pane we run in, asked once.
struct TmuxPane {
  // allow-passthrough: off (tmux's default) drops every picture. tmux
  // before 3.3 had no such option and always passed them on.
  bool passthrough = true;
  // Where the pane lies in the outer terminal, in cells from its top-left
  // (status lines at the top included), and its height.
  int top = 0;
  int left = 0;
  int height = 0;
  // The pane's cursor when asked.
  int cursorX = 0;
  int cursorY = 0;
  // Pixels per cell of the client's terminal; 0 when tmux does not know.
  int cellHeight = 0;
};

// Asks the tmux server named by TMUX about the pane TMUX_PANE, through
// `tmux display-message` (a few milliseconds). Nothing when TMUX is not set
// or tmux does not answer within two seconds.
std::optional<TmuxPane> queryTmuxPane(const Environment& env);

// Parses the answer to the query: nine fields separated by tabs.
std::optional<TmuxPane> parseTmuxPane(std::string_view answer);

// ESC P tmux; <sequences with every ESC doubled> ESC \.
std::string tmuxPassthrough(std::string_view sequences);

// The bytes that draw a picture's escape sequences (Kitty, iTerm2 or Sixel,
// whatever follows them left out) at the pane's cursor, `rows` cells high,
// and leave tmux's cursor on the line below it. When the picture does not
// fit under the cursor, line feeds first scroll the pane to make room.
std::string tmuxPictureAtCursor(std::string_view sequences, int rows, const TmuxPane& pane);

// The same at the pane's top-left cell, leaving every cursor where it was:
// for a screen laid out by absolute positions (the viewer).
std::string tmuxPictureAtHome(std::string_view sequences, const TmuxPane& pane);

// Cell rows a picture of pixelHeight pixels covers in the pane, whole rows
// counted for a partly covered last one.
int tmuxPictureRows(int pixelHeight, const TmuxPane& pane);

// The one line said on standard error when tmux drops pictures.
inline constexpr std::string_view tmuxPassthroughOffWarning =
    "tmux does not pass pictures on (allow-passthrough is off): run tmux set -g "
    "allow-passthrough on\n";

}  // namespace tovi
