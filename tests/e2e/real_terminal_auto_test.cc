// --mode auto in real terminals that draw no pictures, on a private X
// server: urxvt and st are asked, draw the picture in the text mode they
// show best, exactly in the cells asked for, and nothing they answered is
// left for the shell to read as typed text. A terminal that prints a
// question it does not know (urxvt the Kitty graphics query) would push the
// picture's first line aside; one drawn in the palette where 24-bit colour
// shows (st) misses the fixture's colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/screen_areas.h"
#include "e2e/terminal_window.h"
#include "support/read_file.h"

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

std::string hex(const std::array<int, 3>& c) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "#";
  for (int v : c) {
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

bool writeFixture(const TerminalWindow& window, const std::string& path) {
  const auto flat = [](const std::array<int, 3>& c) { return "xc:" + hex(c); };
  return window.convert({"-size", "160x120", flat(quadrantColours[0]), flat(quadrantColours[1]), "+append", "(",
                         "-size", "160x120", flat(quadrantColours[2]), flat(quadrantColours[3]), "+append", ")",
                         "-append", path});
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

// The bounding box of what looks like the picture, by its own colours
// (the palette's nearest colours included): the terminals' backgrounds and
// text are none of them.
Area pictureBox(const RgbPicture& screen) {
  return areaOf(screen, [](const std::uint8_t* p) { return fixtureLike(p, 70); });
}

// What the shell runs after tovi: it asks the terminal where its cursor is
// and reads up to the answer what a prompt would get as typed text. tovi
// never asks that, and a terminal answers in turn, so whatever it still
// had to say to tovi comes first. It keeps what came before the answer as
// bash's %q writes it ('' for nothing), or why there is none to judge.
constexpr const char* readStray = R"(stty -echo -icanon
printf '\033[6n'
IFS= read -r -d R -n 1000 -t 600 typed
stty echo icanon
if [[ $typed =~ ^(.*)$'\e'\[[0-9]+\;[0-9]+$ ]]; then
  printf '%q' "${BASH_REMATCH[1]}"
else
  printf 'no answer to the cursor position query: %q' "$typed"
fi >"$E2E_STRAY.part"
mv "$E2E_STRAY.part" "$E2E_STRAY"
)";

struct AutoCase {
  const char* name;
  const char* terminal;       // as TerminalSpec names it
  int originX, originY;       // the first cell's top-left pixel
  int cellWidth, cellHeight;  // DejaVu Sans Mono at 10 points, as each draws it
  bool trueColour;            // the text mode it shows best is rgb
};

void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class RealTerminalAuto : public ::testing::TestWithParam<AutoCase> {};

TEST_P(RealTerminalAuto, DrawsTextInItsBestColoursAndLeavesNothingForTheShell) {
  const AutoCase& tc = GetParam();
  TerminalWindow window({.terminal = tc.terminal}, "tovi-e2e-auto-term");
  if (const std::string whyNot = window.prepare({"bash"}); !whyNot.empty()) GTEST_SKIP() << whyNot;
  const std::string fixture = window.file("quadrants.png");
  ASSERT_TRUE(writeFixture(window, fixture));

  // tovi at the top left of a clear window; then the shell reads what a
  // prompt would get as typed text (the terminal in its cooked mode, as
  // tovi must leave it).
  const std::string stray = window.file("stray"), script = window.file("stray.sh");
  std::ofstream(script) << readStray;
  window.startTovi({"--mode", "auto", "-w", "40", "-h", "15", fixture},
                   "E2E_STRAY=\"" + stray + "\" bash \"" + script + "\"", "printf '\\033[H\\033[2J'");

  // The terminal starts, tovi asks and draws, the shell reads; then two
  // screenshots in a row must agree.
  const std::optional<RgbPicture> shot =
      window.screenToJudge([&](const RgbPicture&) { return !readFile(stray).empty(); });
  if (!shot) GTEST_SKIP() << tc.terminal << " ended before drawing anything here: " << window.terminalLog();
  window.keepScreenshot(std::string("auto-") + tc.name);
  ASSERT_FALSE(readFile(stray).empty()) << "tovi did not finish, or the window kept changing; stderr: "
                                        << window.toviErrors();
  EXPECT_EQ(window.toviStatus(), "0\n") << window.toviErrors();
  // Nothing the terminal answered reached the shell ('' is bash's %q of
  // an empty string).
  EXPECT_EQ(readFile(stray), "''");

  // 40 x 15 cells from the first one, as asked: a question printed as text
  // would have pushed the first line of the picture to the right.
  const Area b = pictureBox(*shot);
  ASSERT_FALSE(b.empty()) << "no picture on screen";
  EXPECT_EQ(b.x0, tc.originX);
  EXPECT_EQ(b.y0, tc.originY);
  EXPECT_EQ(b.width(), 40 * tc.cellWidth);
  EXPECT_EQ(b.height(), 15 * tc.cellHeight);

  // Each quadrant's mean, a sixth of it left out on every side, where a
  // half block may hold two quadrants' colours.
  const RgbPicture drawn = crop(*shot, b);
  for (int q = 0; q < 4; ++q) {
    const std::array<double, 3> got = quadrantMean(drawn, q % 2, q / 2);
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
        AutoCase{.name = "Urxvt256Colours", .terminal = "urxvt", .originX = 2, .originY = 2, .cellWidth = 9,
                 .cellHeight = 17, .trueColour = false},
        // st (Debian's stterm) shows 24-bit colour and says so in no
        // variable.
        AutoCase{.name = "St24BitColour", .terminal = "stterm", .originX = 2, .originY = 2, .cellWidth = 8,
                 .cellHeight = 17, .trueColour = true}),
    [](const ::testing::TestParamInfo<AutoCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::testing
