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
  s.terminal = TerminalProfile::fromEnvironment(env);
  if (isPixelMode(s.mode)) attachMultiplexerPane(s.terminal, values, env);
  s.cell = cellSizeFor(values, s.terminal);
  return s;
}

CellSize cellSizeFrom(const ProcessValues& values, const std::optional<CellPixels>& reported) {
  CellSize cell{values.cellWidth, values.cellHeight};
  if (!reported) return cell;
  if (!values.cellWidthFromEnvironment) cell.width = reported->width;
  if (!values.cellHeightFromEnvironment) cell.height = reported->height;
  cell.measured = !values.cellWidthFromEnvironment || !values.cellHeightFromEnvironment;
  return cell;
}

CellSize cellSizeFor(const ProcessValues& values, const TerminalProfile& terminal) {
  if (values.cellWidthFromEnvironment && values.cellHeightFromEnvironment) {
    return {values.cellWidth, values.cellHeight};
  }
  if (terminal.multiplexer != Multiplexer::tmux) return cellSizeFrom(values, reportedCellPixels());
  // tmux fills in a pane's pixels even when its client has none to give;
  // only the client's cells as tmux knows them are believed.
  const std::optional<MultiplexerPane>& pane = terminal.pane;
  if (!pane || pane->cellWidth <= 0 || pane->cellHeight <= 0) return cellSizeFrom(values, std::nullopt);
  return cellSizeFrom(values, CellPixels{pane->cellWidth, pane->cellHeight});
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
  if (terminal.pane && terminal.pane->cellHeight <= 0) {
    terminal.pane->cellHeight = cellSizeFor(values, terminal).height;
  }
}

std::string_view multiplexerWarning(const TerminalProfile& terminal) {
  return terminal.pane && !terminal.pane->passthrough ? tmuxPassthroughOffWarning : "";
}

}  // namespace tovi
