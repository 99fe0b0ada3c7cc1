#include "app/settings.h"

#include <unistd.h>

#include "app/validate.h"
#include "errors/fatal.h"
#include "pixel/kitty_placeholders.h"
#include "terminal/placeholder_terminals.h"
#include "terminal/terminal.h"

namespace tovi {

namespace {

// What the terminal answered about its cells: CSI 16t, else the text area
// (CSI 14t) over the window's cells. Inside tmux only the first: the
// outer terminal's text area is not the pane's.
std::optional<CellPixels> answeredCellPixels(const TerminalProfile& terminal) {
  if (!terminal.answers) return std::nullopt;
  const TerminalAnswers& answers = *terminal.answers;
  if (answers.cellPixels) return answers.cellPixels;
  if (!answers.textAreaPixels || !terminal.window || terminal.multiplexer != Multiplexer::none) {
    return std::nullopt;
  }
  WindowSize area = *terminal.window;
  area.pixelWidth = answers.textAreaPixels->pixelWidth;
  area.pixelHeight = answers.textAreaPixels->pixelHeight;
  return cellPixelsOf(area);
}

// What reports the cell size without asking: the window's pixels, or
// inside tmux the client's cells as tmux knows them (tmux fills in a
// pane's pixels even when its client has none to give).
std::optional<CellPixels> reportedCellPixels(const TerminalProfile& terminal) {
  if (terminal.multiplexer == Multiplexer::tmux) {
    const std::optional<MultiplexerPane>& pane = terminal.pane;
    if (!pane || pane->cellWidth <= 0 || pane->cellHeight <= 0) return std::nullopt;
    return CellPixels{pane->cellWidth, pane->cellHeight};
  }
  return terminal.window ? cellPixelsOf(*terminal.window) : std::nullopt;
}

bool cellsFromEnvironment(const ProcessValues& values) {
  return values.cellWidthFromEnvironment && values.cellHeightFromEnvironment;
}

}  // namespace

CellSize cellSizeFrom(const ProcessValues& values, const std::optional<CellPixels>& reported) {
  CellSize cell{values.cellWidth, values.cellHeight};
  if (!reported) return cell;
  if (!values.cellWidthFromEnvironment) cell.width = reported->width;
  if (!values.cellHeightFromEnvironment) cell.height = reported->height;
  cell.measured = !values.cellWidthFromEnvironment || !values.cellHeightFromEnvironment;
  return cell;
}

CellSize cellSizeFor(const ProcessValues& values, const TerminalProfile& terminal) {
  if (cellsFromEnvironment(values)) return {values.cellWidth, values.cellHeight};
  std::optional<CellPixels> reported = reportedCellPixels(terminal);
  if (!reported) reported = answeredCellPixels(terminal);
  return cellSizeFrom(values, reported);
}

CellSize cellSizeAfterResize(const ProcessValues& values, const TerminalProfile& terminal,
                             const CellSize& before) {
  if (cellsFromEnvironment(values)) return {values.cellWidth, values.cellHeight};
  const std::optional<CellPixels> reported = reportedCellPixels(terminal);
  return reported ? cellSizeFrom(values, reported) : before;
}

Questions questionsFor(const Options& opts, const ProcessValues& values, TerminalRecord& terminal) {
  Questions q;
  // The donation screen draws by the variables alone: no mode to decide.
  if (opts.mode != "auto" || opts.qr || !autoAsksTerminal(terminal.profile())) return q;
  if (terminal.profile().multiplexer == Multiplexer::tmux) terminal.pane();
  const TerminalProfile& profile = terminal.profile();
  q.version = true;
  q.kittyGraphics = true;
  q.trueColour = !profile.trueColor;
  q.sixelGeometry = true;
  q.cellPixels = !cellsFromEnvironment(values) && !reportedCellPixels(profile);
  return q;
}

TerminalWithCells withMultiplexerPane(TerminalRecord& terminal, const ProcessValues& values) {
  terminal.pane();
  TerminalWithCells found{terminal.profile(), {}};
  TerminalProfile& profile = found.terminal;
  CellSize& cell = found.cell;
  cell = cellSizeFor(values, profile);
  // Rows of a picture from the client's own cells when tmux knows them,
  // else from the cell size the sizes are worked out with. Where tmux knows
  // the client's cell width but not its height, the cells are that width
  // and the height so found.
  if (profile.pane && profile.pane->cellHeight <= 0) {
    profile.pane->cellHeight = cell.height;
    if (profile.multiplexer == Multiplexer::tmux && profile.pane->cellWidth > 0 &&
        !cellsFromEnvironment(values)) {
      cell = cellSizeFrom(values, CellPixels{profile.pane->cellWidth, profile.pane->cellHeight});
    }
  }
  // A Kitty picture inside tmux whose terminal draws Unicode placeholders is
  // drawn by them, under an id of this run's, in the cells the sizes are
  // worked out with.
  if (profile.pane && !profile.itermImages &&
      outerDrawsUnicodePlaceholders(*profile.pane, profile.answers)) {
    profile.kittyPlaceholderId = randomPlaceholderId();
    profile.placeholderCell = CellPixels{cell.width, cell.height};
  }
  return found;
}

DrawSettings drawSettings(const Options& opts, Mode mode, const ProcessValues& values,
                          TerminalRecord& terminal, const Questions& questions) {
  DrawSettings s;
  s.mode = mode;
  s.width = opts.width;
  s.height = opts.height;
  if (!opts.fit.empty()) s.fitAxis = parseFit(opts.fit);
  s.scale = opts.scale;
  s.rotate = opts.rotate;
  s.invert = opts.invert;
  s.dither = opts.dither;
  s.character = opts.character;
  s.asciiChars = values.asciiChars;
  if (isPixelMode(mode)) {
    if (questions.any()) terminal.ask(questions);
    TerminalWithCells found = withMultiplexerPane(terminal, values);
    s.terminal = std::move(found.terminal);
    s.cell = found.cell;
  } else {
    // Text goes to the pane as to any terminal: nothing to pass through,
    // and no warning about pictures tmux would drop.
    s.terminal = terminal.profile();
    s.terminal.pane.reset();
    s.cell = cellSizeFor(values, s.terminal);
  }
  return s;
}

std::string_view multiplexerWarning(const TerminalProfile& terminal) {
  return terminal.pane && !terminal.pane->passthrough ? tmuxPassthroughOffWarning : "";
}

}  // namespace tovi
