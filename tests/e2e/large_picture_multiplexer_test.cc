// Pictures of more than 1 MiB of escapes inside tmux and GNU screen, as
// real terminals on a private X server show them: tmux drops a passthrough
// string over its 1 MiB input buffer whole, without a word, and writes its
// own modes and cursor between two strings. The picture is four quadrants
// of coloured noise (noise, so that neither PNG nor Sixel makes it small);
// it must show at its size, each quadrant its colour, in the single picture
// and in the viewer's first frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/run_binary.h"
#include "e2e/screen_areas.h"
#include "e2e/terminal_window.h"

namespace tovi::testing {
namespace {

// Each quadrant's mean: its base colour and uniform noise of 0 to 76 added
// to every channel.
constexpr int noiseMean = 38;
constexpr std::array<std::array<int, 3>, 4> quadrantMeans = {
    {{162 + noiseMean, noiseMean, noiseMean},
     {noiseMean, 162 + noiseMean, noiseMean},
     {noiseMean, noiseMean, 162 + noiseMean},
     {170 + noiseMean, 170 + noiseMean, 170 + noiseMean}}};

// A width x height picture of the four quadrants, as a PNG.
bool writeNoisyQuadrants(const TerminalWindow& window, const std::string& path, int width, int height) {
  const std::string quadrant = std::to_string(width / 2) + "x" + std::to_string(height / 2);
  const std::string whole = std::to_string(width / 2 * 2) + "x" + std::to_string(height / 2 * 2);
  return window.convert({"-size", quadrant, "xc:#a20000", "xc:#00a200", "+append", "(", "-size", quadrant,
                   "xc:#0000a2", "xc:#aaaaaa", "+append", ")", "-append", "(", "-size", whole, "xc:", "+noise",
                   "Random", "-evaluate", "multiply", "0.3", ")", "-compose", "plus", "-composite", "-depth", "8",
                   "+repage", "PNG24:" + path});
}

// Within the noise of one quadrant's mean (and Sixel's whole percents).
int quadrantOf(const std::uint8_t* p) {
  for (int q = 0; q < 4; ++q) {
    bool near = true;
    for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - quadrantMeans[q][c]) <= noiseMean + 8;
    if (near) return q;
  }
  return -1;
}

// The picture: the pixels of a quadrant's colours.
Area noisyPictureArea(const RgbPicture& s) {
  return areaOf(s, [](const std::uint8_t* p) { return quadrantOf(p) >= 0; });
}

struct LargeCase {
  const char* name;
  const char* multiplexer;  // "tmux" or "screen"
  const char* terminal;     // "kitty" or "xterm"
  bool viewer;
  const char* mode;
  int fixtureWidth, fixtureHeight;
  // The single picture's cells: the drawn size in the terminal's cells
  // (kitty 10 x 19 in DejaVu Sans Mono at 12 points, xterm 8 x 17 at 10).
  int columns, rows;
  // What it covers, in pixels.
  int width, height;
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class LargePictureInMultiplexer : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargePictureInMultiplexer, ShowsWhole) {
  const LargeCase& tc = GetParam();
  const bool kitty = std::string(tc.terminal) == "kitty";
  const bool screen = std::string(tc.multiplexer) == "screen";
  const std::string cellWidth = kitty ? "10" : "8", cellHeight = kitty ? "19" : "17";
  TerminalSpec spec{.terminal = tc.terminal, .foreground = "#ffff00", .multiplexer = tc.multiplexer};
  if (kitty) {
    spec.fontSize = 12;
    spec.windowPixels = "1000x700";
  } else {
    spec.cells = "120x45";
    spec.resources = {"XTerm*maxGraphicSize: 2000x2000"};
  }
  // screen knows no pixel sizes: the terminal's cells, given.
  if (screen) spec.env = {{"TOVI_CELL_WIDTH", cellWidth}, {"TOVI_CELL_HEIGHT", cellHeight}};
  TerminalWindow window(spec, "tovi-e2e-large-mux");
  if (const std::string whyNot = window.prepare(); !whyNot.empty()) GTEST_SKIP() << whyNot;
  const std::string fixture = window.file("noise.png");
  ASSERT_TRUE(writeNoisyQuadrants(window, fixture, tc.fixtureWidth, tc.fixtureHeight));

  std::vector<std::string> args = {"-m", tc.mode};
  if (tc.viewer) {
    args.push_back("-I");
  } else {
    args.insert(args.end(), {"-w", std::to_string(tc.columns), "-h", std::to_string(tc.rows)});
  }
  args.push_back(fixture);
  if (!tc.viewer) {
    // The same picture on a pipe: over what tmux holds in one string.
    std::vector<std::string> onPipe = {binaryPath()};
    onPipe.insert(onPipe.end(), args.begin(), args.end());
    ASSERT_EQ(runToEnd(onPipe, {{"TOVI_CELL_WIDTH", cellWidth}, {"TOVI_CELL_HEIGHT", cellHeight}}, 60,
                       window.file("escapes")),
              0);
    ASSERT_GT(std::filesystem::file_size(window.file("escapes")), std::uintmax_t{1} << 20);
  }
  window.startTovi(args);

  // Until the screen shows the whole picture and stays the same, after the
  // single picture's run has ended (software GL and megabytes of escapes
  // take a while); the screen as it is then, when it never does.
  const std::optional<RgbPicture> shot = window.screenToJudge([&](const RgbPicture& s) {
    const Area area = noisyPictureArea(s);
    return (tc.viewer || !window.toviStatus().empty()) && area.width() == tc.width && area.height() == tc.height;
  });
  if (!shot) GTEST_SKIP() << tc.terminal << " ended early: " << window.terminalLog();
  window.keepScreenshot(std::string("large-") + tc.name);
  if (!tc.viewer) {
    EXPECT_EQ(window.toviStatus(), "0\n") << window.toviErrors();
  }
  const Area area = noisyPictureArea(*shot);
  ASSERT_FALSE(area.empty()) << "no picture on the screen";
  EXPECT_EQ(area.width(), tc.width) << "at " << area.x0 << "," << area.y0;
  EXPECT_EQ(area.height(), tc.height) << "at " << area.x0 << "," << area.y0;
  EXPECT_LE(area.x0, 4);
  EXPECT_LE(area.y0, 4);
  // Each quadrant's mean inside it, a sixth of it left out on every side.
  const RgbPicture drawn = crop(*shot, area);
  for (int q = 0; q < 4; ++q) {
    const auto mean = quadrantMean(drawn, q % 2, q / 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], quadrantMeans[q][c], 12.0) << "quadrant " << q << " " << "RGB"[c];
  }
}

INSTANTIATE_TEST_SUITE_P(
    OverAMebibyte, LargePictureInMultiplexer,
    ::testing::Values(
        // 90 x 30 cells of 10 x 19, 90 x 40 of 8 x 17.
        LargeCase{"TmuxKittyGraphics", "tmux", "kitty", false, "tgp", 900, 570, 90, 30, 900, 570},
        LargeCase{"TmuxXtermSixel", "tmux", "xterm", false, "sixel", 720, 680, 90, 40, 720, 680},
        LargeCase{"ScreenXtermSixel", "screen", "xterm", false, "sixel", 720, 680, 90, 40, 720, 680},
        // The viewer's first frame: a PNG is drawn whole, not streamed, as
        // high as the rows it leaves (36 - 5 of 19 pixels, 45 - 5 of 17).
        LargeCase{"TmuxKittyViewer", "tmux", "kitty", true, "tgp", 900, 570, 0, 0, 930, 589},
        LargeCase{"TmuxXtermSixelViewer", "tmux", "xterm", true, "sixel", 900, 680, 0, 0, 900, 680}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::testing
