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

bool autoAsksTerminal(const TerminalProfile& terminal) {
  return !terminal.namesTgpTerminal && terminal.sixel;
}

Mode textModeShown(const TerminalProfile& terminal) {
  // Inside tmux or screen the colours go through the multiplexer, which
  // turns 24-bit colour into its palette unless it knows the terminal
  // takes it (tmux's RGB feature; GNU screen 4.9 by default never): the
  // outer terminal's read-back is not what shows.
  const bool answeredTrueColour = terminal.multiplexer == Multiplexer::none && terminal.answers &&
                                  terminal.answers->trueColourReadBack;
  const bool clientTrueColour = terminal.pane && terminal.pane->outerTrueColour();
  if (terminal.trueColor || answeredTrueColour || clientTrueColour) return Mode::rgb;
  if (terminal.palette256) return Mode::palette256;
  return Mode::grayscale;
}

Mode autoMode(const TerminalProfile& terminal) {
  if (terminal.namesTgpTerminal) return Mode::tgp;
  if (!terminal.sixel) return textModeShown(terminal);
  if (!terminal.answers) return Mode::sixel;
  const TerminalAnswers& answers = *terminal.answers;
  if (answers.kittyGraphicsOk) return Mode::tgp;
  if (!answers.complete || answers.sixel()) return Mode::sixel;
  return textModeShown(terminal);
}

Mode validateFlags(Options& opts, TerminalRecord& terminal, const Questions& questions) {
  if (!isModeName(opts.mode)) {
    throw Fatal("Invalid mode: " + cli::quote(opts.mode) +
                " (must be rgb, grayscale, 256, ascii, tgp, sixel, or auto)");
  }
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
    throw Fatal("Invalid scale: " + formatFloatV(opts.scale) + " (must be > 0)");
  }
  // The mode is resolved last, once every check has passed: a run refused
  // for its options asks the terminal nothing. No check depends on it.
  Mode mode = Mode::rgb;
  if (opts.mode == "auto") {
    if (questions.any()) terminal.ask(questions);
    mode = autoMode(terminal.profile());
  } else {
    mode = *modeNamed(opts.mode);
  }
  opts.mode = std::string(modeName(mode));
  return mode;
}

}  // namespace tovi
