// How pictures are to be drawn, decided once from the options, the
// environment and the terminal profile, and handed to every layer below
// the command line: the single-picture path and the viewer alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plan/geometry.h"
#include "render/image_renderer.h"
#include "terminal/profile.h"

namespace tovi {

// A resolved mode: "auto" has become one of these before drawing starts.
enum class Mode { rgb, grayscale, palette256, ascii, tgp, sixel };

// "rgb", "grayscale", "256", "ascii", "tgp", "sixel".
std::string_view modeName(Mode mode);
// The mode of that name, exactly as written; nothing for any other text
// ("auto" included).
std::optional<Mode> modeNamed(std::string_view name);

inline bool isPixelMode(Mode mode) { return mode == Mode::tgp || mode == Mode::sixel; }

// The cell style of a text mode (the pixel modes have none).
TextMode textModeOf(Mode mode);

struct DrawSettings {
  Mode mode = Mode::rgb;
  // As requested, 0 for "derive": cells in the text modes; in the pixel
  // modes cells for a single picture and pixels in the viewer.
  int width = 0;
  int height = 0;
  // --fit: empty when not given, else the axis, "W" or "H".
  std::string fitAxis;
  double scale = 1.0;
  // --rotate as the turn it asks for: --rotate 360 turns nothing.
  Turn rotate;
  bool invert = false;
  bool dither = false;
  std::string character = upperHalfBlock;  // what a colour cell prints
  std::string asciiChars = defaultAsciiChars;
  CellSize cell{cellWidthPxDefault, cellHeightPxDefault};
  TerminalProfile terminal;
};

}  // namespace tovi
