// The sizes pictures are drawn at: fitting to the terminal
// and the final pixel size for the graphics protocols.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tovi {

// Pixels per cell when the environment does not say.
inline constexpr int cellWidthPxDefault = 10;
inline constexpr int cellHeightPxDefault = 20;
// Rows kept free under a picture: for the shell's prompt after a single
// picture, for the status and help lines in the viewer.
inline constexpr int statusLinesTGP = 4;
inline constexpr int statusLinesTerminal = 4;
inline constexpr int statusLinesInteractive = 3;
// The largest width and height anyone may ask for, in cells or pixels.
inline constexpr int maxWidth = 10000;
inline constexpr int maxHeight = 10000;

struct CellSize {
  int width;
  int height;
  // The terminal reported its size in pixels and at least one side was
  // taken from that report.
  bool measured = false;
};

// The viewer's rows kept free under a pixel frame when the cells are the
// terminal's own: the margin, the status line and the help line, each
// ended by a line feed, below the picture's last row, so that no line
// feed on the last row scrolls the picture's top away. Where the cell size
// is only assumed, statusLinesInteractive.
inline constexpr int statusLinesMeasured = 5;

// "W" when fit is w or W (surrounding white space ignored), else "H".
std::string parseFit(std::string_view fit);

// Fills the terminal along one axis, freeRows rows kept free below: cells
// for the text modes, pixels for the pixel modes (tgp and sixel).
std::pair<int, int> fitToTerminal(int imgW, int imgH, int termW, int termH, int freeRows,
                                  bool pixelMode,
                                  std::string_view axis, CellSize cell);

// Final pixel size for the graphics protocols; w or h of 0 is derived.
std::pair<int, int> calculateTGPSize(int imgW, int imgH, int w, int h, int termW, int termH,
                                     int statusLines, CellSize cell, double scale);

}  // namespace tovi
