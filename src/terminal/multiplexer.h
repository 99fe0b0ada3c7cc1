// Pictures through a terminal multiplexer (tmux, GNU screen). Both drop
// escape sequences they do not know (Kitty's APC, a Sixel DCS, iTerm2's
// OSC 1337) unless they come wrapped in a passthrough form, and neither
// follows what the picture does to the outer terminal's cursor. So a
// picture goes out with the outer cursor saved and restored around it, and
// then as many line feeds as the picture has rows move the multiplexer's
// cursor below it. tmux does not even move the outer cursor to the pane's
// before handing the string on, so inside tmux the picture is also placed
// where the pane's cursor is, in the outer terminal's coordinates; screen
// keeps the two in step by itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "environment/environment.h"

namespace tovi {

enum class Multiplexer { none, tmux, screen };

// Inside tmux when TMUX is set, else inside GNU screen when STY is.
Multiplexer multiplexerOf(const Environment& env);

// What tmux says of the pane we run in, asked once; for screen, which needs
// no placing, only which multiplexer it is.
struct MultiplexerPane {
  Multiplexer multiplexer = Multiplexer::tmux;
  // tmux's allow-passthrough: off (its default) drops every picture. tmux
  // before 3.3 had no such option and always passed them on; screen always
  // does.
  bool passthrough = true;
  // Where the pane lies in the outer terminal, in cells from its top-left
  // (status lines at the top included), and its height.
  int top = 0;
  int left = 0;
  int height = 0;
  // The pane's cursor when asked (tmux only).
  int cursorX = 0;
  int cursorY = 0;
  // Pixels per cell of the client's terminal; 0 when not known (screen
  // never knows).
  int cellHeight = 0;
  int cellWidth = 0;
  // tmux's word on its client, the outer terminal: its XTVERSION answer
  // ("XTerm(379)", "kitty(0.26.5)"; empty when it gave none) and the
  // features tmux uses there ("256,RGB,...": RGB is 24-bit colour).
  std::string outerTerminalType{};
  std::string outerTerminalFeatures{};

  bool outerTrueColour() const;
};

// Asks the multiplexer the environment names (see multiplexerOf) about our
// pane: tmux through queryTmuxPane; screen needs no asking.
std::optional<MultiplexerPane> queryMultiplexerPane(const Environment& env);

// Asks the tmux server named by TMUX about the pane TMUX_PANE, through
// `tmux display-message` (a few milliseconds). Nothing when TMUX is not set
// or tmux does not answer within two seconds.
std::optional<MultiplexerPane> queryTmuxPane(const Environment& env);

// Parses the answer to the query: twelve fields separated by tabs.
std::optional<MultiplexerPane> parseTmuxPane(std::string_view answer);

// ESC P tmux; <sequences with every ESC doubled> ESC \.
std::string tmuxPassthrough(std::string_view sequences);

// GNU screen hands the content of a DCS string (ESC P ... ESC \) to the
// terminal as it stands, up to 768 bytes a string. Inside one, ESC ESC
// stands for one ESC and keeps the string open until the next \. So the
// sequences go out in strings of at most 512 bytes, each of their ESCs
// ending a string as ESC ESC \ and the next string starting after it.
std::string screenPassthrough(std::string_view sequences);

// The passthrough of the pane's multiplexer.
std::string passThrough(std::string_view sequences, const MultiplexerPane& pane);

// The bytes that draw a picture's escape sequences (Kitty, iTerm2 or Sixel,
// whatever follows them left out) at the pane's cursor, `rows` cells high,
// and leave the multiplexer's cursor on the line below it. When the picture
// may not fit under the cursor, line feeds first scroll the pane to make
// room. tmux drops a passthrough string of more than about 1 MiB whole, so
// a longer picture goes out in several, each placed on its own: a Kitty
// picture one chunk to a string, a Sixel picture in strips of whole cell
// rows, each a Sixel picture of its own (see sixel_strips.h).
std::string pictureAtCursor(std::string_view sequences, int rows, const MultiplexerPane& pane);

// The same at the pane's top-left cell (inside screen: where the cursor
// is), leaving every cursor where it was: for a screen laid out by
// absolute positions (the viewer), its cursor put at the top-left first.
std::string pictureAtHome(std::string_view sequences, const MultiplexerPane& pane);

// Escapes that draw nothing where the cursor is (a picture sent to be drawn
// by Unicode placeholders, and its virtual placement) passed through to the
// outer terminal, every cursor left where it was; in several strings when
// tmux would drop one, as pictureAtCursor sends them.
std::string sequencesThroughPane(std::string_view sequences, const MultiplexerPane& pane);

// Cell rows a picture of pixelHeight pixels covers in the pane, whole rows
// counted for a partly covered last one.
int pictureRows(int pixelHeight, const MultiplexerPane& pane);

// The one line said on standard error when tmux drops pictures (screen
// never does).
inline constexpr std::string_view tmuxPassthroughOffWarning =
    "tmux does not pass pictures on (allow-passthrough is off): run tmux set -g "
    "allow-passthrough on\n";

}  // namespace tovi
