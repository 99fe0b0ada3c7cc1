#include "app/settings.h"

#include "errors/fatal.h"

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
  return s;
}

}  // namespace tovi
