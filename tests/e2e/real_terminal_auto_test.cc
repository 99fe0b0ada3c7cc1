// --mode auto in real terminals that draw no pictures, on a private X
// server: urxvt and st are asked, draw the picture in the text mode they
// show best, exactly in the cells asked for, and nothing they answered is
// left for the shell to read as typed text. A terminal that prints a
// question it does not know (urxvt the Kitty graphics query) would push the
// picture's first line aside; one drawn in the palette where 24-bit colour
// shows (st) misses the fixture's colours.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_binary.h"
#include "e2e/xvfb_session.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

// Four flat quadrants whose colours are all well off the 256-colour palette
// (a channel of 47 is 47 levels from the cube's 0 and 95, and none is
// grey): drawn from the palette, a quadrant is 15 or more levels off in
// some channel; in 24-bit colour it is exact.
constexpr std::array<std::array<int, 3>, 4> quadrantColours = {{
    {47, 200, 120},  // top left
    {230, 47, 160},  // top right
    {47, 120, 230},  // bottom left
    {240, 200, 47},  // bottom right
}};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string hex(const std::array<int, 3>& c) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "#";
  for (int v : c) {
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

bool writeFixture(const XvfbSession& x, const std::string& path) {
  const auto flat = [](const std::array<int, 3>& c) { return "xc:" + hex(c); };
  return runToEnd({"convert", "-size", "160x120", flat(quadrantColours[0]), flat(quadrantColours[1]), "+append",
                   "(", "-size", "160x120", flat(quadrantColours[2]), flat(quadrantColours[3]), "+append", ")",
                   "-append", path},
                  x.baseEnvironment(), 30) == 0;
}

// Within `tolerance` of one of the fixture's colours.
bool fixtureLike(const std::uint8_t* p, int tolerance) {
  for (const auto& c : quadrantColours) {
    if (std::abs(p[0] - c[0]) <= tolerance && std::abs(p[1] - c[1]) <= tolerance &&
        std::abs(p[2] - c[2]) <= tolerance) {
      return true;
    }
  }
  return false;
}

struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < x0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// The bounding box of what looks like the picture, by its own colours
// (the palette's nearest colours included): the terminals' backgrounds and
// text are none of them.
Box pictureBox(const RgbPicture& screen) {
  Box b;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (!fixtureLike(screen.at(x, y), 70)) continue;
      if (b.empty()) {
        b = {x, y, x, y};
        continue;
      }
      b.x0 = std::min(b.x0, x);
      b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y);
      b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

// Mean colour of one quadrant of the box, a sixth of it left out on every
// side, where a half block may hold two quadrants' colours.
std::array<double, 3> quadrantMean(const RgbPicture& screen, const Box& b, int qx, int qy) {
  const int qw = b.width() / 2, qh = b.height() / 2;
  const int x0 = b.x0 + qx * qw + qw / 6, x1 = b.x0 + qx * qw + qw - qw / 6;
  const int y0 = b.y0 + qy * qh + qh / 6, y1 = b.y0 + qy * qh + qh - qh / 6;
  std::array<double, 3> sum{};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += screen.at(x, y)[c];
    }
  }
  for (double& s : sum) s /= double(x1 - x0) * double(y1 - y0);
  return sum;
}

struct AutoCase {
  const char* name;
  const char* program;
  std::vector<std::string> command;  // up to the program the terminal runs
  int originX, originY;              // the first cell's top-left pixel
  int cellWidth, cellHeight;         // DejaVu Sans Mono at 10 points, as each draws it
  bool trueColour;                   // the text mode it shows best is rgb
};

void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class RealTerminalAuto : public ::testing::TestWithParam<AutoCase> {};

TEST_P(RealTerminalAuto, DrawsTextInItsBestColoursAndLeavesNothingForTheShell) {
  const AutoCase& tc = GetParam();
  for (const char* tool : {"convert", "import", "bash", tc.program}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-auto-term");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;
  const std::string fixture = dir.file("quadrants.png");
  ASSERT_TRUE(writeFixture(*x, fixture));

  // The shell hides the cursor, runs tovi at the top left of a clear
  // window, then reads for a second what a prompt would get as typed text
  // (the terminal in its cooked mode, as tovi must leave it), and keeps the
  // window open until the test ends it.
  const std::string status = dir.file("status"), stray = dir.file("stray"), err = dir.file("stderr");
  std::vector<std::string> argv = tc.command;
  argv.insert(argv.end(),
              {"bash", "-c",
               "printf '\\033[?25l\\033[H\\033[2J'; \"$@\" 2>\"$E2E_ERR\"; echo $? >\"$E2E_STATUS\"; "
               "read -r -t 1 -n 1000 typed; printf '%q' \"$typed\" >\"$E2E_STRAY.part\"; "
               "mv \"$E2E_STRAY.part\" \"$E2E_STRAY\"; exec sleep 120",
               "bash", binaryPath(), "--mode", "auto", "-w", "40", "-h", "15", fixture});
  std::map<std::string, std::string> env = x->baseEnvironment();
  env["E2E_ERR"] = err;
  env["E2E_STATUS"] = status;
  env["E2E_STRAY"] = stray;
  env["LC_ALL"] = "C.UTF-8";
  ChildProcess terminal(argv, env, dir.file("terminal.log"));

  // Bounded: the terminal starts, tovi asks and draws, the shell reads for
  // a second; then two screenshots in a row must agree.
  std::optional<RgbPicture> last;
  bool steady = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!terminal.running()) {
      GTEST_SKIP() << tc.program << " ended before drawing anything here: " << slurp(dir.file("terminal.log"));
    }
    if (slurp(stray).empty()) continue;
    std::optional<RgbPicture> shot = x->screenshot();
    ASSERT_TRUE(shot) << "import could not take a screenshot";
    if (last && shot->rgb == last->rgb) {
      steady = true;
      break;
    }
    last = std::move(shot);
  }
  ASSERT_TRUE(steady) << "tovi did not finish, or the window kept changing; stderr: " << slurp(err);
  EXPECT_EQ(slurp(status), "0\n") << slurp(err);
  // Nothing the terminal answered reached the shell ('' is bash's %q of
  // an empty string).
  EXPECT_EQ(slurp(stray), "''");

  // 40 x 15 cells from the first one, as asked: a question printed as text
  // would have pushed the first line of the picture to the right.
  const Box b = pictureBox(*last);
  ASSERT_FALSE(b.empty()) << "no picture on screen";
  EXPECT_EQ(b.x0, tc.originX);
  EXPECT_EQ(b.y0, tc.originY);
  EXPECT_EQ(b.width(), 40 * tc.cellWidth);
  EXPECT_EQ(b.height(), 15 * tc.cellHeight);

  for (int q = 0; q < 4; ++q) {
    const std::array<double, 3> got = quadrantMean(*last, b, q % 2, q / 2);
    double worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - quadrantColours[q][c]));
    SCOPED_TRACE("quadrant " + std::to_string(q));
    if (tc.trueColour) {
      EXPECT_LT(worst, 6.0);
    } else {
      // The palette's nearest colour: off, but the quadrant's own.
      EXPECT_GE(worst, 15.0);
      EXPECT_LT(worst, 70.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    TextModes, RealTerminalAuto,
    ::testing::Values(
        // urxvt shows 256 colours (TERM rxvt-unicode-256color) and prints
        // an APC string's payload as text.
        AutoCase{"Urxvt256Colours",
                 "urxvt",
                 {"urxvt", "+sb", "-bg", "#406080", "-fg", "white", "-fn", "xft:DejaVu Sans Mono:size=10",
                  "-geometry", "100x40+0+0", "-e"},
                 2, 2, 9, 17, false},
        // st (Debian's stterm) shows 24-bit colour and says so in no
        // variable.
        AutoCase{"St24BitColour",
                 "stterm",
                 {"stterm", "-f", "DejaVu Sans Mono:size=10", "-g", "100x40+0+0", "-e"},
                 2, 2, 8, 17, true}),
    [](const ::testing::TestParamInfo<AutoCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::testing
