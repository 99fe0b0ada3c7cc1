// The option record and the process-wide values that the command line, the
// environment and the built-in defaults fill in that order.
#pragma once

#include <string>

#include "plan/geometry.h"
#include "render/image_renderer.h"

namespace tovi {

struct Options {
  int height = 0;
  int width = 0;
  std::string mode = "rgb";
  bool invert = false;
  std::string character = upperHalfBlock;  // --char
  int rotate = 0;
  std::string fit;
  bool dither = false;
  double scale = 1.0;
  bool interactive = false;
  bool qr = false;
  std::string input;
  bool paste = false;
  std::string output;
  bool showVersion = false;
};

// Values with no command-line option; the environment may replace them.
struct ProcessValues {
  std::string asciiChars = defaultAsciiChars;
  int cellWidth = cellWidthPxDefault;
  int cellHeight = cellHeightPxDefault;
  // TOVI_CELL_WIDTH / TOVI_CELL_HEIGHT set the value: the terminal's own
  // report does not replace it.
  bool cellWidthFromEnvironment = false;
  bool cellHeightFromEnvironment = false;
};

}  // namespace tovi
