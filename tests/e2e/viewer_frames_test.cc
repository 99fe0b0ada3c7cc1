// The interactive viewer's frames from the real binary on a pseudo-terminal:
// the exact bytes of every frame in the text and pixel modes, frames made
// ahead, and the frames that are one line saying why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/run_binary.h"
#include "e2e/viewer_screen.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

// --- Text modes --------------------------------------------------------------

struct TextCase {
  const char* name;
  const char* mode;
  std::vector<std::string> extra;  // further options
  int picW, picH;
  int cols, rows;      // expected grid
  int shownW, shownH;  // size in the status line (after turning)
  const char* label;
};

class TextFrame : public ::testing::TestWithParam<TextCase> {};

// The cells must be byte for byte what the single-picture path renders for
// the same grid, each row opened by a carriage return, and the two lines
// under them at the rows the grid gives.
TEST_P(TextFrame, IsTheRendererOutputWithStatusAndHelpLines) {
  const TextCase& c = GetParam();
  ScratchDir dir("tovi-e2e-viewer");
  const std::string pic = dir.file("pic.png");
  writePicture(pic, c.picW, c.picH);

  std::vector<std::string> refArgs = {
      "--mode", c.mode, "--width", std::to_string(c.cols), "--height", std::to_string(c.rows)};
  refArgs.insert(refArgs.end(), c.extra.begin(), c.extra.end());
  refArgs.push_back(pic);
  const RunResult ref = runTovi(refArgs);
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::vector<std::string> cells = splitLines(ref.out);
  ASSERT_EQ(static_cast<int>(cells.size()), c.rows);

  std::string expected = clearFromTop + "\x1b[1;0H";
  for (const std::string& row : cells) expected += "\r" + row + "\n";
  const int lines = static_cast<int>(cells.size());
  expected += statusLine(lines + 1, "pic.png", c.shownW, c.shownH, c.label, 1, 1);
  expected += helpLine(lines + 2, true);

  std::vector<std::string> args = {"--mode", c.mode};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  args.push_back(pic);
  PtySession session(viewer(args));
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  EXPECT_EQ(session.output(), expected);
  quitAndCheck(session);
}

// 80 x 24 terminal, four rows kept free: 20 rows for the picture.
INSTANTIATE_TEST_SUITE_P(
    Viewer, TextFrame,
    ::testing::Values(
        // 80 wide would need 25 rows: limited by height, 2 x 160 x 20 / 100 = 64.
        TextCase{.name = "RgbFillsTheHeight", .mode = "rgb", .extra = {}, .picW = 160,
                 .picH = 100, .cols = 64, .rows = 20, .shownW = 160, .shownH = 100, .label = "RGB"},
        // A wide picture fills the width: (60 x 80 / 300) / 2 = 8 rows.
        TextCase{.name = "PaletteFillsTheWidth", .mode = "256", .extra = {}, .picW = 300,
                 .picH = 60, .cols = 80, .rows = 8, .shownW = 300, .shownH = 60, .label = "256"},
        // --width alone: (100 x 30 / 160) / 2 = 9 rows.
        TextCase{.name = "AsciiWidthRequested", .mode = "ascii", .extra = {"--width", "30"},
                 .picW = 160, .picH = 100, .cols = 30, .rows = 9, .shownW = 160, .shownH = 100,
                 .label = "ASCII"},
        // Turned once, by the renderer; sized and reported as 100 x 160:
        // 2 x 100 x 20 / 160 = 25 cells wide.
        TextCase{.name = "GrayscaleTurned", .mode = "grayscale", .extra = {"--rotate", "90"},
                 .picW = 160, .picH = 100, .cols = 25, .rows = 20, .shownW = 100, .shownH = 160,
                 .label = "GRAYSCALE"},
        TextCase{.name = "RgbInvertedDithered", .mode = "rgb", .extra = {"--invert", "--dither"},
                 .picW = 160, .picH = 100, .cols = 64, .rows = 20, .shownW = 160, .shownH = 100,
                 .label = "RGB"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Pixel modes -------------------------------------------------------------

struct PixelCase {
  const char* name;
  const char* mode;
  std::vector<std::string> extra;
  int picW, picH;
  int shownW, shownH;      // size in the status line (after turning)
  int displayW, displayH;  // pixels, cells of 10 x 20
  int statusRow;           // displayH / cell height + 3
  const char* file = "shot.png";  // a .jpg is made from the PNG by ImageMagick
  // The 80 x 24 window in pixels, as the terminal reports it (0 x 0: not
  // reported, cells of 10 x 20).
  int pixelWidth = 0, pixelHeight = 0;
  std::map<std::string, std::string> env = {};
};

class PixelFrame : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelFrame, PutsStatusAndHelpUnderThePicture) {
  const PixelCase& c = GetParam();
  ScratchDir dir("tovi-e2e-viewer");
  const std::string pic = dir.file(c.file);
  if (std::string_view(c.file).ends_with(".jpg")) {
    const std::string png = dir.file("source.png");
    writePicture(png, c.picW, c.picH);
    ASSERT_EQ(std::system(("convert " + png + " -quality 90 " + pic + " && rm " + png).c_str()), 0);
  } else {
    writePicture(pic, c.picW, c.picH);
  }
  std::vector<std::string> args = {"--mode", c.mode};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  args.push_back(pic);
  PtySessionOptions options = viewer(args);
  options.pixelWidth = c.pixelWidth;
  options.pixelHeight = c.pixelHeight;
  for (const auto& [k, v] : c.env) options.env[k] = v;
  PtySession session(options);
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());

  const std::string& frame = session.output();
  const bool kitty = c.mode == std::string("tgp");
  const std::string tail =
      statusLine(c.statusRow, c.file, c.shownW, c.shownH, kitty ? "TGP" : "SIXEL", 1, 1) +
      helpLine(c.statusRow + 1, false);
  ASSERT_TRUE(frame.starts_with(clearFromTop));
  ASSERT_TRUE(frame.ends_with(tail)) << frame.substr(frame.size() > 200 ? frame.size() - 200 : 0);
  const std::string picture =
      frame.substr(clearFromTop.size(), frame.size() - clearFromTop.size() - tail.size());
  if (kitty) {
    // The last frame's picture is deleted first: erasing the screen leaves
    // Kitty pictures in place.
    EXPECT_TRUE(picture.starts_with("\x1b_Ga=d\x1b\\\x1b_Ga=T,f=100,t=d,m="));
    EXPECT_TRUE(picture.ends_with("\x1b\\\n"));
    EXPECT_EQ(kittyPictureSize(picture), std::make_pair(c.displayW, c.displayH));
  } else {
    const std::string header =
        "\x1bP0;0;8q\"1;1;" + std::to_string(c.displayW) + ";" + std::to_string(c.displayH);
    EXPECT_TRUE(picture.starts_with(header)) << picture.substr(0, 40);
    EXPECT_EQ(frame.find("\x1b_G"), std::string::npos);
    EXPECT_TRUE(picture.ends_with("\x1b\\"));  // no line feed after the stream
  }
  quitAndCheck(session);
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, PixelFrame,
    ::testing::Values(
        // 800 wide gives 400 high, within (24 - 3) x 20 = 420.
        PixelCase{.name = "KittyFitsWidth", .mode = "tgp", .extra = {}, .picW = 200, .picH = 100,
                  .shownW = 200, .shownH = 100, .displayW = 800, .displayH = 400, .statusRow = 23},
        // Too tall for the width: 420 high, round(420 x 100 / 300) = 140 wide.
        // The status line lands on the last row, the help line one below.
        PixelCase{.name = "KittyFillsHeight", .mode = "tgp", .extra = {}, .picW = 100, .picH = 300,
                  .shownW = 100, .shownH = 300, .displayW = 140, .displayH = 420, .statusRow = 24},
        // --width counts pixels here.
        PixelCase{.name = "KittyWidthInPixels", .mode = "tgp", .extra = {"--width", "80"},
                  .picW = 200, .picH = 100, .shownW = 200, .shownH = 100, .displayW = 80,
                  .displayH = 40, .statusRow = 5},
        PixelCase{.name = "KittyScaled", .mode = "tgp", .extra = {"--scale", "0.5"}, .picW = 200,
                  .picH = 100, .shownW = 200, .shownH = 100, .displayW = 400, .displayH = 200,
                  .statusRow = 13},
        // A JPEG is sent while it is decoded (from its 1/2 decode here).
        PixelCase{.name = "KittyStreamedJpeg", .mode = "tgp", .extra = {}, .picW = 3200,
                  .picH = 1600, .shownW = 3200, .shownH = 1600, .displayW = 800, .displayH = 400,
                  .statusRow = 23, .file = "shot.jpg"},
        PixelCase{.name = "Sixel", .mode = "sixel", .extra = {}, .picW = 200, .picH = 100,
                  .shownW = 200, .shownH = 100, .displayW = 800, .displayH = 400, .statusRow = 23},
        PixelCase{.name = "SixelTurned", .mode = "sixel", .extra = {"--rotate", "270"},
                  .picW = 100, .picH = 200, .shownW = 200, .shownH = 100, .displayW = 800,
                  .displayH = 400, .statusRow = 23},
        // The terminal reports its cells: 8 x 17 (644 x 412 with a border
        // of 2), so 640 wide, 320 high, on 18 + 1 rows; the status line
        // under them, both lines on screen. With the terminal's own cells
        // five rows stay free, so that the help line's line feed never
        // scrolls the picture's top away: at 16 x 34, (24 - 5) x 34 = 646
        // high at most, round(646 x 100 / 300) = 215 wide, status on row
        // 646 / 34 + 3 = 22 and the help line's feed on row 24.
        PixelCase{.name = "SixelReportedSmallCells", .mode = "sixel", .extra = {}, .picW = 200,
                  .picH = 100, .shownW = 200, .shownH = 100, .displayW = 640, .displayH = 320,
                  .statusRow = 21, .file = "shot.png", .pixelWidth = 644, .pixelHeight = 412},
        PixelCase{.name = "KittyReportedLargeCells", .mode = "tgp", .extra = {}, .picW = 100,
                  .picH = 300, .shownW = 100, .shownH = 300, .displayW = 215, .displayH = 646,
                  .statusRow = 22, .file = "shot.png", .pixelWidth = 1280, .pixelHeight = 816},
        // Cells of 10 x 20 reported: the same five rows, (24 - 5) x 20 = 380.
        PixelCase{.name = "KittyReportedDefaultCells", .mode = "tgp", .extra = {}, .picW = 100,
                  .picH = 300, .shownW = 100, .shownH = 300, .displayW = 127, .displayH = 380,
                  .statusRow = 22, .file = "shot.png", .pixelWidth = 800, .pixelHeight = 480},
        // TOVI_CELL_HEIGHT still wins over the report: 12 x 20, the width
        // from the report, so the rows kept free are the terminal's five.
        // (A window under 1000 pixels: wider, the terminal is asked first
        // how large it draws Sixel.)
        PixelCase{.name = "SixelReportOverridden", .mode = "sixel", .extra = {}, .picW = 100,
                  .picH = 300, .shownW = 100, .shownH = 300, .displayW = 127, .displayH = 380,
                  .statusRow = 22, .file = "shot.png", .pixelWidth = 960, .pixelHeight = 816,
                  .env = {{"TOVI_CELL_HEIGHT", "20"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Viewer, KittyIsUsedEvenUnderITerm) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 40, 20);
  PtySessionOptions o = viewer({"--mode", "tgp", dir.file("a.png")});
  o.env["TERM_PROGRAM"] = "iTerm.app";
  PtySession session(o);
  ASSERT_TRUE(session.waitForOutput(helpText));
  EXPECT_NE(session.output().find("\x1b_Ga=T,f=100,t=d,m="), std::string::npos);
  EXPECT_EQ(session.output().find("\x1b]1337;"), std::string::npos);
  ASSERT_TRUE(session.waitForRawMode());
  quitAndCheck(session);
}

TEST(Viewer, SixelRefusalReplacesEveryPictureAndKeysStillPage) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 40, 20);
  writePicture(dir.file("b.png"), 40, 20);
  PtySessionOptions o = viewer({"--mode", "sixel", dir.path()});
  o.env["TERM_PROGRAM"] = "Apple_Terminal";
  PtySession session(o);
  const std::string refusal =
      clearFromTop + "\x1b[7mSixel not supported by this terminal (Apple_Terminal)\x1b[0m\n";
  ASSERT_TRUE(session.waitForOutput("\x1b[0m\n"));
  ASSERT_TRUE(session.waitForRawMode());
  EXPECT_EQ(session.output(), refusal);
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("n"));
  ASSERT_TRUE(session.waitForOutput("\x1b[0m\n", mark));
  EXPECT_EQ(session.outputFrom(mark), refusal);
  quitAndCheck(session);
}

// --- Frames that say why ------------------------------------------------------

// A terminal may claim any size. A text frame too large for memory is a
// one-line error, and the viewer goes on to the next picture.
TEST(Viewer, TextFrameBeyondMemoryIsAnErrorAndPagingGoesOn) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 2, 2);
  writePicture(dir.file("b.png"), 1, 4000);
  PtySessionOptions o = viewer({"--mode", "ascii", dir.file("a.png"), dir.file("b.png")});
  o.columns = 65535;
  o.rows = 65535;
  PtySession session(o);
  // 2 x 2 across 65535 columns: 65535 x 32767 cells.
  ASSERT_TRUE(session.waitForOutput("\n", 0, 20000));
  ASSERT_TRUE(session.waitForRawMode());
  EXPECT_EQ(session.output(), clearFromTop + "Error: 65535x32767 cells do not fit in memory\n");
  // 1 x 4000 is held to 65531 rows (four left free), 32 columns.
  const std::size_t mark = session.output().size();
  ASSERT_TRUE(session.sendKeys("n"));
  ASSERT_TRUE(session.waitForOutput(helpText, mark));
  EXPECT_TRUE(session.outputFrom(mark).ends_with(
      statusLine(65532, "b.png", 1, 4000, "ASCII", 2, 2) + helpLine(65533, true)));
  quitAndCheck(session);
}

// Without a controlling terminal the first picture stays, followed by the
// reason, and the run still succeeds.
TEST(Viewer, WithoutATerminalShowsTheFirstPictureAndSaysWhy) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  const RunResult r = runTovi({"-I", "--mode", "ascii", dir.file("a.png")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with(clearFromTop + "\x1b[1;0H\r"));
  // 80 x 24 when nothing can be measured: 20 rows, status on row 21.
  EXPECT_TRUE(r.out.ends_with(statusLine(21, "a.png", 20, 10, "ASCII", 1, 1) + helpLine(22, true) +
                              "Error: cannot open terminal for input\n"));
  EXPECT_EQ(r.err, "");
}

// --- Frames made ahead ---------------------------------------------------------

// Frames are made ahead and kept for the pictures next to the one shown,
// and one stands for its file only while the file's size and modification
// time are those it was read at. A file changed without either changing is
// not read again (that is what shows a kept frame was used); any other
// change, or a vanished file, is read again as without frames made ahead,
// and a frame read again is byte for byte the frame made earlier.
TEST(Viewer, AFrameMadeAheadStandsOnlyForTheUnchangedFile) {
  for (const char* mode : {"rgb", "tgp", "sixel"}) {
    SCOPED_TRACE(mode);
    ScratchDir dir("tovi-e2e-viewer");
    writePicture(dir.file("a.png"), 60, 30);
    writePicture(dir.file("b.png"), 40, 30);
    writePicture(dir.file("c.png"), 20, 30);
    const std::string b = dir.file("b.png");
    const std::string original = readFile(b);
    struct stat before {};
    ASSERT_EQ(::stat(b.c_str(), &before), 0);

    PtySession session(viewer({"--mode", mode, dir.path()}));
    ASSERT_TRUE(session.waitForOutput(helpText));
    ASSERT_TRUE(session.waitForRawMode());
    const auto frameAfter = [&](const char* keys, const std::string& end) {
      const std::size_t mark = session.output().size();
      EXPECT_TRUE(session.sendKeys(keys));
      EXPECT_TRUE(session.waitForOutput(end, mark));
      return session.outputFrom(mark);
    };
    const std::string first = session.output();
    const std::string shownB = frameAfter("n", helpText);
    EXPECT_NE(shownB.find("b.png | 40x30"), std::string::npos);
    const std::string shownC = frameAfter("n", helpText);
    EXPECT_EQ(frameAfter("p", helpText), shownB);
    EXPECT_EQ(frameAfter("p", helpText), first);

    // Other bytes of the same length, last written `later` seconds after
    // the first ones.
    const auto rewrite = [&](const std::string& bytes, int later) {
      std::ofstream(b, std::ios::binary | std::ios::trunc) << bytes;
      const timespec times[2] = {before.st_atim,
                                 {before.st_mtim.tv_sec + later, before.st_mtim.tv_nsec}};
      ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
    };
    // The same size, the same time, other bytes: the kept frame.
    std::string broken = original;
    broken[broken.size() / 2] ^= 0x55;  // a chunk's CRC fails now
    rewrite(broken, 0);
    EXPECT_EQ(frameAfter("n", helpText), shownB);

    // A new modification time: read again, and found broken.
    ASSERT_FALSE(frameAfter("p", helpText).empty());
    rewrite(broken, 5);
    const std::string error = frameAfter("n", "\n");
    EXPECT_NE(error.find("Error: "), std::string::npos) << error;
    EXPECT_EQ(error.find(helpText), std::string::npos);

    // The first bytes back, at a new time: read again, the same frame.
    EXPECT_EQ(frameAfter("n", helpText), shownC);
    rewrite(original, 10);
    EXPECT_EQ(frameAfter("p", helpText), shownB);

    // Gone: an error, not the kept frame.
    EXPECT_EQ(frameAfter("p", helpText), first);
    ASSERT_EQ(::unlink(b.c_str()), 0);
    EXPECT_EQ(frameAfter("n", "\n"),
              (mode == std::string("tgp") ? clearFromTop + "\x1b_Ga=d\x1b\\" : clearFromTop) +
                  "Error: open " + b + ": no such file or directory\n");
    quitAndCheck(session);
  }
}

}  // namespace
}  // namespace tovi::testing
