/*
 * Checks the option values in a fixed order and throws Fatal at the first bad one. validateFlags
 * tests the mode name, has resolveMode turn "auto" into a concrete mode read from the environment,
 * then goes on to rotation, size and scale. It edits opts in place, so opts.mode is already
 * replaced when a later check throws.
 */
#include "app/validate.h"

#include <cmath>

#include "app/number_syntax.h"
#include "cli/quote.h"
#include "errors/fatal.h"

namespace tovi {

namespace {

bool isModeName(std::string_view m) {
  return m == "rgb" || m == "grayscale" || m == "256" || m == "ascii" || m == "tgp" ||
         m == "sixel" || m == "auto";
}

}  // namespace

// The range test is needed beside the remainder: -90 % 90 is also 0, yet -90 is refused. Both 0
// and 360 pass.
bool isValidRotate(int degrees) { return degrees % 90 == 0 && degrees >= 0 && degrees <= 360; }

std::string resolveMode(const std::string& mode, const Environment& env) {
  if (mode != "auto") return mode;
  const TerminalProfile terminal = TerminalProfile::fromEnvironment(env);
  // The first capability found wins, so a terminal with both sixel and true color gets "sixel".
  if (terminal.kittyGraphics) return "tgp";
  if (terminal.sixel) return "sixel";
  if (terminal.trueColor) return "rgb";
  if (terminal.palette256) return "256";
  return "grayscale";
}

void validateFlags(Options& opts, const Environment& env) {
  if (!isModeName(opts.mode)) {
    throw Fatal("Invalid mode: " + cli::quote(opts.mode) +
                " (must be rgb, grayscale, 256, ascii, tgp, sixel, or auto)");
  }
  opts.mode = resolveMode(opts.mode, env);
  if (!isValidRotate(opts.rotate)) {
    throw Fatal("Invalid rotate value: " + std::to_string(opts.rotate) +
                " (must be 0, 90, 180, 270, or 360)");
  }
  if (opts.width < 0 || opts.height < 0) {
    throw Fatal("Invalid width or height: width=" + std::to_string(opts.width) +
                " height=" + std::to_string(opts.height) + " (must be >= 0)");
  }
  if (opts.width > maxWidth || opts.height > maxHeight) {
    throw Fatal("Width or height too large: width=" + std::to_string(opts.width) +
                " height=" + std::to_string(opts.height) + " (max " + std::to_string(maxWidth) + ")");
  }
  // Not-a-number and infinity are no sizes either; refuse them with the
  // same message instead of letting them reach the size arithmetic.
  if (opts.scale <= 0 || !std::isfinite(opts.scale)) {
    // Not-a-number gets past the test against 0, because that comparison is false for it; isfinite
    // is what catches it.
    throw Fatal("Invalid scale: " + formatFloatV(opts.scale) + " (must be > 0)");
  }
}

}  // namespace tovi
