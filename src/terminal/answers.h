// What a terminal says about itself when asked: the questions as one batch
// of escape sequences, and the answers read back from the bytes it sends.
// Every terminal answers Primary Device Attributes (DA1), and answers in
// the order it was asked, so DA1 goes last and its answer ends the batch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal.h"

namespace tovi {

// Which questions a batch holds besides DA1, which it always ends with.
struct Questions {
  // XTVERSION: the terminal's name and version ("XTerm(379)", "kitty(0.47.4)").
  bool version = false;
  // A one-pixel Kitty graphics query (a=q, nothing shown): OK from a
  // terminal that draws Kitty pictures (kitty, Konsole, WezTerm, Ghostty).
  bool kittyGraphics = false;
  // CSI 16t (one cell in pixels) and CSI 14t (the text area in pixels), for
  // terminals whose window size reports no pixels (VTE, many ssh paths).
  bool cellPixels = false;
  // XTSMGRAPHICS: the largest Sixel picture the terminal draws (xterm draws
  // none at all beyond its limit, 1000 x 1000 unless configured; it answers
  // only the three-parameter form of the query).
  bool sixelGeometry = false;
  // DECRQSS read back of a 24-bit background set just before: a terminal
  // that shows 24-bit colour reports the colour as set (xterm, which says so
  // in no variable).
  bool trueColour = false;

  bool any() const { return version || kittyGraphics || cellPixels || sixelGeometry || trueColour; }
  Questions& operator|=(const Questions& other);
};

struct TerminalAnswers {
  // DA1 came: the terminal answered everything it was going to.
  bool complete = false;
  // XTVERSION's text as sent, empty when not asked or not answered.
  std::string version;
  // The Kitty graphics query was answered OK.
  bool kittyGraphicsOk = false;
  // DA1's attributes after "?": 4 means Sixel graphics.
  std::vector<int> deviceAttributes;
  // CSI 16t: pixels of one cell.
  std::optional<CellPixels> cellPixels;
  // CSI 14t: the text area in pixels.
  std::optional<WindowSize> textAreaPixels;
  // XTSMGRAPHICS: the largest Sixel picture, in pixels.
  std::optional<std::pair<int, int>> sixelGeometry;
  // The 24-bit background came back as set.
  bool trueColourReadBack = false;

  bool sixel() const;
};

// The bytes of one batch: the questions asked, then DA1. The Kitty query
// uses image id 31, which no picture of ours uses. A terminal that knows
// none of these strings ignores them (they are all CSI, DCS or APC strings),
// except those that print what they do not know (the Linux console; urxvt
// an APC string): only DA1 is asked there (see printsUnknownStrings).
std::string questionBatch(const Questions& questions);

// Reads the answers in `bytes` (what came back so far, possibly with keys
// typed meanwhile in between); complete once DA1's answer is among them.
// Anything that is not a well-formed answer is skipped.
TerminalAnswers parseAnswers(std::string_view bytes);

// The bytes read so far hold DA1's answer: the batch is answered.
bool answersComplete(std::string_view bytes);

}  // namespace tovi
