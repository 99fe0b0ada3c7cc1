// The option record and the process-wide values that the command line, the
// environment and the built-in defaults fill in that order.
#pragma once

#include <string>

namespace tovi {

inline constexpr int cellWidthPxDefault = 10;
inline constexpr int cellHeightPxDefault = 20;
inline constexpr int statusLinesTGP = 4;
inline constexpr int statusLinesTerminal = 4;
inline constexpr int statusLinesInteractive = 3;
inline constexpr int maxWidth = 10000;
inline constexpr int maxHeight = 10000;
inline constexpr int chunkSize = 4096;

inline constexpr const char* defaultAsciiChars = "@#%*+=-:. ";
inline constexpr const char* upperHalfBlock = "\xE2\x96\x80";  // U+2580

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
};

inline constexpr const char* version = TOVI_VERSION_TEXT;

}  // namespace tovi
