// Terminal size and the sizes pictures are drawn at: fitting to the terminal
// and the final pixel size for the graphics protocols.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tovi {

struct CellSize {
  int width;
  int height;
};

// "W" when fit is w or W (surrounding white space ignored), else "H".
std::string parseFit(std::string_view fit);

bool isPixelMode(std::string_view mode);

// Fills the terminal along one axis: cells for text modes, pixels for tgp
// and sixel.
std::pair<int, int> fitToTerminal(int imgW, int imgH, int termW, int termH, std::string_view mode,
                                  std::string_view axis, CellSize cell);

// Final pixel size for the graphics protocols; w or h of 0 is derived.
std::pair<int, int> calculateTGPSize(int imgW, int imgH, int w, int h, int termW, int termH,
                                     int statusLines, CellSize cell, double scale);

// Nearest whole number, halves away from zero.
int roundHalfAway(double x);

}  // namespace tovi
