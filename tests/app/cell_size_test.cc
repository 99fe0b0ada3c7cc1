// Where the cell size comes from inside tmux: tmux gives a pane's terminal
// made-up pixels (16 x 32 cells) when its client reports none, so only the
// client's cells, as tmux answers them, count; TOVI_CELL_* win over both.
#include <gtest/gtest.h>

#include <optional>

#include "app/settings.h"
#include "support/fake_terminal.h"
#include "terminal/terminal_record.h"

namespace tovi {
namespace {

TEST(CellSize, InsideTmuxComesFromTheClientsCells) {
  const struct {
    const char* name;
    std::optional<int> envWidth, envHeight;
    bool queried;  // tmux answered about the pane
    int clientWidth, clientHeight;
    int width, height;
    bool measured;  // a side taken from what the terminal reports
  } cases[] = {
      {"client cells known", {}, {}, true, 8, 17, 8, 17, true},
      {"client reports no pixels", {}, {}, true, 0, 0, 10, 20, false},
      {"tmux not asked (output not the pane)", {}, {}, false, 0, 0, 10, 20, false},
      {"both variables", 12, 24, true, 8, 17, 12, 24, false},
      {"the height variable only", {}, 24, true, 8, 17, 8, 24, true},
      {"the width variable only, no client cells", 7, {}, true, 0, 0, 7, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessValues values;
    if (c.envWidth) {
      values.cellWidth = *c.envWidth;
      values.cellWidthFromEnvironment = true;
    }
    if (c.envHeight) {
      values.cellHeight = *c.envHeight;
      values.cellHeightFromEnvironment = true;
    }
    TerminalProfile terminal;
    terminal.multiplexer = Multiplexer::tmux;
    if (c.queried) {
      MultiplexerPane pane;
      pane.cellWidth = c.clientWidth;
      pane.cellHeight = c.clientHeight;
      terminal.pane = pane;
    }
    const CellSize cell = cellSizeFor(values, terminal);
    EXPECT_EQ(cell.width, c.width);
    EXPECT_EQ(cell.height, c.height);
    EXPECT_EQ(cell.measured, c.measured);
  }
}

// Outside a multiplexer: the window's pixels, else what the terminal
// answered (CSI 16t, else CSI 14t over the window's cells; VTE reports no
// pixels in its window size), TOVI_CELL_* winning over all.
TEST(CellSize, FromTheWindowElseFromTheTerminalsAnswers) {
  const struct {
    const char* name;
    WindowSize window;
    std::optional<CellPixels> cellAnswer;
    std::optional<WindowSize> areaAnswer;
    std::optional<int> envWidth;
    int width, height;
    bool measured;
  } cases[] = {
      {"the window's pixels", {80, 24, 800, 480}, CellPixels{9, 19}, {}, {}, 10, 20, true},
      {"CSI 16t", {80, 24, 0, 0}, CellPixels{9, 19}, WindowSize{0, 0, 1100, 874}, {}, 9, 19, true},
      {"CSI 14t over the cells", {110, 46, 0, 0}, {}, WindowSize{0, 0, 1100, 874}, {}, 10, 19, true},
      {"no answer", {80, 24, 0, 0}, {}, {}, {}, 10, 20, false},
      {"the width variable", {80, 24, 0, 0}, CellPixels{9, 19}, {}, 7, 7, 19, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessValues values;
    if (c.envWidth) {
      values.cellWidth = *c.envWidth;
      values.cellWidthFromEnvironment = true;
    }
    TerminalProfile terminal;
    terminal.window = c.window;
    TerminalAnswers answers;
    answers.complete = true;
    answers.cellPixels = c.cellAnswer;
    answers.textAreaPixels = c.areaAnswer;
    terminal.answers = answers;
    const CellSize cell = cellSizeFor(values, terminal);
    EXPECT_EQ(cell.width, c.width);
    EXPECT_EQ(cell.height, c.height);
    EXPECT_EQ(cell.measured, c.measured);
  }
}

// The cell size taken once with the pane's record: tmux may know the
// client's cell width and not its height, which then comes from the outer
// terminal's answer (or the default); the pane's rows use that height, and
// the cells are what the finished record says.
TEST(CellSize, WithThePaneTakenOnce) {
  const struct {
    const char* name;
    int clientWidth, clientHeight;
    const char* answer;  // through the passthrough
    int width, height, paneHeight;
    bool measured;
  } cases[] = {
      {"client cells known", 9, 17, "\x1b[6;18;8t\x1b[?62;c", 9, 17, 17, true},
      {"only the client's width", 9, 0, "\x1b[6;18;8t\x1b[?62;c", 9, 18, 18, true},
      {"only the client's width, no answer", 9, 0, "", 9, 20, 20, true},
      {"no client cells", 0, 0, "\x1b[6;18;8t\x1b[?62;c", 8, 18, 18, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    env.set("TMUX", "1");
    testing::FakeTerminal device;
    MultiplexerPane pane{Multiplexer::tmux, true};
    pane.cellWidth = c.clientWidth;
    pane.cellHeight = c.clientHeight;
    device.multiplexerPane = pane;
    device.answer = c.answer;
    TerminalRecord terminal(env, device);
    Questions questions;
    questions.cellPixels = true;
    terminal.ask(questions);
    const ProcessValues values;
    const TerminalWithCells found = withMultiplexerPane(terminal, values);
    ASSERT_TRUE(found.terminal.pane);
    EXPECT_EQ(found.terminal.pane->cellHeight, c.paneHeight);
    EXPECT_EQ(found.cell.width, c.width);
    EXPECT_EQ(found.cell.height, c.height);
    EXPECT_EQ(found.cell.measured, c.measured);
    const CellSize again = cellSizeFor(values, found.terminal);
    EXPECT_EQ(again.width, found.cell.width);
    EXPECT_EQ(again.height, found.cell.height);
  }
}

}  // namespace
}  // namespace tovi
