// The interactive viewer's zoom and pan from the real binary on a
// pseudo-terminal, and the frame drawn again for a new window size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/run_binary.h"
#include "e2e/viewer_screen.h"
#include "image/image.h"
#include "support/pictures.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

// The single-picture path's rendering of a picture file at a given size:
// cells in the text modes, the picture's escape text in the pixel modes.
std::string renderedAlone(const std::string& path, const std::string& mode,
                          std::vector<std::string> extra, int cols, int rows) {
  std::vector<std::string> args = {"--mode", mode, "--width", std::to_string(cols), "--height",
                                   std::to_string(rows)};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path);
  const RunResult r = runTovi(args);
  if (r.status != 0) throw std::runtime_error("tovi " + path + ": " + r.err);
  return r.out;
}

// A text frame's picture as the viewer writes it: home, then every row of
// the single picture's cells after a carriage return.
std::string textPicture(const std::string& cells) {
  std::string out = "\x1b[1;0H";
  for (const std::string& row : splitLines(cells)) out += "\r" + row + "\n";
  return out;
}

struct ZoomStep {
  const char* keys;
  // The zoom the frame shows: 0 for no output at all, 100 for the fitted
  // frame (the very first frame again).
  int percent;
  // The part of the upright picture it shows, when checked (w > 0).
  int x = 0, y = 0, w = 0, h = 0;
};

struct ZoomCase {
  const char* name;
  const char* mode;
  std::vector<std::string> extra;
  int picW, picH;
  int shownW, shownH;  // in the status line (turned)
  int cols, rows;      // the zoomed frame: cells, or cells of 10 x 20 pixels
  int statusRow;
  int termRows;
  std::vector<ZoomStep> steps;
};

class Zoom : public ::testing::TestWithParam<ZoomCase> {};

// Each zoomed frame is the part of the full picture that the view covers,
// drawn as the single-picture path draws that part cut out into a file of
// its own; the status line ends in the zoom. Panning stops at the picture's
// edges without a frame, - and 0 go back to the fitted frame byte for byte,
// and on the fitted picture -, 0 and the pan keys do nothing. A step shows
// the next picture fitted.
TEST_P(Zoom, CutsTheViewFromTheFullPicture) {
  const ZoomCase& c = GetParam();
  const bool pixels = c.mode == std::string("tgp") || c.mode == std::string("sixel");
  const std::string label = c.mode == std::string("tgp")     ? "TGP"
                            : c.mode == std::string("sixel") ? "SIXEL"
                                                             : "RGB";
  ScratchDir dir("tovi-e2e-viewer");
  const Image full = cornerPicture(c.picW, c.picH);
  writePng(dir.file("a.png"), full);
  writePicture(dir.file("b.png"), 20, 20);  // square: the same size turned
  std::vector<std::string> args = {"--mode", c.mode};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  args.push_back(dir.path());
  PtySessionOptions o = viewer(args);
  o.rows = c.termRows;
  PtySession session(o);
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  const std::string fitted = session.output();
  const std::string clear = clearFromTop + (c.mode == std::string("tgp") ? "\x1b_Ga=d\x1b\\" : "");

  for (const ZoomStep& step : c.steps) {
    SCOPED_TRACE(::testing::PrintToString(std::string(step.keys)));
    const std::size_t mark = session.output().size();
    ASSERT_TRUE(session.sendKeys(step.keys));
    if (step.percent == 0) continue;  // checked by the next frame starting right at mark
    if (step.percent == 100) {
      ASSERT_TRUE(session.waitForOutput(helpText, mark));
      EXPECT_EQ(session.outputFrom(mark), fitted);
      continue;
    }
    ASSERT_TRUE(session.waitForOutput(zoomedHelpText, mark));
    const std::string frame = session.outputFrom(mark);
    const std::string lines = zoomedLines(c.statusRow, "a.png", c.shownW, c.shownH, label, 1, 2,
                                          step.percent, !pixels);
    ASSERT_TRUE(frame.ends_with(lines)) << frame.substr(frame.size() > 300 ? frame.size() - 300 : 0);
    if (step.w == 0) continue;
    const std::string part = dir.file("part.png");
    writePng(part, cropOf(full, step.x, step.y, step.w, step.h));
    const std::string alone = renderedAlone(part, c.mode, c.extra, c.cols, c.rows);
    EXPECT_EQ(frame, clear + (pixels ? alone : textPicture(alone)) + lines);
  }
  // Left and Right still step, and the next picture is shown fitted.
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("+"));
  ASSERT_TRUE(session.waitForOutput(zoomedHelpText, mark));
  const std::size_t stepMark = session.output().size();
  ASSERT_TRUE(session.sendKeys("\x1b[C"));
  ASSERT_TRUE(session.waitForOutput(helpText, stepMark));
  EXPECT_NE(session.outputFrom(stepMark).find("b.png | 20x20 | " + label + " | 2/2\x1b[0m\n"),
            std::string::npos);
  const std::size_t backMark = session.output().size();
  ASSERT_TRUE(session.sendKeys("\x1b[D"));
  ASSERT_TRUE(session.waitForOutput(helpText, backMark));
  EXPECT_EQ(session.outputFrom(backMark), fitted);
  quitAndCheck(session);
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, Zoom,
    ::testing::Values(
        // 160 x 80 fills 80 x 20 cells. At 200% the view of 80 x 20 cells
        // covers half of each side; each pan moves it a third of itself.
        ZoomCase{.name = "Text", .mode = "rgb", .extra = {}, .picW = 160, .picH = 80,
                 .shownW = 160, .shownH = 80, .cols = 80, .rows = 20, .statusRow = 21,
                 .termRows = 24,
                 .steps = {{"-", 0}, {"0", 0}, {"h", 0}, {"\x1b[A", 0}, {"j", 0},
                           {"+", 150},
                           {"=", 200, 40, 20, 80, 40},
                           {"h", 200}, {"h", 200, 0, 20, 80, 40},  // the second stops at the edge
                           {"h", 0},
                           {"k", 200}, {"k", 200, 0, 0, 80, 40},
                           {"\x1b[A", 0},
                           {"\x1b[B", 200}, {"j", 200},
                           {"j", 200, 0, 40, 80, 40},
                           {"l", 200}, {"l", 200},
                           {"l", 200, 80, 40, 80, 40},
                           {"l", 0}, {"j", 0},
                           {"-", 150}, {"-", 100}, {"-", 0},
                           // A new zoom starts from the middle again.
                           {"+", 150}, {"+", 200, 40, 20, 80, 40}, {"+", 300},
                           {"0", 100}, {"0", 0}}},
        // Turned a quarter counter-clockwise: the left half of the turned
        // picture is the top half of the upright one, and its top half the
        // right half.
        ZoomCase{.name = "TextTurned", .mode = "rgb", .extra = {"--rotate", "90"}, .picW = 80,
                 .picH = 160, .shownW = 160, .shownH = 80, .cols = 80, .rows = 20, .statusRow = 21,
                 .termRows = 24,
                 .steps = {{"+", 150},
                           {"+", 200, 20, 40, 40, 80},
                           {"h", 200}, {"h", 200, 20, 0, 40, 80},
                           {"k", 200}, {"k", 200, 40, 0, 40, 80},
                           {"0", 100}}},
        // 200 x 100 fills 800 x 400 pixels, all the room there is in 23
        // rows: at 200% the view is 800 x 400 and covers half of each side.
        ZoomCase{.name = "Sixel", .mode = "sixel", .extra = {}, .picW = 200, .picH = 100,
                 .shownW = 200, .shownH = 100, .cols = 80, .rows = 20, .statusRow = 23,
                 .termRows = 23,
                 .steps = {{"+", 150},
                           {"+", 200, 50, 25, 100, 50},
                           {"l", 200}, {"l", 200, 100, 25, 100, 50},
                           {"\x1b[B", 200}, {"\x1b[B", 200, 100, 50, 100, 50},
                           {"0", 100}}},
        ZoomCase{.name = "Kitty", .mode = "tgp", .extra = {}, .picW = 200, .picH = 100,
                 .shownW = 200, .shownH = 100, .cols = 80, .rows = 20, .statusRow = 23,
                 .termRows = 23,
                 .steps = {{"+", 150},
                           {"+", 200, 50, 25, 100, 50},
                           {"h", 200}, {"h", 200, 0, 25, 100, 50},
                           {"k", 200}, {"k", 200, 0, 0, 100, 50},
                           {"-", 150},
                           {"0", 100}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A drawing is drawn again at each deeper zoom, up to the deepest, whose
// drawing would be far too large at the zoomed size: every key gives a
// frame, none an error.
TEST(Viewer, ZoomsADrawingToTheDeepest) {
  PtySession session(viewer({"--mode", "tgp", dataPath("sources/svg_shapes.svg")}));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  for (const int percent : {150, 200, 300, 400, 600, 800, 1200, 1600}) {
    SCOPED_TRACE(percent);
    const std::size_t mark = session.output().size();
    ASSERT_TRUE(session.sendKeys("+"));
    ASSERT_TRUE(session.waitForOutput(zoomedHelpText, mark));
    const std::string frame = session.outputFrom(mark);
    EXPECT_EQ(frame.find("Error"), std::string::npos);
    EXPECT_NE(frame.find(" | 1/1 | " + std::to_string(percent) + "%\x1b[0m\n"), std::string::npos);
  }
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("+"));  // the deepest already: nothing
  ASSERT_TRUE(session.sendKeys("0"));
  ASSERT_TRUE(session.waitForOutput(helpText, mark));
  EXPECT_EQ(countOf(session.outputFrom(mark), clearFromTop), 1u);
  quitAndCheck(session);
}

// A new window size draws the picture again at once, no key needed, zoomed
// in or not; the keys go on working.
TEST(Viewer, RedrawsForANewWindowSizeWithoutAKey) {
  ScratchDir dir("tovi-e2e-viewer");
  const Image full = cornerPicture(160, 80);
  writePng(dir.file("a.png"), full);
  PtySession session(viewer({"--mode", "rgb", dir.file("a.png")}));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  ASSERT_TRUE(session.sendKeys("x"));  // the key loop runs: the signal is watched

  // 40 columns: 40 x 10 cells.
  std::size_t mark = session.output().size();
  session.resize(40, 24);
  ASSERT_TRUE(session.waitForOutput(helpText, mark));
  EXPECT_EQ(session.outputFrom(mark),
            clearFromTop + textPicture(renderedAlone(dir.file("a.png"), "rgb", {}, 40, 10)) +
                statusLine(11, "a.png", 160, 80, "RGB", 1, 1) + helpLine(12, true));

  // 200% of 40 x 10 in a room of 40 x 20 cells: the whole height, the
  // middle half of the width.
  for (const char* key : {"+", "+"}) {
    mark = session.output().size();
    ASSERT_TRUE(session.sendKeys(key));
    ASSERT_TRUE(session.waitForOutput(zoomedHelpText, mark));
  }
  const std::string part = dir.file("part.png");
  writePng(part, cropOf(full, 40, 0, 80, 80));
  EXPECT_EQ(session.outputFrom(mark),
            clearFromTop + textPicture(renderedAlone(part, "rgb", {}, 40, 20)) +
                zoomedLines(21, "a.png", 160, 80, "RGB", 1, 1, 200, true));

  // Back to 80 columns, still at 200%: the middle half of both sides.
  mark = session.output().size();
  session.resize(80, 24);
  ASSERT_TRUE(session.waitForOutput(zoomedHelpText, mark));
  writePng(part, cropOf(full, 40, 20, 80, 40));
  EXPECT_EQ(session.outputFrom(mark),
            clearFromTop + textPicture(renderedAlone(part, "rgb", {}, 80, 20)) +
                zoomedLines(21, "a.png", 160, 80, "RGB", 1, 1, 200, true));
  quitAndCheck(session);

  // A named pipe's picture cannot be read again: it stays as drawn, and the
  // next key is the next frame.
  {
    const std::string fifo = dir.file("f.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string png = readFile(dir.file("a.png"));
    PtySession piped(viewer({"--mode", "rgb", fifo, dir.file("a.png")}));
    int writer = -1;
    for (int i = 0; i < 3000 && writer < 0; ++i) {
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) ::usleep(10 * 1000);
    }
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, png.data(), png.size()), static_cast<ssize_t>(png.size()));
    ::close(writer);
    ASSERT_TRUE(piped.waitForOutput(helpText));
    ASSERT_TRUE(piped.waitForRawMode());
    ASSERT_TRUE(piped.sendKeys("x"));
    mark = piped.output().size();
    // The key right after the new size: the signal is still handled first.
    piped.resize(40, 24);
    ASSERT_TRUE(piped.sendKeys("n"));
    ASSERT_TRUE(piped.waitForOutput(helpText, mark));
    const std::string after = piped.outputFrom(mark);
    EXPECT_EQ(countOf(after, clearFromTop), 1u);
    EXPECT_TRUE(after.ends_with(statusLine(11, "a.png", 160, 80, "RGB", 2, 2) + helpLine(12, true)));
    quitAndCheck(piped);
  }

  // In the pixel modes the picture's box follows the window too: 200 x 100
  // in 40 x 13 cells of 10 x 20 pixels is 400 x 200.
  writePicture(dir.file("b.png"), 200, 100);
  for (const char* mode : {"sixel", "tgp"}) {
    SCOPED_TRACE(mode);
    PtySession pixels(viewer({"--mode", mode, dir.file("b.png")}));
    ASSERT_TRUE(pixels.waitForOutput(helpText));
    ASSERT_TRUE(pixels.waitForRawMode());
    ASSERT_TRUE(pixels.sendKeys("x"));
    mark = pixels.output().size();
    pixels.resize(40, 13);
    ASSERT_TRUE(pixels.waitForOutput(helpText, mark));
    const std::string frame = pixels.outputFrom(mark);
    const std::string label = mode == std::string("tgp") ? "TGP" : "SIXEL";
    EXPECT_TRUE(frame.ends_with(statusLine(13, "b.png", 200, 100, label, 1, 1) +
                                helpLine(14, false)));
    if (mode == std::string("tgp")) {
      EXPECT_EQ(kittyPictureSize(frame), std::make_pair(400, 200));
    } else {
      EXPECT_NE(frame.find("\x1bP0;0;8q\"1;1;400;200"), std::string::npos);
    }
    quitAndCheck(pixels);
  }
}

}  // namespace
}  // namespace tovi::testing
