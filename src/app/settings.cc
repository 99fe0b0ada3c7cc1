#include "app/settings.h"

#include <unistd.h>

#include "errors/fatal.h"
#include "terminal/terminal.h"

namespace tovi {

DrawSettings drawSettings(const Options& opts, const ProcessValues& values, const Environment& env) {
  DrawSettings s;
  const std::optional<Mode> mode = modeNamed(opts.mode);
  // validateFlags has resolved "auto" and refused every other name.
  if (!mode) throw Fatal("Invalid mode: " + opts.mode);
  s.mode = *mode;
  s.width = opts.width;
  s.height = opts.height;
  if (!opts.fit.empty()) s.fitAxis = parseFit(opts.fit);
  s.scale = opts.scale;
  s.rotate = opts.rotate;
  s.invert = opts.invert;
  s.dither = opts.dither;
  s.character = opts.character;
  s.asciiChars = values.asciiChars;
  s.cell = CellSize{values.cellWidth, values.cellHeight};
  s.terminal = TerminalProfile::fromEnvironment(env);
  if (isPixelMode(s.mode)) attachMultiplexerPane(s.terminal, values, env);
  return s;
}

void attachMultiplexerPane(TerminalProfile& terminal, const ProcessValues& values,
                           const Environment& env) {
  if (terminal.multiplexer == Multiplexer::none) return;
  // Only the pane's own terminal goes through the multiplexer. Output
  // redirected to a file or a pipe gets the bytes it would get outside one,
  // and tmux is not asked.
  if (!isControllingTerminal(STDOUT_FILENO)) return;
  terminal.pane = queryMultiplexerPane(env);
  // Rows of a picture from the client's own cells when tmux knows them,
  // else from the cell size the sizes were worked out with.
  if (terminal.pane && terminal.pane->cellHeight <= 0) terminal.pane->cellHeight = values.cellHeight;
}

std::string_view multiplexerWarning(const TerminalProfile& terminal) {
  return terminal.pane && !terminal.pane->passthrough ? tmuxPassthroughOffWarning : "";
}

}  // namespace tovi
