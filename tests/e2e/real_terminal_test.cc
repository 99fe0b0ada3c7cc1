// tovi's pixel modes shown by real terminal emulators on a private X server:
// xterm in VT340 mode decodes the Sixel stream, kitty the Kitty graphics
// protocol, each alone or inside tmux or GNU screen. A screenshot is taken
// once the window stops changing and shows what the test looks for; the
// drawn picture is located as the region that differs from the terminal's
// background (or by its own colours), and it is compared with the source as
// ImageMagick resizes it to that region: its size in pixels, the mean
// colour of each quadrant and the PSNR of the whole area.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_binary.h"
#include "e2e/screen_areas.h"
#include "e2e/terminal_window.h"
#include "support/read_file.h"

namespace tovi::testing {
namespace {

// Four flat quadrants, 400 x 300: the colours survive any palette, and a
// turn or an inversion moves them somewhere recognisable. True when written.
bool writeQuadrants(const TerminalWindow& window, const std::string& path) {
  return window.convert({"-size", "200x150", "xc:red", "xc:lime", "+append", "(", "-size", "200x150",
                         "xc:blue", "xc:white", "+append", ")", "-append", path});
}

struct TerminalCase {
  const char* name;
  const char* terminal;  // as TerminalSpec names it
  std::vector<std::string> toviArgs;
  std::map<std::string, std::string> env = {};
  int expectedWidth, expectedHeight;
  std::vector<std::string> referenceOps = {};  // ImageMagick operators giving what tovi should draw
};

class RealTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(RealTerminal, DrawsThePictureAtItsPixelSize) {
  const TerminalCase& tc = GetParam();
  TerminalWindow window({.terminal = tc.terminal, .env = tc.env});
  if (const std::string why = window.prepare(); !why.empty()) GTEST_SKIP() << why;
  const std::string fixture = window.file("quadrants.png");
  ASSERT_TRUE(writeQuadrants(window, fixture));
  std::vector<std::string> args = tc.toviArgs;
  args.push_back(fixture);
  window.startTovi(args);

  // The picture is there at its size once two screenshots in a row agree;
  // a terminal still drawing it, or drawing it somewhere else, is waited out.
  Area area;
  const std::optional<RgbPicture> shot = window.steadyScreen([&](const RgbPicture& s) {
    area = pictureArea(s);
    return (area.width() == tc.expectedWidth && area.height() == tc.expectedHeight) ||
           (!window.toviStatus().empty() && window.toviStatus() != "0\n");
  });
  if (!shot && !window.running()) {
    GTEST_SKIP() << tc.terminal << " ended before drawing anything here: " << window.terminalLog();
  }
  ASSERT_TRUE(shot) << "no steady picture of " << tc.expectedWidth << "x" << tc.expectedHeight
                    << "; the last was " << area << "; tovi's stderr: " << window.toviErrors();
  ASSERT_EQ(window.toviStatus(), "0\n") << window.toviErrors();
  ASSERT_EQ(area.width(), tc.expectedWidth) << "picture at " << area.x0 << "," << area.y0;
  ASSERT_EQ(area.height(), tc.expectedHeight) << "picture at " << area.x0 << "," << area.y0;

  const RgbPicture drawn = crop(*shot, area);
  const std::string refPath = window.file("reference.ppm");
  std::vector<std::string> refArgs = {fixture};
  refArgs.insert(refArgs.end(), tc.referenceOps.begin(), tc.referenceOps.end());
  const std::string size = std::to_string(area.width()) + "x" + std::to_string(area.height()) + "!";
  refArgs.insert(refArgs.end(), {"-filter", "Lanczos", "-resize", size, "-depth", "8", "ppm:" + refPath});
  ASSERT_TRUE(window.convert(refArgs));
  const std::optional<RgbPicture> reference = readPpm(refPath);
  ASSERT_TRUE(reference);
  ASSERT_EQ(reference->width, drawn.width);
  ASSERT_EQ(reference->height, drawn.height);

  for (int qy = 0; qy < 2; ++qy) {
    for (int qx = 0; qx < 2; ++qx) {
      const auto got = quadrantMean(drawn, qx, qy), want = quadrantMean(*reference, qx, qy);
      for (int c = 0; c < 3; ++c) {
        // Sixel carries colours in whole percent, so a channel may land a
        // few levels off; a wrong, swapped or inverted quadrant is 255 off.
        EXPECT_NEAR(got[c], want[c], 12.0) << "quadrant (" << qx << "," << qy << ") channel " << "RGB"[c];
      }
    }
  }
  EXPECT_GT(psnr(drawn, *reference), 25.0);
}

INSTANTIATE_TEST_SUITE_P(
    PixelOutput, RealTerminal,
    ::testing::Values(
        // 40 x 15 cells of the terminal's own 8 x 17 pixels, and of 13 x 27
        // at 16 points.
        TerminalCase{.name = "XtermSixel", .terminal = "xterm",
                     .toviArgs = {"--mode", "sixel", "-w", "40", "-h", "15"},
                     .expectedWidth = 320, .expectedHeight = 255},
        TerminalCase{.name = "XtermSixelLargeCells", .terminal = "xterm16",
                     .toviArgs = {"--mode", "sixel", "-w", "40", "-h", "15"},
                     .expectedWidth = 520, .expectedHeight = 405},
        // Nothing given: the window's width, 800 (600 high is within 36 rows
        // of 17); at 16 points the 20 rows of 27 pixels left free bound it:
        // 540 high, 720 wide (of 988).
        TerminalCase{.name = "XtermSixelFillsTheWindow", .terminal = "xterm",
                     .toviArgs = {"--mode", "sixel"}, .expectedWidth = 800, .expectedHeight = 600},
        TerminalCase{.name = "XtermSixelFillsTheWindowLargeCells", .terminal = "xterm16",
                     .toviArgs = {"--mode", "sixel"}, .expectedWidth = 720, .expectedHeight = 540},
        // Fitted to the window's height, and turned a quarter: standing
        // 300 x 400, 540 high is 405 wide.
        TerminalCase{.name = "XtermSixelFitLargeCells", .terminal = "xterm16",
                     .toviArgs = {"--mode", "sixel", "--fit"},
                     .expectedWidth = 720, .expectedHeight = 540},
        TerminalCase{.name = "XtermSixelTurnedLargeCells", .terminal = "xterm16",
                     .toviArgs = {"--mode", "sixel", "--rotate", "90"},
                     .expectedWidth = 405, .expectedHeight = 540, .referenceOps = {"-rotate", "-90"}},
        // Cells set by the environment win over the terminal's: width alone
        // at 8 pixels, 320 wide, the height from the 4:3 aspect ratio;
        // inverted colours.
        TerminalCase{.name = "XtermSixelInvertedSmallCells", .terminal = "xterm",
                     .toviArgs = {"--mode", "sixel", "-w", "40", "--invert"},
                     .env = {{"TOVI_CELL_WIDTH", "8"}, {"TOVI_CELL_HEIGHT", "16"}},
                     .expectedWidth = 320, .expectedHeight = 240, .referenceOps = {"-negate"}},
        // kitty's cells are 9 x 18.
        TerminalCase{.name = "KittyGraphics", .terminal = "kitty",
                     .toviArgs = {"--mode", "tgp", "-w", "40", "-h", "15"},
                     .expectedWidth = 360, .expectedHeight = 270},
        // A quarter turn counter-clockwise, into 30 x 20 cells as given.
        TerminalCase{.name = "KittyGraphicsTurned", .terminal = "kitty",
                     .toviArgs = {"--mode", "tgp", "-w", "30", "-h", "20", "--rotate", "90"},
                     .expectedWidth = 270, .expectedHeight = 360, .referenceOps = {"-rotate", "-90"}},
        // The newer kitty's cells at 12 points are 10 x 19.
        TerminalCase{.name = "NewerKittyGraphics", .terminal = "kitty-0.47",
                     .toviArgs = {"--mode", "tgp", "-w", "40", "-h", "15"},
                     .expectedWidth = 400, .expectedHeight = 285},
        // --mode auto where the variables do not name the terminal: it is
        // asked. xterm in its default identity has no Sixel (its DA1 lacks
        // the 4) and shows 24-bit colour: 40 x 15 cells of half blocks.
        TerminalCase{.name = "XtermDefaultAutoDrawsText", .terminal = "xterm-vt420",
                     .toviArgs = {"--mode", "auto", "-w", "40", "-h", "15"},
                     .expectedWidth = 320, .expectedHeight = 255},
        TerminalCase{.name = "XtermVt340AutoDrawsSixel", .terminal = "xterm",
                     .toviArgs = {"--mode", "auto", "-w", "40", "-h", "15"},
                     .expectedWidth = 320, .expectedHeight = 255},
        // 140 x 20 cells are 1120 x 340 pixels, over the 1000 x 1000 xterm
        // draws: drawn within it, 1000 x 303, instead of not at all.
        TerminalCase{.name = "XtermAutoSixelWithinItsLimit", .terminal = "xterm-wide",
                     .toviArgs = {"--mode", "auto", "-w", "140", "-h", "20"},
                     .expectedWidth = 1000, .expectedHeight = 303},
        // kitty as over ssh: its answer to the Kitty graphics query.
        TerminalCase{.name = "KittyUnnamedAutoDrawsKittyGraphics", .terminal = "kitty-unnamed",
                     .toviArgs = {"--mode", "auto", "-w", "40", "-h", "15"},
                     .expectedWidth = 360, .expectedHeight = 270}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// Inside tmux (allow-passthrough on) or GNU screen, in the terminal it runs
// in: the picture at its size at the top-left of the pane, and the line
// printed after it below it, not over it. The terminal's text is yellow,
// which no quadrant is, so the picture is found by its own colours and the
// line by the text's.
struct MultiplexerCase {
  const char* name;
  const char* multiplexer;  // "tmux" or "screen"
  const char* terminal;
  std::vector<std::string> toviArgs;
  std::map<std::string, std::string> env = {};
  int expectedWidth, expectedHeight;
};

class RealTerminalInMultiplexer : public ::testing::TestWithParam<MultiplexerCase> {};

TEST_P(RealTerminalInMultiplexer, PictureThenTheNextLineBelowIt) {
  const MultiplexerCase& tc = GetParam();
  TerminalWindow window({.terminal = tc.terminal, .foreground = "#ffff00",
                         .multiplexer = tc.multiplexer, .env = tc.env},
                        "tovi-e2e-tmux-term");
  if (const std::string why = window.prepare(); !why.empty()) GTEST_SKIP() << why;
  const std::string fixture = window.file("quadrants.png");
  ASSERT_TRUE(writeQuadrants(window, fixture));
  std::vector<std::string> args = tc.toviArgs;
  args.push_back(fixture);
  window.startTovi(args, "echo 'the next line'");

  const int quadrants[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const int yellow[3] = {255, 255, 0};
  Area picture, text;
  const std::optional<RgbPicture> shot = window.steadyScreen([&](const RgbPicture& s) {
    picture = Area();
    text = Area();
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        const std::uint8_t* p = s.at(x, y);
        if (near(p, yellow, 60)) text.add(x, y);
        for (const auto& q : quadrants) {
          if (near(p, q, 24)) picture.add(x, y);
        }
      }
    }
    // The picture at its size, and the line under it once tovi has ended.
    return picture.width() == tc.expectedWidth && picture.height() == tc.expectedHeight &&
           !text.empty() && !window.toviStatus().empty();
  });
  if (!shot && !window.running()) {
    GTEST_SKIP() << tc.terminal << " ended before drawing anything here: " << window.terminalLog();
  }
  ASSERT_TRUE(shot) << "no picture of " << tc.expectedWidth << "x" << tc.expectedHeight
                    << " and line; the last picture was " << picture << ", the text " << text
                    << "; tovi's stderr: " << window.toviErrors();
  EXPECT_EQ(window.toviStatus(), "0\n") << window.toviErrors();
  EXPECT_EQ(window.toviErrors(), "");

  // 40 x 15 cells, from the pane's top-left.
  EXPECT_EQ(picture.width(), tc.expectedWidth) << "at " << picture.x0 << "," << picture.y0;
  EXPECT_EQ(picture.height(), tc.expectedHeight) << "at " << picture.x0 << "," << picture.y0;
  EXPECT_LE(picture.x0, 4);  // the window's border and padding
  EXPECT_LE(picture.y0, 4);
  const RgbPicture drawn = crop(*shot, picture);
  for (int q = 0; q < 4; ++q) {
    const auto mean = quadrantMean(drawn, q % 2, q / 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], quadrants[q][c], 12.0) << "quadrant " << q;
  }
  // The line starts on the row under the picture's last: below it, and
  // less than two rows of text further down (27 pixels at 16 points).
  EXPECT_GT(text.y0, picture.y1) << "the line is over the picture";
  EXPECT_LT(text.y0 - picture.y1, 54) << "the line is far below the picture";
  EXPECT_LT(text.x0, 10);  // in the first column, whatever the font's bearing
}

INSTANTIATE_TEST_SUITE_P(
    PixelOutput, RealTerminalInMultiplexer,
    ::testing::Values(
        // The cells of the terminal tmux runs in, as tmux knows them: xterm's
        // 8 x 17, kitty's 9 x 18.
        MultiplexerCase{.name = "TmuxXtermSixel", .multiplexer = "tmux", .terminal = "xterm",
                        .toviArgs = {"--mode", "sixel", "-w", "40", "-h", "15"},
                        .expectedWidth = 320, .expectedHeight = 255},
        MultiplexerCase{.name = "TmuxXtermSixelLargeCells", .multiplexer = "tmux",
                        .terminal = "xterm16",
                        .toviArgs = {"--mode", "sixel", "-w", "40", "-h", "15"},
                        .expectedWidth = 520, .expectedHeight = 405},
        MultiplexerCase{.name = "TmuxKittyGraphics", .multiplexer = "tmux", .terminal = "kitty",
                        .toviArgs = {"--mode", "tgp", "-w", "40", "-h", "15"},
                        .expectedWidth = 360, .expectedHeight = 270},
        // --mode auto inside tmux: the outer terminal is asked through
        // tmux's passthrough (tmux's own DA1 answer has no Sixel).
        MultiplexerCase{.name = "TmuxXtermAutoSixel", .multiplexer = "tmux", .terminal = "xterm",
                        .toviArgs = {"--mode", "auto", "-w", "40", "-h", "15"},
                        .expectedWidth = 320, .expectedHeight = 255},
        MultiplexerCase{.name = "TmuxKittyUnnamedAutoKittyGraphics", .multiplexer = "tmux",
                        .terminal = "kitty-unnamed", .toviArgs = {"--mode", "auto", "-w", "40", "-h", "15"},
                        .expectedWidth = 360, .expectedHeight = 270},
        // screen knows no pixel sizes: the rows come from the cell size
        // given, here xterm's own (DejaVu Sans Mono at 10 points).
        MultiplexerCase{.name = "ScreenXtermSixel", .multiplexer = "screen", .terminal = "xterm",
                        .toviArgs = {"--mode", "sixel", "-w", "40", "-h", "15"},
                        .env = {{"TOVI_CELL_WIDTH", "8"}, {"TOVI_CELL_HEIGHT", "17"}},
                        .expectedWidth = 320, .expectedHeight = 255}),
    [](const ::testing::TestParamInfo<MultiplexerCase>& info) { return std::string(info.param.name); });

// The viewer in kitty, paging from a wide red photo to a narrow blue one
// and quitting: erasing the screen does not remove Kitty pictures, so each
// frame must delete the last picture itself, or its red stays beside the
// narrower blue one; after quitting the window is empty.
TEST(RealTerminalViewer, KittyPagesWithoutLeavingTheLastPicture) {
  TerminalWindow window({.terminal = "kitty", .remoteControl = true}, "tovi-e2e-kitty-viewer");
  if (const std::string why = window.prepare(); !why.empty()) GTEST_SKIP() << why;
  const std::string photos = window.file("photos");
  std::filesystem::create_directory(photos);
  // Large enough to be decoded reduced and sent while decoding.
  ASSERT_TRUE(window.convert({"-size", "2400x1500", "xc:#e01010", "-quality", "95", photos + "/a.jpg"}));
  ASSERT_TRUE(window.convert({"-size", "900x1800", "xc:#1010e0", "-quality", "95", photos + "/b.jpg"}));
  const int red[3] = {0xe0, 0x10, 0x10}, blue[3] = {0x10, 0x10, 0xe0};
  window.startTovi({"-I", "--mode", "tgp", photos});

  std::optional<RgbPicture> shot =
      window.steadyScreen([&](const RgbPicture& s) { return countNear(s, red) > 10000; });
  if (!shot && !window.running()) {
    GTEST_SKIP() << "kitty ended before drawing anything here: " << window.terminalLog();
  }
  ASSERT_TRUE(shot) << "no red picture";
  EXPECT_EQ(countNear(*shot, blue), 0);

  ASSERT_TRUE(window.press("n"));
  shot = window.steadyScreen([&](const RgbPicture& s) {
    return countNear(s, blue) > 10000 && countNear(s, red) == 0;
  });
  ASSERT_TRUE(shot) << "no blue picture alone after n: the last picture is still on the screen";

  ASSERT_TRUE(window.press("q"));
  shot = window.steadyScreen([&](const RgbPicture& s) {
    return !window.toviStatus().empty() && countNear(s, red) == 0 && countNear(s, blue) == 0;
  });
  ASSERT_TRUE(shot) << "the viewer did not end with an empty window; status " << window.toviStatus();
  EXPECT_EQ(window.toviStatus(), "0\n");
}

// The same viewer inside tmux in kitty: tmux's own erase on quit never
// reaches kitty, so without a delete passed through tmux the last picture
// stays over the shell's next lines.
TEST(RealTerminalViewer, KittyInTmuxLeavesNoPictureOnQuit) {
  TerminalWindow window({.terminal = "kitty", .foreground = "#ffff00", .multiplexer = "tmux"},
                        "tovi-e2e-kitty-tmux-viewer");
  if (const std::string why = window.prepare(); !why.empty()) GTEST_SKIP() << why;
  const std::string photos = window.file("photos");
  std::filesystem::create_directory(photos);
  ASSERT_TRUE(window.convert({"-size", "600x400", "xc:#e01010", photos + "/a.png"}));
  ASSERT_TRUE(window.convert({"-size", "300x400", "xc:#1010e0", photos + "/b.png"}));
  const int red[3] = {0xe0, 0x10, 0x10}, blue[3] = {0x10, 0x10, 0xe0};
  window.startTovi({"-I", "--mode", "tgp", photos});

  std::optional<RgbPicture> shot =
      window.steadyScreen([&](const RgbPicture& s) { return countNear(s, red) > 10000; });
  if (!shot && !window.running()) {
    GTEST_SKIP() << "kitty ended before drawing anything here: " << window.terminalLog();
  }
  ASSERT_TRUE(shot) << "no red picture";
  ASSERT_TRUE(window.press("Right"));
  shot = window.steadyScreen([&](const RgbPicture& s) {
    return countNear(s, blue) > 10000 && countNear(s, red) == 0;
  });
  ASSERT_TRUE(shot) << "no blue picture alone after Right: the last picture is still on the screen";

  ASSERT_TRUE(window.press("Escape"));
  shot = window.steadyScreen([&](const RgbPicture& s) {
    return !window.toviStatus().empty() && countNear(s, red) == 0 && countNear(s, blue) == 0;
  });
  window.keepScreenshot("kitty-tmux-viewer-quit");
  ASSERT_TRUE(shot) << "the viewer did not end, or the last picture stayed after quitting; status "
                    << window.toviStatus();
  EXPECT_EQ(window.toviStatus(), "0\n");
}

// The viewer's Sixel frame in xterm at both font sizes: the picture as wide
// as the terminal's own cells make it, and the status and help lines (the
// status line in reverse video, so on a yellow ground here; the help line
// in yellow) below it, never over it. A wide picture leaves rows under
// itself; a tall one fills the height the viewer leaves it (five rows kept
// free with the terminal's own cells), its top still on screen.
struct ViewerCase {
  const char* name;
  const char* terminal;  // "xterm" or "xterm16"
  int pictureW, pictureH;
  int expectedWidth, expectedHeight;
};

class RealTerminalViewerFrame : public ::testing::TestWithParam<ViewerCase> {};

TEST_P(RealTerminalViewerFrame, StatusLinesUnderThePicture) {
  const ViewerCase& tc = GetParam();
  TerminalWindow window({.terminal = tc.terminal, .foreground = "#ffff00"}, "tovi-e2e-xterm-viewer");
  if (const std::string why = window.prepare(); !why.empty()) GTEST_SKIP() << why;
  const std::string picture = window.file("photo.png");
  const std::string size = std::to_string(tc.pictureW) + "x" + std::to_string(tc.pictureH);
  ASSERT_TRUE(window.convert({"-size", size, "xc:#e01010", picture}));
  const int red[3] = {0xe0, 0x10, 0x10}, yellow[3] = {255, 255, 0};
  window.startTovi({"-I", "--mode", "sixel", picture});

  Area drawn, text;
  const std::optional<RgbPicture> shot = window.steadyScreen([&](const RgbPicture& s) {
    drawn = Area();
    text = Area();
    for (int y = 0; y < s.height; ++y) {
      for (int px = 0; px < s.width; ++px) {
        const std::uint8_t* p = s.at(px, y);
        if (near(p, red, 24)) drawn.add(px, y);
        if (near(p, yellow, 60)) text.add(px, y);
      }
    }
    return drawn.width() == tc.expectedWidth && drawn.height() == tc.expectedHeight &&
           text.y0 > drawn.y1;
  });
  if (!shot && !window.running()) GTEST_SKIP() << "xterm ended before drawing anything here";
  window.keepScreenshot(std::string("viewer-") + tc.name);
  ASSERT_TRUE(shot) << "no picture of " << tc.expectedWidth << "x" << tc.expectedHeight
                    << " with the status lines under it; the last picture was " << drawn
                    << ", the text " << text;
  EXPECT_EQ(drawn.width(), tc.expectedWidth) << "at " << drawn.x0 << "," << drawn.y0;
  // The whole height, from the window's top: nothing scrolled away.
  EXPECT_EQ(drawn.height(), tc.expectedHeight) << "at " << drawn.x0 << "," << drawn.y0;
  EXPECT_LE(drawn.y0, 4);
  EXPECT_GT(text.y0, drawn.y1) << "the status line is over the picture";
}

INSTANTIATE_TEST_SUITE_P(
    Sixel, RealTerminalViewerFrame,
    ::testing::Values(
        // 2:1, as wide as the window: 100 x 8 = 800 by 400 at 10 points,
        // 76 x 13 = 988 by 494 at 16.
        ViewerCase{.name = "Wide", .terminal = "xterm", .pictureW = 1600, .pictureH = 800,
                   .expectedWidth = 800, .expectedHeight = 400},
        ViewerCase{.name = "WideLargeCells", .terminal = "xterm16", .pictureW = 1600, .pictureH = 800,
                   .expectedWidth = 988, .expectedHeight = 494},
        // 1:2, as high as the rows left: (40 - 5) x 17 = 595 high, 298
        // wide; (24 - 5) x 27 = 513 high, 257 wide.
        ViewerCase{.name = "Tall", .terminal = "xterm", .pictureW = 600, .pictureH = 1200,
                   .expectedWidth = 298, .expectedHeight = 595},
        ViewerCase{.name = "TallLargeCells", .terminal = "xterm16", .pictureW = 600,
                   .pictureH = 1200, .expectedWidth = 257, .expectedHeight = 513}),
    [](const ::testing::TestParamInfo<ViewerCase>& info) { return std::string(info.param.name); });

// A picture cut short by SIGINT while the terminal is still reading it: the
// line the shell prints next must show, not vanish into an escape string
// left open (xterm's Sixel DCS, kitty's APC, each also inside tmux).
struct InterruptCase {
  const char* name;
  const char* terminal;
  const char* mode;
  bool inTmux;
  // Cells: kitty, and tmux passing Sixel on, read fast and need a longer
  // string.
  const char* width;
  const char* height;
};

class RealTerminalInterrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(RealTerminalInterrupted, TheNextLineStillShows) {
  const InterruptCase& tc = GetParam();
  TerminalWindow window({.terminal = tc.terminal, .foreground = "#ffff00",
                         .multiplexer = tc.inTmux ? "tmux" : ""},
                        "tovi-e2e-interrupted");
  if (const std::string why = window.prepare(); !why.empty()) GTEST_SKIP() << why;
  // Noise makes a long escape string, which the terminal takes a while to
  // read: the signal comes while tovi still waits to write.
  const std::string noise = window.file("noise.png");
  ASSERT_TRUE(window.convert({"-size", "300x200", "xc:", "+noise", "Random", noise}));
  window.startTovi({"-m", tc.mode, "-w", tc.width, "-h", tc.height, noise}, "echo 'the next line'");

  // tovi's process, once it sits in write(2): the terminal is behind.
  pid_t pid = 0;
  bool writing = false;
  for (int i = 0; i < 30000 && !writing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (pid == 0) pid = window.toviPid();
    if (pid == 0) continue;
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    writing = syscall >> number && number == SYS_write;
    if (!window.toviStatus().empty() || !window.running()) break;
  }
  if (!window.running()) GTEST_SKIP() << tc.terminal << " ended early: " << window.terminalLog();
  ASSERT_TRUE(writing) << "tovi never waited on the terminal; status " << window.toviStatus();
  ASSERT_EQ(::kill(pid, SIGINT), 0);

  const int yellow[3] = {255, 255, 0};
  const std::optional<RgbPicture> shot = window.steadyScreen([&](const RgbPicture& s) {
    return !window.toviStatus().empty() && countNear(s, yellow) > 50;
  });
  EXPECT_EQ(window.toviStatus(), "130\n");  // killed by SIGINT
  window.keepScreenshot(std::string("interrupted-") + tc.name);
  ASSERT_TRUE(shot) << "the line after the picture does not show";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, RealTerminalInterrupted,
    ::testing::Values(
        InterruptCase{.name = "XtermSixel", .terminal = "xterm", .mode = "sixel", .inTmux = false,
                      .width = "80", .height = "30"},
        InterruptCase{.name = "KittyGraphics", .terminal = "kitty", .mode = "tgp", .inTmux = false,
                      .width = "400", .height = "150"},
        InterruptCase{.name = "TmuxXtermSixel", .terminal = "xterm", .mode = "sixel", .inTmux = true,
                      .width = "100", .height = "36"},
        InterruptCase{.name = "TmuxKittyGraphics", .terminal = "kitty", .mode = "tgp",
                      .inTmux = true, .width = "400", .height = "150"}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

// The viewer's zoom as a person sees it, inside tmux in kitty (Kitty
// graphics) and in xterm (Sixel): a picture of four coloured quadrants,
// zoomed in three times and moved to its top-left and bottom-right corners,
// shows only that corner's colour; 0 brings back the whole picture, a step
// shows the next one; and a smaller window redraws the picture smaller
// without a key.
struct ZoomTerminalCase {
  const char* name;
  const char* terminal;
  const char* mode;
  // Inside tmux (keys and the new size from tmux), or kitty alone (keys and
  // the new size through kitty's remote control).
  bool inTmux = true;
};

class RealTerminalViewerZoom : public ::testing::TestWithParam<ZoomTerminalCase> {};

TEST_P(RealTerminalViewerZoom, CornersStepAndResize) {
  const ZoomTerminalCase& tc = GetParam();
  // White text, so that no line of it is taken for a quadrant (the help
  // line's yellow is no quadrant's colour either).
  TerminalWindow window({.terminal = tc.terminal, .foreground = "#ffffff",
                         .multiplexer = tc.inTmux ? "tmux" : "", .remoteControl = !tc.inTmux},
                        "tovi-e2e-zoom");
  if (const std::string why = window.prepare(); !why.empty()) GTEST_SKIP() << why;
  const std::string photos = window.file("photos");
  std::filesystem::create_directory(photos);
  ASSERT_TRUE(window.convert({"-size", "800x600", "xc:#e01010", "xc:#10d010", "+append", "(", "-size",
                              "800x600", "xc:#1010e0", "xc:#10d0d0", "+append", ")", "-append",
                              photos + "/a.png"}));
  ASSERT_TRUE(window.convert({"-size", "600x600", "xc:#e010e0", photos + "/b.png"}));
  const int red[3] = {0xe0, 0x10, 0x10}, green[3] = {0x10, 0xd0, 0x10}, blue[3] = {0x10, 0x10, 0xe0},
            cyan[3] = {0x10, 0xd0, 0xd0}, magenta[3] = {0xe0, 0x10, 0xe0};
  window.startTovi({"-I", "--mode", tc.mode, photos});

  const auto press = [&](const char* key, int times) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(window.press(key)) << key;
  };
  const auto keep = [&](const std::string& name) {
    window.keepScreenshot("zoom-" + std::string(tc.name) + "-" + name);
  };
  const auto all4 = [&](const RgbPicture& s) {
    return countNear(s, red) > 2000 && countNear(s, green) > 2000 && countNear(s, blue) > 2000 &&
           countNear(s, cyan) > 2000;
  };
  const auto only = [&](const int rgb[3]) {
    return [&, rgb](const RgbPicture& s) {
      int others = 0;
      for (const int* c : {red, green, blue, cyan}) {
        if (c != rgb) others += countNear(s, c);
      }
      return countNear(s, rgb) > 20000 && others == 0;
    };
  };

  std::optional<RgbPicture> shot = window.steadyScreen(all4);
  if (!shot && !window.running()) GTEST_SKIP() << tc.terminal << " ended: " << window.terminalLog();
  ASSERT_TRUE(shot) << "no picture of four quadrants";
  const Area fittedRed = areaNear(*shot, red);
  keep("fitted");

  press("+", 3);  // 300%, around the middle: still every colour
  shot = window.steadyScreen([&](const RgbPicture& s) {
    return all4(s) && areaNear(s, red).width() > fittedRed.width();
  });
  ASSERT_TRUE(shot) << "not the middle of the picture, grown, at 300%";
  keep("zoomed");
  press("h", 4);
  press("k", 4);
  shot = window.steadyScreen(only(red));
  EXPECT_TRUE(shot) << "the top-left corner is not red alone";
  keep("top-left");
  press("l", 6);
  shot = window.steadyScreen(only(green));
  EXPECT_TRUE(shot) << "the top-right corner is not green alone";
  press("j", 6);
  shot = window.steadyScreen(only(cyan));
  EXPECT_TRUE(shot) << "the bottom-right corner is not cyan alone";
  keep("bottom-right");
  press("h", 6);
  shot = window.steadyScreen(only(blue));
  EXPECT_TRUE(shot) << "the bottom-left corner is not blue alone";
  press("-", 1);
  press("0", 1);
  shot = window.steadyScreen([&](const RgbPicture& s) { return all4(s) && areaNear(s, red) == fittedRed; });
  ASSERT_TRUE(shot) << "0 did not bring back the whole picture as it was fitted";

  press("Right", 1);
  shot = window.steadyScreen(
      [&](const RgbPicture& s) { return countNear(s, magenta) > 20000 && countNear(s, red) == 0; });
  EXPECT_TRUE(shot) << "no step to the next picture";
  press("Left", 1);
  shot = window.steadyScreen([&](const RgbPicture& s) { return all4(s) && areaNear(s, red) == fittedRed; });
  ASSERT_TRUE(shot) << "the picture came back zoomed";

  // Half the window's columns and rows: the picture redrawn at about half
  // its size, no key pressed.
  if (tc.inTmux) {
    const bool kitty = tc.terminal == std::string("kitty");
    ASSERT_EQ(window.tmux({"resize-window", "-t", "v", "-x", kitty ? "44" : "50", "-y", kitty ? "16" : "20"}),
              0);
  } else {
    ASSERT_EQ(window.kittyControl({"resize-os-window", "--unit", "pixels", "--width", "400", "--height", "300"}),
              0);
  }
  shot = window.steadyScreen([&](const RgbPicture& s) {
    const Area a = areaNear(s, red);
    return all4(s) && a.width() < fittedRed.width() * 3 / 4;
  });
  EXPECT_TRUE(shot) << "the picture was not drawn again for the smaller window";
  keep("resized");
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, RealTerminalViewerZoom,
    ::testing::Values(ZoomTerminalCase{.name = "Kitty", .terminal = "kitty", .mode = "tgp", .inTmux = false},
                      ZoomTerminalCase{.name = "TmuxKitty", .terminal = "kitty", .mode = "tgp"},
                      ZoomTerminalCase{.name = "TmuxXtermSixel", .terminal = "xterm", .mode = "sixel"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::testing
