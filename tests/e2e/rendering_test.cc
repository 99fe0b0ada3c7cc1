// Whole runs of the binary that depend on the terminal it finds: --fit
// measures standard output, or /dev/tty when output is redirected, or falls
// back to 80 x 24.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/run_binary.h"

namespace tovi::testing {
namespace {

struct Grid {
  int rows = 0;
  int cellsInFirstRow = 0;
};

Grid gridOf(const std::string& out, const std::string& cell = "\xE2\x96\x80") {
  Grid g;
  g.rows = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  std::string first = out.substr(0, out.find('\n'));
  for (std::size_t pos = 0; (pos = first.find(cell, pos)) != std::string::npos; pos += cell.size()) {
    ++g.cellsInFirstRow;
  }
  return g;
}

TEST(Fit, MeasuresTheTerminalItFinds) {
  const std::string wide = dataPath("app/wide.png");  // 1000 x 500
  struct Case {
    std::vector<std::string> args;
    bool stdoutOnPty;
    bool ttyOnly;
    int rows, cells;
  } cases[] = {
      // 100 x 30 terminal: 26 rows free, 2 * 26 * 1000 / 500 = 104 cells.
      {{"--fit", wide}, true, false, 26, 104},
      {{"--fit", "W", wide}, true, false, 25, 100},
      {{wide, "--fit=W"}, true, false, 25, 100},
      {{"-f=w", wide}, true, false, 25, 100},
      // Output redirected: measured through the controlling terminal.
      {{"--fit=W", wide}, false, true, 25, 100},
      // No terminal at all: 80 x 24.
      {{"--fit", wide}, false, false, 20, 80},
      {{"--fit=W", wide, "--scale", "0.5"}, false, false, 10, 40},
      // Given sizes are replaced by the fit.
      {{"--fit", "-w", "7", "-h", "3", wide}, false, false, 20, 80},
  };
  for (const Case& c : cases) {
    RunOptions o;
    o.args = c.args;
    o.stdoutOnPty = c.stdoutOnPty;
    o.ptyAsControllingOnly = c.ttyOnly;
    o.ptyColumns = 100;
    o.ptyRows = 30;
    RunResult r = runTovi(o);
    ASSERT_EQ(r.status, 0) << r.err;
    Grid g = gridOf(r.out);
    EXPECT_EQ(g.rows, c.rows) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(g.cellsInFirstRow, c.cells) << c.args[0] << " " << c.args[1];
  }
}

TEST(Modes, EachTextModeWritesItsOwnCells) {
  const std::string sample = samplePicture();  // 640 x 400
  struct Case {
    const char* mode;
    const char* mustHave;
    const char* mustNotHave;
  } cases[] = {
      {"rgb", "\x1b[38;2;", "38;5;"},
      {"256", "\x1b[38;5;", "38;2;"},
      {"grayscale", "\x1b[38;2;", "38;5;"},
      {"ascii", "%", "\x1b"},
  };
  for (const Case& c : cases) {
    RunResult r = runTovi({"--mode", c.mode, "--width", "60", sample});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 19) << c.mode;  // round(0.5 * 400 * 60 / 640)
    EXPECT_NE(r.out.find(c.mustHave), std::string::npos) << c.mode;
    EXPECT_EQ(r.out.find(c.mustNotHave), std::string::npos) << c.mode;
  }
  // Grey cells repeat one level three times.
  RunResult r = runTovi({"--mode", "grayscale", "-w", "1", "-h", "1", sample});
  unsigned a, b, c;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "\x1b[38;2;%u;%u;%u", &a, &b, &c), 3);
  EXPECT_TRUE(a == b && b == c);
}

TEST(Modes, EnvironmentSuppliesDefaults) {
  const std::string sample = samplePicture();
  RunResult r = runTovi({sample}, {{"TOVI_WIDTH", "30"}, {"TOVI_MODE", "ascii"}, {"TOVI_ASCII_CHARS", "#."}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find_first_not_of("#.\n"), std::string::npos);
  EXPECT_EQ(r.out.find('\n'), 30u);
  r = runTovi({"-w", "12", sample}, {{"TOVI_WIDTH", "30"}, {"TOVI_MODE", "ascii"}});
  EXPECT_EQ(r.out.find('\n'), 12u);
}

}  // namespace
}  // namespace tovi::testing
