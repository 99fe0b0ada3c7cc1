// tovi's pixel modes shown by real terminal emulators on a private X server:
// xterm in VT340 mode decodes the Sixel stream, kitty the Kitty graphics
// protocol. A screenshot is taken once the window stops changing, the drawn
// picture is located as the region that differs from the terminal's
// background, and it is compared with the source as ImageMagick resizes it to
// that region: its size in pixels, the mean colour of each quadrant and the
// PSNR of the whole area.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_binary.h"
#include "e2e/xvfb_session.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

// Nowhere in the fixture, nor in its inversion, so every picture pixel stands
// out from the terminal around it.
constexpr int backgroundRgb[3] = {0x40, 0x60, 0x80};
constexpr const char* backgroundName = "#406080";

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Area {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < x0 || y1 < y0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  void add(int x, int y) {
    if (empty()) {
      x0 = x1 = x;
      y0 = y1 = y;
      return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  bool operator==(const Area&) const = default;
};

int distanceToBackground(const std::uint8_t* p) {
  int d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(p[c] - backgroundRgb[c]));
  return d;
}

// The terminal's window is the bounding box of its background colour (the
// X root around it is black); the picture is the bounding box of everything
// inside the window that is clearly not background. The cursor is hidden by
// the command, and nothing else is written, so there is no text to confuse.
Area pictureArea(const RgbPicture& screen) {
  Area window;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (distanceToBackground(screen.at(x, y)) <= 6) window.add(x, y);
    }
  }
  Area picture;
  if (window.empty()) return picture;
  for (int y = window.y0; y <= window.y1; ++y) {
    for (int x = window.x0; x <= window.x1; ++x) {
      if (distanceToBackground(screen.at(x, y)) > 48) picture.add(x, y);
    }
  }
  return picture;
}

RgbPicture crop(const RgbPicture& screen, const Area& a) {
  RgbPicture out;
  out.width = a.width();
  out.height = a.height();
  out.rgb.reserve(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = a.y0; y <= a.y1; ++y) {
    const std::uint8_t* row = screen.at(a.x0, y);
    out.rgb.insert(out.rgb.end(), row, row + static_cast<std::size_t>(out.width) * 3);
  }
  return out;
}

double psnr(const RgbPicture& a, const RgbPicture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = double(a.rgb[i]) - double(b.rgb[i]);
    sum += d * d;
  }
  const double mse = sum / double(a.rgb.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Mean colour of one quadrant, leaving out a margin of a sixth of it on every
// side, where the resampling filter blends the neighbouring quadrants.
std::array<double, 3> quadrantMean(const RgbPicture& p, int qx, int qy) {
  const int qw = p.width / 2, qh = p.height / 2;
  const int x0 = qx * qw + qw / 6, x1 = qx * qw + qw - qw / 6;
  const int y0 = qy * qh + qh / 6, y1 = qy * qh + qh - qh / 6;
  std::array<double, 3> sum{};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += p.at(x, y)[c];
    }
  }
  const double n = double(x1 - x0) * double(y1 - y0);
  for (double& s : sum) s /= n;
  return sum;
}

// Four flat quadrants, 400 x 300: the colours survive any palette, and a
// turn or an inversion moves them somewhere recognisable. True when written.
bool writeQuadrants(const XvfbSession& x, const std::string& path) {
  return runToEnd({"convert", "-size", "200x150", "xc:red", "xc:lime", "+append", "(", "-size", "200x150",
                   "xc:blue", "xc:white", "+append", ")", "-append", path},
                  x.baseEnvironment(), 30) == 0;
}

// The terminal's command line up to the program it runs, in a window of
// 800 x 600 or so at the top-left, our background, `foreground` text.
// xterm's font is DejaVu Sans Mono at 10 points, 100 x 40 cells of 8 x 17
// pixels (it reports 804 x 684, its border counted in); "xterm16" is the
// same font at 16 points, 76 x 24 cells of 13 x 27 pixels (992 x 652
// reported): xterm draws no Sixel picture over 1000 pixels wide or high,
// so a picture as wide as the window stays within that. "xterm-wide" is
// 150 x 40 cells of 8 x 17, wider than that limit; "xterm-vt420" xterm in
// its default identity, which has no Sixel at all. kitty's font is pinned
// to DejaVu Sans Mono too, cells of 9 x 18 pixels; "kitty-unnamed" is
// kitty as seen over ssh, TERM xterm-256color and no KITTY_WINDOW_ID.
std::vector<std::string> terminalCommand(const std::string& terminal, const std::string& foreground,
                                         std::map<std::string, std::string>& env) {
  if (terminal == "xterm-vt420") {
    return {"xterm", "-fa", "DejaVu Sans Mono", "-fs", "10", "-bg", backgroundName, "-fg", foreground,
            "-geometry", "100x40+0+0", "-e"};
  }
  if (terminal.starts_with("xterm")) {
    const bool large = terminal == "xterm16";
    const char* geometry = large ? "76x24+0+0" : terminal == "xterm-wide" ? "150x40+0+0" : "100x40+0+0";
    // VT340 emulation with 256 colour registers: xterm's Sixel support is
    // off in its default VT420 identity and it has only 16 registers.
    return {"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 256",
            "-xrm", "XTerm*sixelScrolling: true", "-fa", "DejaVu Sans Mono", "-fs", large ? "16" : "10", "-bg",
            backgroundName, "-fg", foreground, "-geometry", geometry, "-e"};
  }
  // kitty draws with OpenGL; Xvfb has no GPU, so Mesa's software renderer.
  env["LIBGL_ALWAYS_SOFTWARE"] = "1";
  std::vector<std::string> argv = {"kitty", "--config", "NONE", "-o", "font_family=DejaVu Sans Mono", "-o",
                                   std::string("background=") + backgroundName, "-o", "foreground=" + foreground,
                                   "-o", "remember_window_size=no", "-o", "initial_window_width=800", "-o",
                                   "initial_window_height=600", "-o", "placement_strategy=top-left", "-o",
                                   "window_padding_width=0", "-o", "linux_display_server=x11"};
  if (terminal == "kitty-unnamed") {
    argv.insert(argv.end(), {"-o", "term=xterm-256color"});
    env["E2E_UNSET"] = "KITTY_WINDOW_ID";
  }
  return argv;
}

const char* programOf(const std::string& terminal) { return terminal.starts_with("kitty") ? "kitty" : "xterm"; }

struct TerminalCase {
  const char* name;
  const char* terminal;  // as terminalCommand names them
  std::vector<std::string> toviArgs;
  std::map<std::string, std::string> env;
  int expectedWidth, expectedHeight;
  std::vector<std::string> referenceOps;  // ImageMagick operators giving what tovi should draw
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class RealTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(RealTerminal, DrawsThePictureAtItsPixelSize) {
  const TerminalCase& tc = GetParam();
  for (const char* tool : {"convert", "import", programOf(tc.terminal)}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-term");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;

  const std::string fixture = dir.file("quadrants.png");
  ASSERT_TRUE(writeQuadrants(*x, fixture));

  // The shell hides the cursor, runs tovi, records how it ended, and then
  // keeps the window open until the test ends it.
  const std::string statusFile = dir.file("status"), errFile = dir.file("stderr");
  std::vector<std::string> command = {"sh", "-c",
                                      "printf '\\033[?25l'; [ -n \"$E2E_UNSET\" ] && unset $E2E_UNSET; "
                                      "\"$@\" 2>\"$E2E_ERR\"; echo $? >\"$E2E_STATUS\"; exec sleep 120",
                                      "sh", binaryPath()};
  command.insert(command.end(), tc.toviArgs.begin(), tc.toviArgs.end());
  command.push_back(fixture);

  std::map<std::string, std::string> env = x->baseEnvironment();
  env["E2E_ERR"] = errFile;
  env["E2E_STATUS"] = statusFile;
  env["LC_ALL"] = "C.UTF-8";
  for (const auto& [k, v] : tc.env) env[k] = v;

  std::vector<std::string> argv = terminalCommand(tc.terminal, "white", env);
  argv.insert(argv.end(), command.begin(), command.end());
  const std::string terminalLog = dir.file("terminal.log");
  ChildProcess terminal(argv, env, terminalLog);

  // Poll until the picture is there and two screenshots in a row agree;
  // bounded, since the terminals take a moment to start under software GL.
  std::optional<RgbPicture> last;
  Area area;
  bool stable = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string status = slurp(statusFile);
    if (!status.empty() && status != "0\n") {
      FAIL() << "tovi ended with status " << status << "stderr: " << slurp(errFile);
    }
    if (!terminal.running()) {
      GTEST_SKIP() << tc.terminal << " ended before drawing anything here: " << slurp(terminalLog);
    }
    std::optional<RgbPicture> shot = x->screenshot();
    ASSERT_TRUE(shot) << "import could not take a screenshot of " << x->display() << ": "
                      << slurp(dir.file("import.log"));
    const Area now = pictureArea(*shot);
    if (!now.empty() && last && now == area && shot->rgb == last->rgb) {
      stable = true;
      break;
    }
    area = now;
    last = std::move(shot);
  }
  ASSERT_TRUE(stable) << "no steady picture within the time limit; tovi's stderr: " << slurp(errFile)
                      << "; last area " << area.width() << "x" << area.height();
  EXPECT_EQ(slurp(statusFile), "0\n") << slurp(errFile);

  ASSERT_EQ(area.width(), tc.expectedWidth) << "picture at " << area.x0 << "," << area.y0;
  ASSERT_EQ(area.height(), tc.expectedHeight) << "picture at " << area.x0 << "," << area.y0;

  const RgbPicture drawn = crop(*last, area);
  const std::string refPath = dir.file("reference.ppm");
  std::vector<std::string> refArgs = {"convert", fixture};
  refArgs.insert(refArgs.end(), tc.referenceOps.begin(), tc.referenceOps.end());
  const std::string size = std::to_string(area.width()) + "x" + std::to_string(area.height()) + "!";
  refArgs.insert(refArgs.end(), {"-filter", "Lanczos", "-resize", size, "-depth", "8", "ppm:" + refPath});
  ASSERT_EQ(runToEnd(refArgs, x->baseEnvironment(), 30), 0);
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
        TerminalCase{"XtermSixel", "xterm", {"--mode", "sixel", "-w", "40", "-h", "15"}, {}, 320, 255, {}},
        TerminalCase{"XtermSixelLargeCells", "xterm16", {"--mode", "sixel", "-w", "40", "-h", "15"}, {}, 520, 405, {}},
        // Nothing given: the window's width, 800 (600 high is within 36 rows
        // of 17); at 16 points the 20 rows of 27 pixels left free bound it:
        // 540 high, 720 wide (of 988).
        TerminalCase{"XtermSixelFillsTheWindow", "xterm", {"--mode", "sixel"}, {}, 800, 600, {}},
        TerminalCase{"XtermSixelFillsTheWindowLargeCells", "xterm16", {"--mode", "sixel"}, {}, 720, 540, {}},
        // Fitted to the window's height, and turned a quarter: standing
        // 300 x 400, 540 high is 405 wide.
        TerminalCase{"XtermSixelFitLargeCells", "xterm16", {"--mode", "sixel", "--fit"}, {}, 720, 540, {}},
        TerminalCase{"XtermSixelTurnedLargeCells",
                     "xterm16",
                     {"--mode", "sixel", "--rotate", "90"},
                     {},
                     405,
                     540,
                     {"-rotate", "-90"}},
        // Cells set by the environment win over the terminal's: width alone
        // at 8 pixels, 320 wide, the height from the 4:3 aspect ratio;
        // inverted colours.
        TerminalCase{"XtermSixelInvertedSmallCells",
                     "xterm",
                     {"--mode", "sixel", "-w", "40", "--invert"},
                     {{"TOVI_CELL_WIDTH", "8"}, {"TOVI_CELL_HEIGHT", "16"}},
                     320,
                     240,
                     {"-negate"}},
        // kitty's cells are 9 x 18.
        TerminalCase{"KittyGraphics", "kitty", {"--mode", "tgp", "-w", "40", "-h", "15"}, {}, 360, 270, {}},
        // A quarter turn counter-clockwise, into 30 x 20 cells as given.
        TerminalCase{"KittyGraphicsTurned",
                     "kitty",
                     {"--mode", "tgp", "-w", "30", "-h", "20", "--rotate", "90"},
                     {},
                     270,
                     360,
                     {"-rotate", "-90"}},
        // --mode auto where the variables do not name the terminal: it is
        // asked. xterm in its default identity has no Sixel (its DA1 lacks
        // the 4) and shows 24-bit colour: 40 x 15 cells of half blocks.
        TerminalCase{"XtermDefaultAutoDrawsText", "xterm-vt420", {"--mode", "auto", "-w", "40", "-h", "15"}, {}, 320,
                     255, {}},
        TerminalCase{"XtermVt340AutoDrawsSixel", "xterm", {"--mode", "auto", "-w", "40", "-h", "15"}, {}, 320, 255, {}},
        // 140 x 20 cells are 1120 x 340 pixels, over the 1000 x 1000 xterm
        // draws: drawn within it, 1000 x 303, instead of not at all.
        TerminalCase{"XtermAutoSixelWithinItsLimit", "xterm-wide", {"--mode", "auto", "-w", "140", "-h", "20"}, {},
                     1000, 303, {}},
        // kitty as over ssh: its answer to the Kitty graphics query.
        TerminalCase{"KittyUnnamedAutoDrawsKittyGraphics", "kitty-unnamed", {"--mode", "auto", "-w", "40", "-h", "15"},
                     {}, 360, 270, {}}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// A screen pixel close to one colour.
bool isNear(const std::uint8_t* p, const int rgb[3]) {
  return std::abs(p[0] - rgb[0]) < 40 && std::abs(p[1] - rgb[1]) < 40 && std::abs(p[2] - rgb[2]) < 40;
}

// Pixels of the screen close to one colour.
int countNear(const RgbPicture& screen, const int rgb[3]) {
  int n = 0;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) n += isNear(screen.at(x, y), rgb);
  }
  return n;
}

// Waits for the screen to stop changing and to satisfy `ready`; the last
// screenshot, or nothing after 20 seconds.
template <typename Ready>
std::optional<RgbPicture> steadyScreen(const XvfbSession& x, Ready ready) {
  std::optional<RgbPicture> last;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::optional<RgbPicture> shot = x.screenshot();
    if (!shot) return std::nullopt;
    if (last && shot->rgb == last->rgb && ready(*shot)) return shot;
    last = std::move(shot);
  }
  return std::nullopt;
}

// Inside tmux (allow-passthrough on) or GNU screen, in the terminal it runs
// in: the picture at its size at the top-left of the pane, and the line
// printed after it below it, not over it. The terminal's text is yellow, which no
// quadrant is, so the picture is found by its own colours and the line by
// the text's.
struct MultiplexerCase {
  const char* name;
  const char* multiplexer;  // "tmux" or "screen"
  const char* terminal;
  std::vector<std::string> toviArgs;
  std::map<std::string, std::string> env;
  int expectedWidth, expectedHeight;
};

void PrintTo(const MultiplexerCase& c, std::ostream* os) { *os << c.name; }

class RealTerminalInMultiplexer : public ::testing::TestWithParam<MultiplexerCase> {};

bool near(const std::uint8_t* p, const int rgb[3], int tolerance) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - rgb[c]) > tolerance) return false;
  }
  return true;
}

TEST_P(RealTerminalInMultiplexer, PictureThenTheNextLineBelowIt) {
  const MultiplexerCase& tc = GetParam();
  for (const char* tool : {"convert", "import", tc.multiplexer, programOf(tc.terminal)}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-tmux-term");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;

  const std::string fixture = dir.file("quadrants.png");
  ASSERT_TRUE(writeQuadrants(*x, fixture));
  const std::string conf = dir.file("tmux.conf");
  std::ofstream(conf) << "set -g allow-passthrough on\nset -g status off\n";
  const std::string statusFile = dir.file("status"), errFile = dir.file("stderr");
  std::map<std::string, std::string> env = x->baseEnvironment();
  env["E2E_ERR"] = errFile;
  env["E2E_STATUS"] = statusFile;
  env["LC_ALL"] = "C.UTF-8";
  for (const auto& [k, v] : tc.env) env[k] = v;
  std::vector<std::string> command = {"tmux", "-S", dir.file("tmux.sock"), "-f", conf, "new-session"};
  if (std::string(tc.multiplexer) == "screen") {
    env["SCREENDIR"] = dir.file("screens");
    std::filesystem::create_directory(env["SCREENDIR"]);
    ::chmod(env["SCREENDIR"].c_str(), 0700);
    command = {"screen", "-c", "/dev/null", "-S", "tovi-e2e"};
  }
  const std::vector<std::string> script = {
      "sh", "-c",
      "printf '\\033[?25l'; [ -n \"$E2E_UNSET\" ] && unset $E2E_UNSET; \"$@\" 2>\"$E2E_ERR\"; "
      "echo $? >\"$E2E_STATUS\"; echo 'the next line'; exec sleep 120",
      "sh", binaryPath()};
  command.insert(command.end(), script.begin(), script.end());
  command.insert(command.end(), tc.toviArgs.begin(), tc.toviArgs.end());
  command.push_back(fixture);

  std::vector<std::string> argv = terminalCommand(tc.terminal, "#ffff00", env);
  argv.insert(argv.end(), command.begin(), command.end());
  ChildProcess terminal(argv, env, dir.file("terminal.log"));
  // The multiplexer's server outlives the terminal that started it (tmux
  // runs one of its own, screen detaches when its terminal goes): it ends
  // with the test.
  struct EndServer {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    ~EndServer() { runToEnd(argv, env, 10); }
  } endServer{std::string(tc.multiplexer) == "screen"
                  ? std::vector<std::string>{"screen", "-S", "tovi-e2e", "-X", "quit"}
                  : std::vector<std::string>{"tmux", "-S", dir.file("tmux.sock"), "kill-server"},
              env};

  const int quadrants[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const int yellow[3] = {255, 255, 0};
  const auto areas = [&](const RgbPicture& s, Area& picture, Area& text) {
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
  };
  Area picture, text;
  std::optional<RgbPicture> shot = steadyScreen(*x, [&](const RgbPicture& s) {
    areas(s, picture, text);
    return !picture.empty() && !text.empty();
  });
  if (!shot && !terminal.running()) {
    GTEST_SKIP() << tc.terminal << " ended before drawing anything here: " << slurp(dir.file("terminal.log"));
  }
  ASSERT_TRUE(shot) << "no picture and line; tovi's stderr: " << slurp(errFile);
  EXPECT_EQ(slurp(statusFile), "0\n") << slurp(errFile);
  EXPECT_EQ(slurp(errFile), "");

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
        MultiplexerCase{"TmuxXtermSixel", "tmux", "xterm", {"--mode", "sixel", "-w", "40", "-h", "15"}, {}, 320, 255},
        MultiplexerCase{"TmuxXtermSixelLargeCells", "tmux", "xterm16", {"--mode", "sixel", "-w", "40", "-h", "15"},
                        {}, 520, 405},
        MultiplexerCase{"TmuxKittyGraphics", "tmux", "kitty", {"--mode", "tgp", "-w", "40", "-h", "15"}, {}, 360, 270},
        // --mode auto inside tmux: the outer terminal is asked through
        // tmux's passthrough (tmux's own DA1 answer has no Sixel).
        MultiplexerCase{"TmuxXtermAutoSixel", "tmux", "xterm", {"--mode", "auto", "-w", "40", "-h", "15"}, {}, 320,
                        255},
        MultiplexerCase{"TmuxKittyUnnamedAutoKittyGraphics", "tmux", "kitty-unnamed",
                        {"--mode", "auto", "-w", "40", "-h", "15"}, {}, 360, 270},
        // screen knows no pixel sizes: the rows come from the cell size
        // given, here xterm's own (DejaVu Sans Mono at 10 points).
        MultiplexerCase{"ScreenXtermSixel",
                 "screen",
                 "xterm",
                 {"--mode", "sixel", "-w", "40", "-h", "15"},
                 {{"TOVI_CELL_WIDTH", "8"}, {"TOVI_CELL_HEIGHT", "17"}},
                 320,
                 255}),
    [](const ::testing::TestParamInfo<MultiplexerCase>& info) { return std::string(info.param.name); });

// The viewer in kitty, paging from a wide red photo to a narrow blue one
// and quitting: erasing the screen does not remove Kitty pictures, so each
// frame must delete the last picture itself, or its red stays beside the
// narrower blue one; after quitting the window is empty.
TEST(RealTerminalViewer, KittyPagesWithoutLeavingTheLastPicture) {
  for (const char* tool : {"convert", "import", "kitty"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-kitty-viewer");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;

  const std::string photos = dir.file("photos");
  std::filesystem::create_directory(photos);
  // Large enough to be decoded reduced and sent while decoding.
  ASSERT_EQ(runToEnd({"convert", "-size", "2400x1500", "xc:#e01010", "-quality", "95", photos + "/a.jpg"},
                     x->baseEnvironment(), 30),
            0);
  ASSERT_EQ(runToEnd({"convert", "-size", "900x1800", "xc:#1010e0", "-quality", "95", photos + "/b.jpg"},
                     x->baseEnvironment(), 30),
            0);
  const int red[3] = {0xe0, 0x10, 0x10}, blue[3] = {0x10, 0x10, 0xe0};

  const std::string statusFile = dir.file("status"), socket = "unix:" + dir.file("kitty.sock");
  std::map<std::string, std::string> env = x->baseEnvironment();
  env["LIBGL_ALWAYS_SOFTWARE"] = "1";
  env["LC_ALL"] = "C.UTF-8";
  env["E2E_STATUS"] = statusFile;
  ChildProcess terminal(
      {"kitty", "--config", "NONE", "-o", std::string("background=") + backgroundName, "-o",
       "remember_window_size=no", "-o", "initial_window_width=800", "-o", "initial_window_height=600", "-o",
       "placement_strategy=top-left", "-o", "window_padding_width=0", "-o", "linux_display_server=x11", "-o",
       "allow_remote_control=yes", "--listen-on", socket, "sh", "-c",
       "printf '\\033[?25l'; \"$@\"; echo $? >\"$E2E_STATUS\"; exec sleep 120", "sh", binaryPath(), "-I",
       "--mode", "tgp", photos},
      env, dir.file("terminal.log"));
  const auto send = [&](const char* keys) {
    return runToEnd({"kitty", "@", "--to", socket, "send-text", keys}, env, 30);
  };

  std::optional<RgbPicture> shot = steadyScreen(*x, [&](const RgbPicture& s) { return countNear(s, red) > 10000; });
  if (!shot && !terminal.running()) GTEST_SKIP() << "kitty ended before drawing anything here: " << slurp(dir.file("terminal.log"));
  ASSERT_TRUE(shot) << "no red picture";
  EXPECT_EQ(countNear(*shot, blue), 0);

  ASSERT_EQ(send("n"), 0);
  shot = steadyScreen(*x, [&](const RgbPicture& s) { return countNear(s, blue) > 10000; });
  ASSERT_TRUE(shot) << "no blue picture after n";
  EXPECT_EQ(countNear(*shot, red), 0) << "the last picture is still on the screen";

  ASSERT_EQ(send("q"), 0);
  shot = steadyScreen(*x, [&](const RgbPicture&) { return !slurp(statusFile).empty(); });
  ASSERT_TRUE(shot) << "the viewer did not end";
  EXPECT_EQ(slurp(statusFile), "0\n");
  EXPECT_EQ(countNear(*shot, red), 0);
  EXPECT_EQ(countNear(*shot, blue), 0);
}

// The same viewer inside tmux in kitty: tmux's own erase on quit never
// reaches kitty, so without a delete passed through tmux the last picture
// stays over the shell's next lines.
TEST(RealTerminalViewer, KittyInTmuxLeavesNoPictureOnQuit) {
  for (const char* tool : {"convert", "import", "kitty", "tmux"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-kitty-tmux-viewer");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;

  const std::string photos = dir.file("photos");
  std::filesystem::create_directory(photos);
  ASSERT_EQ(runToEnd({"convert", "-size", "600x400", "xc:#e01010", photos + "/a.png"}, x->baseEnvironment(), 30), 0);
  ASSERT_EQ(runToEnd({"convert", "-size", "300x400", "xc:#1010e0", photos + "/b.png"}, x->baseEnvironment(), 30), 0);
  const int red[3] = {0xe0, 0x10, 0x10}, blue[3] = {0x10, 0x10, 0xe0};

  const std::string statusFile = dir.file("status"), conf = dir.file("tmux.conf");
  std::ofstream(conf) << "set -g allow-passthrough on\nset -g status off\n";
  std::map<std::string, std::string> env = x->baseEnvironment();
  env["LC_ALL"] = "C.UTF-8";
  env["E2E_STATUS"] = statusFile;
  std::vector<std::string> argv = terminalCommand("kitty", "#ffff00", env);
  const std::vector<std::string> tmux = {"tmux", "-S", dir.file("tmux.sock"), "-f", conf};
  argv.insert(argv.end(), tmux.begin(), tmux.end());
  const std::vector<std::string> session = {
      "new-session", "-s", "v", "sh", "-c",
      "printf '\\033[?25l'; \"$@\"; echo $? >\"$E2E_STATUS\"; exec sleep 120", "sh", binaryPath(), "-I",
      "--mode", "tgp", photos};
  argv.insert(argv.end(), session.begin(), session.end());
  ChildProcess terminal(argv, env, dir.file("terminal.log"));
  struct EndServer {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    ~EndServer() { runToEnd(argv, env, 10); }
  } endServer{{"tmux", "-S", dir.file("tmux.sock"), "kill-server"}, env};
  const auto send = [&](const char* key) {
    return runToEnd({"tmux", "-S", dir.file("tmux.sock"), "send-keys", "-t", "v", key}, env, 30);
  };

  std::optional<RgbPicture> shot = steadyScreen(*x, [&](const RgbPicture& s) { return countNear(s, red) > 10000; });
  if (!shot && !terminal.running()) GTEST_SKIP() << "kitty ended before drawing anything here: " << slurp(dir.file("terminal.log"));
  ASSERT_TRUE(shot) << "no red picture";
  ASSERT_EQ(send("Right"), 0);
  shot = steadyScreen(*x, [&](const RgbPicture& s) { return countNear(s, blue) > 10000; });
  ASSERT_TRUE(shot) << "no blue picture after Right";
  EXPECT_EQ(countNear(*shot, red), 0) << "the last picture is still on the screen";

  ASSERT_EQ(send("Escape"), 0);
  shot = steadyScreen(*x, [&](const RgbPicture&) { return !slurp(statusFile).empty(); });
  ASSERT_TRUE(shot) << "the viewer did not end";
  EXPECT_EQ(slurp(statusFile), "0\n");
  EXPECT_EQ(countNear(*shot, red), 0);
  EXPECT_EQ(countNear(*shot, blue), 0) << "the last picture stayed after quitting";
  runToEnd({"import", "-window", "root", dir.file("after-quit.png")}, x->baseEnvironment(), 30);
  if (const char* keep = std::getenv("TOVI_E2E_SCREENSHOTS")) {
    std::filesystem::copy_file(dir.file("after-quit.png"), std::string(keep) + "/kitty-tmux-viewer-quit.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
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
  int expectedWidth;
  int expectedHeight;
};

void PrintTo(const ViewerCase& c, std::ostream* os) { *os << c.name; }

class RealTerminalViewerFrame : public ::testing::TestWithParam<ViewerCase> {};

TEST_P(RealTerminalViewerFrame, StatusLinesUnderThePicture) {
  const ViewerCase& tc = GetParam();
  for (const char* tool : {"convert", "import", "xterm"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-xterm-viewer");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;
  const std::string picture = dir.file("photo.png");
  const std::string size = std::to_string(tc.pictureW) + "x" + std::to_string(tc.pictureH);
  ASSERT_EQ(runToEnd({"convert", "-size", size, "xc:#e01010", picture}, x->baseEnvironment(), 30), 0);
  const int red[3] = {0xe0, 0x10, 0x10}, yellow[3] = {255, 255, 0};

  std::map<std::string, std::string> env = x->baseEnvironment();
  env["LC_ALL"] = "C.UTF-8";
  std::vector<std::string> argv = terminalCommand(tc.terminal, "#ffff00", env);
  argv.insert(argv.end(), {"sh", "-c", "printf '\\033[?25l'; \"$@\"; exec sleep 120", "sh", binaryPath(), "-I",
                           "--mode", "sixel", picture});
  ChildProcess terminal(argv, env, dir.file("terminal.log"));

  Area drawn, text;
  std::optional<RgbPicture> shot = steadyScreen(*x, [&](const RgbPicture& s) {
    drawn = Area();
    text = Area();
    for (int y = 0; y < s.height; ++y) {
      for (int px = 0; px < s.width; ++px) {
        const std::uint8_t* p = s.at(px, y);
        if (near(p, red, 24)) drawn.add(px, y);
        if (near(p, yellow, 60)) text.add(px, y);
      }
    }
    return !drawn.empty() && !text.empty();
  });
  if (!shot && !terminal.running()) GTEST_SKIP() << "xterm ended before drawing anything here";
  ASSERT_TRUE(shot) << "no picture and status lines";
  runToEnd({"import", "-window", "root", dir.file("shot.png")}, x->baseEnvironment(), 30);
  if (const char* keep = std::getenv("TOVI_E2E_SCREENSHOTS")) {
    std::filesystem::copy_file(dir.file("shot.png"), std::string(keep) + "/viewer-" + tc.name + ".png",
                               std::filesystem::copy_options::overwrite_existing);
  }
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
        ViewerCase{"Wide", "xterm", 1600, 800, 800, 400},
        ViewerCase{"WideLargeCells", "xterm16", 1600, 800, 988, 494},
        // 1:2, as high as the rows left: (40 - 5) x 17 = 595 high, 298
        // wide; (24 - 5) x 27 = 513 high, 257 wide.
        ViewerCase{"Tall", "xterm", 600, 1200, 298, 595},
        ViewerCase{"TallLargeCells", "xterm16", 600, 1200, 257, 513}),
    [](const ::testing::TestParamInfo<ViewerCase>& info) { return std::string(info.param.name); });

// A picture cut short by SIGINT while the terminal is still reading it: the
// line the shell prints next must show, not vanish into an escape string
// left open (xterm's Sixel DCS, kitty's APC, each also inside tmux).
struct InterruptCase {
  const char* name;
  const char* terminal;
  const char* mode;
  bool inTmux;
  const char* width;  // cells: kitty, and tmux passing Sixel on, read fast and need a longer string
  const char* height;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class RealTerminalInterrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(RealTerminalInterrupted, TheNextLineStillShows) {
  const InterruptCase& tc = GetParam();
  for (const char* tool : {"convert", "import", tc.terminal, tc.inTmux ? "tmux" : "sh"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-interrupted");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;
  // Noise makes a long escape string, which the terminal takes a while to
  // read: the signal comes while tovi still waits to write.
  const std::string noise = dir.file("noise.png");
  ASSERT_EQ(runToEnd({"convert", "-size", "300x200", "xc:", "+noise", "Random", noise}, x->baseEnvironment(), 30), 0);

  const std::string script = dir.file("run.sh"), pidFile = dir.file("pid"), statusFile = dir.file("status");
  std::ofstream(script) << "printf '\\033[?25l'\n"
                           "sh -c 'echo $$ > \"$E2E_PID\"; exec \"$@\"' sh \"$@\" 2>/dev/null\n"
                           "echo $? > \"$E2E_STATUS\"\n"
                           "echo 'the next line'\n"
                           "exec sleep 120\n";
  std::map<std::string, std::string> env = x->baseEnvironment();
  env["LC_ALL"] = "C.UTF-8";
  env["E2E_PID"] = pidFile;
  env["E2E_STATUS"] = statusFile;
  std::vector<std::string> argv = terminalCommand(tc.terminal, "#ffff00", env);
  if (tc.inTmux) {
    const std::string conf = dir.file("tmux.conf");
    std::ofstream(conf) << "set -g allow-passthrough on\nset -g status off\n";
    argv.insert(argv.end(), {"tmux", "-S", dir.file("tmux.sock"), "-f", conf, "new-session"});
  }
  argv.insert(argv.end(), {"sh", script, binaryPath(), "-m", tc.mode, "-w", tc.width, "-h", tc.height, noise});
  ChildProcess terminal(argv, env, dir.file("terminal.log"));
  struct EndServer {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    ~EndServer() {
      if (!argv.empty()) runToEnd(argv, env, 10);
    }
  } endServer{tc.inTmux ? std::vector<std::string>{"tmux", "-S", dir.file("tmux.sock"), "kill-server"}
                        : std::vector<std::string>{},
              env};

  // tovi's process, once it sits in write(2): the terminal is behind.
  pid_t pid = 0;
  bool writing = false;
  for (int i = 0; i < 2000 && !writing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid == 0) pid = static_cast<pid_t>(std::atol(slurp(pidFile).c_str()));
    if (pid == 0) continue;
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    writing = syscall >> number && number == SYS_write;
    if (!slurp(statusFile).empty()) break;
  }
  if (!terminal.running()) GTEST_SKIP() << tc.terminal << " ended early: " << slurp(dir.file("terminal.log"));
  ASSERT_TRUE(writing) << "tovi never waited on the terminal; status " << slurp(statusFile);
  ASSERT_EQ(::kill(pid, SIGINT), 0);

  const int yellow[3] = {255, 255, 0};
  std::optional<RgbPicture> shot = steadyScreen(*x, [&](const RgbPicture& s) {
    return !slurp(statusFile).empty() && countNear(s, yellow) > 50;
  });
  EXPECT_EQ(slurp(statusFile), "130\n");  // killed by SIGINT
  ASSERT_TRUE(shot) << "the line after the picture does not show";
  runToEnd({"import", "-window", "root", dir.file("shot.png")}, x->baseEnvironment(), 30);
  if (const char* keep = std::getenv("TOVI_E2E_SCREENSHOTS")) {
    std::filesystem::copy_file(dir.file("shot.png"), std::string(keep) + "/interrupted-" + tc.name + ".png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, RealTerminalInterrupted,
    ::testing::Values(InterruptCase{"XtermSixel", "xterm", "sixel", false, "80", "30"},
                      InterruptCase{"KittyGraphics", "kitty", "tgp", false, "400", "150"},
                      InterruptCase{"TmuxXtermSixel", "xterm", "sixel", true, "100", "36"},
                      InterruptCase{"TmuxKittyGraphics", "kitty", "tgp", true, "400", "150"}),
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

void PrintTo(const ZoomTerminalCase& c, std::ostream* os) { *os << c.name; }

class RealTerminalViewerZoom : public ::testing::TestWithParam<ZoomTerminalCase> {};

Area areaNear(const RgbPicture& screen, const int rgb[3]) {
  Area a;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (isNear(screen.at(x, y), rgb)) a.add(x, y);
    }
  }
  return a;
}

TEST_P(RealTerminalViewerZoom, CornersStepAndResize) {
  const ZoomTerminalCase& tc = GetParam();
  for (const char* tool : {"convert", "import", tc.inTmux ? "tmux" : "kitty", programOf(tc.terminal)}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-zoom");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;
  const std::string photos = dir.file("photos");
  std::filesystem::create_directory(photos);
  ASSERT_EQ(runToEnd({"convert", "-size", "800x600", "xc:#e01010", "xc:#10d010", "+append", "(", "-size",
                      "800x600", "xc:#1010e0", "xc:#10d0d0", "+append", ")", "-append", photos + "/a.png"},
                     x->baseEnvironment(), 30),
            0);
  ASSERT_EQ(runToEnd({"convert", "-size", "600x600", "xc:#e010e0", photos + "/b.png"}, x->baseEnvironment(), 30), 0);
  const int red[3] = {0xe0, 0x10, 0x10}, green[3] = {0x10, 0xd0, 0x10}, blue[3] = {0x10, 0x10, 0xe0},
            cyan[3] = {0x10, 0xd0, 0xd0}, magenta[3] = {0xe0, 0x10, 0xe0};

  const std::string conf = dir.file("tmux.conf");
  std::ofstream(conf) << "set -g allow-passthrough on\nset -g status off\n";
  std::map<std::string, std::string> env = x->baseEnvironment();
  env["LC_ALL"] = "C.UTF-8";
  // White text, so that no line of it is taken for a quadrant (the help
  // line's yellow is no quadrant's colour either).
  std::vector<std::string> argv = terminalCommand(tc.terminal, "#ffffff", env);
  const std::string socket = "unix:" + dir.file("kitty.sock");
  if (tc.inTmux) {
    const std::vector<std::string> tmux = {"tmux", "-S", dir.file("tmux.sock"), "-f", conf, "new-session", "-s", "v"};
    argv.insert(argv.end(), tmux.begin(), tmux.end());
  } else {
    argv.insert(argv.end(), {"-o", "allow_remote_control=yes", "--listen-on", socket});
  }
  const std::vector<std::string> viewer = {"sh", "-c", "printf '\\033[?25l'; \"$@\"; exec sleep 120", "sh",
                                           binaryPath(), "-I", "--mode", tc.mode, photos};
  argv.insert(argv.end(), viewer.begin(), viewer.end());
  ChildProcess terminal(argv, env, dir.file("terminal.log"));
  struct EndServer {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    ~EndServer() { runToEnd(argv, env, 10); }
  } endServer{{"tmux", "-S", dir.file("tmux.sock"), "kill-server"}, env};
  const auto tmuxDo = [&](std::vector<std::string> command) {
    std::vector<std::string> full = {"tmux", "-S", dir.file("tmux.sock")};
    full.insert(full.end(), command.begin(), command.end());
    return runToEnd(full, env, 30);
  };
  // One key at a time, each after the screen has settled: two keys in one
  // read of the terminal count as the first.
  const auto press = [&](const char* key, int times) {
    // kitty's remote control types text: the arrows as their escapes.
    const std::string text = key == std::string("Right") ? "\\x1b[C" : key == std::string("Left") ? "\\x1b[D" : key;
    for (int i = 0; i < times; ++i) {
      ASSERT_EQ(tc.inTmux ? tmuxDo({"send-keys", "-t", "v", key})
                          : runToEnd({"kitty", "@", "--to", socket, "send-text", "--", text}, env, 30),
                0);
      steadyScreen(*x, [](const RgbPicture&) { return true; });
    }
  };
  const auto keep = [&](const std::string& name) {
    if (const char* where = std::getenv("TOVI_E2E_SCREENSHOTS")) {
      runToEnd({"import", "-window", "root", std::string(where) + "/zoom-" + tc.name + "-" + name + ".png"},
               x->baseEnvironment(), 30);
    }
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

  std::optional<RgbPicture> shot = steadyScreen(*x, all4);
  if (!shot && !terminal.running()) GTEST_SKIP() << tc.terminal << " ended: " << slurp(dir.file("terminal.log"));
  ASSERT_TRUE(shot) << "no picture of four quadrants";
  const Area fittedRed = areaNear(*shot, red);
  keep("fitted");

  press("+", 3);  // 300%, around the middle: still every colour
  shot = steadyScreen(*x, all4);
  ASSERT_TRUE(shot) << "not the middle of the picture at 300%";
  EXPECT_GT(areaNear(*shot, red).width(), fittedRed.width()) << "the quadrants did not grow";
  keep("zoomed");
  press("h", 4);
  press("k", 4);
  shot = steadyScreen(*x, only(red));
  EXPECT_TRUE(shot) << "the top-left corner is not red alone";
  keep("top-left");
  press("l", 6);
  shot = steadyScreen(*x, only(green));
  EXPECT_TRUE(shot) << "the top-right corner is not green alone";
  press("j", 6);
  shot = steadyScreen(*x, only(cyan));
  EXPECT_TRUE(shot) << "the bottom-right corner is not cyan alone";
  keep("bottom-right");
  press("h", 6);
  shot = steadyScreen(*x, only(blue));
  EXPECT_TRUE(shot) << "the bottom-left corner is not blue alone";
  press("-", 1);
  press("0", 1);
  shot = steadyScreen(*x, all4);
  ASSERT_TRUE(shot) << "0 did not bring back the whole picture";
  EXPECT_EQ(areaNear(*shot, red), fittedRed);

  press("Right", 1);
  shot = steadyScreen(*x, [&](const RgbPicture& s) { return countNear(s, magenta) > 20000 && countNear(s, red) == 0; });
  EXPECT_TRUE(shot) << "no step to the next picture";
  press("Left", 1);
  shot = steadyScreen(*x, all4);
  ASSERT_TRUE(shot);
  EXPECT_EQ(areaNear(*shot, red), fittedRed) << "the picture came back zoomed";

  // Half the window's columns and rows: the picture redrawn at about half
  // its size, no key pressed.
  if (tc.inTmux) {
    ASSERT_EQ(tmuxDo({"resize-window", "-t", "v", "-x", tc.terminal == std::string("kitty") ? "44" : "50", "-y",
                      tc.terminal == std::string("kitty") ? "16" : "20"}),
              0);
  } else {
    ASSERT_EQ(runToEnd({"kitty", "@", "--to", socket, "resize-os-window", "--unit", "pixels", "--width", "400",
                        "--height", "300"},
                       env, 30),
              0);
  }
  shot = steadyScreen(*x, [&](const RgbPicture& s) {
    const Area a = areaNear(s, red);
    return all4(s) && a.width() < fittedRed.width() * 3 / 4;
  });
  EXPECT_TRUE(shot) << "the picture was not drawn again for the smaller window";
  keep("resized");
}

INSTANTIATE_TEST_SUITE_P(Viewer, RealTerminalViewerZoom,
                         ::testing::Values(ZoomTerminalCase{"Kitty", "kitty", "tgp", false},
                                           ZoomTerminalCase{"TmuxKitty", "kitty", "tgp"},
                                           ZoomTerminalCase{"TmuxXtermSixel", "xterm", "sixel"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::testing
