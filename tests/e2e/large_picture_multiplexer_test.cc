// Pictures of more than 1 MiB of escapes inside tmux and GNU screen, as
// real terminals on a private X server show them: tmux drops a passthrough
// string over its 1 MiB input buffer whole, without a word, and writes its
// own modes and cursor between two strings. The picture is four quadrants
// of coloured noise (noise, so that neither PNG nor Sixel makes it small);
// it must show at its size, each quadrant its colour, in the single picture
// and in the viewer's first frame.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/screen_areas.h"
#include "e2e/run_binary.h"
#include "e2e/xvfb_session.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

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
bool writeNoisyQuadrants(const XvfbSession& x, const std::string& path, int width, int height) {
  const std::string quadrant = std::to_string(width / 2) + "x" + std::to_string(height / 2);
  const std::string whole = std::to_string(width / 2 * 2) + "x" + std::to_string(height / 2 * 2);
  return runToEnd({"convert", "-size", quadrant, "xc:#a20000", "xc:#00a200", "+append", "(", "-size", quadrant,
                   "xc:#0000a2", "xc:#aaaaaa", "+append", ")", "-append", "(", "-size", whole, "xc:", "+noise",
                   "Random", "-evaluate", "multiply", "0.3", ")", "-compose", "plus", "-composite", "-depth", "8",
                   "+repage", "PNG24:" + path},
                  x.baseEnvironment(), 60) == 0;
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

// The picture: the pixels of a quadrant's colours; and each quadrant's mean
// inside it, a sixth of it left out on every side.
Area noisyPictureArea(const RgbPicture& s) {
  Area a;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (quadrantOf(s.at(x, y)) >= 0) a.add(x, y);
    }
  }
  return a;
}

std::array<double, 3> quadrantMean(const RgbPicture& s, const Area& a, int q) {
  const int qw = a.width() / 2, qh = a.height() / 2;
  const int x0 = a.x0 + (q % 2) * qw + qw / 6, x1 = a.x0 + (q % 2) * qw + qw - qw / 6;
  const int y0 = a.y0 + (q / 2) * qh + qh / 6, y1 = a.y0 + (q / 2) * qh + qh - qh / 6;
  std::array<double, 3> sum{};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += s.at(x, y)[c];
    }
  }
  for (double& v : sum) v /= double(x1 - x0) * double(y1 - y0);
  return sum;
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
  for (const char* tool : {"convert", "import", tc.multiplexer, tc.terminal}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-large-mux");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;
  const std::string fixture = dir.file("noise.png");
  ASSERT_TRUE(writeNoisyQuadrants(*x, fixture, tc.fixtureWidth, tc.fixtureHeight));

  const bool kitty = std::string(tc.terminal) == "kitty";
  const bool screen = std::string(tc.multiplexer) == "screen";
  const std::string cellWidth = kitty ? "10" : "8", cellHeight = kitty ? "19" : "17";
  std::vector<std::string> tovi = {binaryPath(), "-m", tc.mode};
  if (tc.viewer) {
    tovi.push_back("-I");
  } else {
    tovi.insert(tovi.end(), {"-w", std::to_string(tc.columns), "-h", std::to_string(tc.rows)});
  }
  tovi.push_back(fixture);
  if (!tc.viewer) {
    // The same picture on a pipe: over what tmux holds in one string.
    ASSERT_EQ(runToEnd(tovi, {{"TOVI_CELL_WIDTH", cellWidth}, {"TOVI_CELL_HEIGHT", cellHeight}}, 60,
                       dir.file("escapes")),
              0);
    ASSERT_GT(std::filesystem::file_size(dir.file("escapes")), std::uintmax_t{1} << 20);
  }

  std::map<std::string, std::string> env = x->baseEnvironment();
  env["LC_ALL"] = "C.UTF-8";
  const std::string statusFile = dir.file("status"), errFile = dir.file("stderr");
  env["E2E_STATUS"] = statusFile;
  env["E2E_ERR"] = errFile;
  std::vector<std::string> argv;
  if (kitty) {
    env["LIBGL_ALWAYS_SOFTWARE"] = "1";  // no GPU under Xvfb
    argv = {"kitty", "--config", "NONE", "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=12", "-o",
            "background=#406080", "-o", "foreground=#ffff00", "-o", "remember_window_size=no", "-o",
            "initial_window_width=1000", "-o", "initial_window_height=700", "-o", "placement_strategy=top-left",
            "-o", "window_padding_width=0", "-o", "linux_display_server=x11"};
  } else {
    argv = {"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm",
            "XTerm*numColorRegisters: 256", "-xrm", "XTerm*maxGraphicSize: 2000x2000", "-xrm",
            "XTerm*sixelScrolling: true", "-fa", "DejaVu Sans Mono", "-fs", "10", "-bg", "#406080", "-fg",
            "#ffff00", "-geometry", "120x45+0+0", "-e"};
  }
  if (screen) {
    // screen knows no pixel sizes: the terminal's cells, given.
    env["TOVI_CELL_WIDTH"] = cellWidth;
    env["TOVI_CELL_HEIGHT"] = cellHeight;
    env["SCREENDIR"] = dir.file("screens");
    std::filesystem::create_directory(env["SCREENDIR"]);
    ::chmod(env["SCREENDIR"].c_str(), 0700);
    argv.insert(argv.end(), {"screen", "-c", "/dev/null", "-S", "tovi-e2e-large"});
  } else {
    const std::string conf = dir.file("tmux.conf");
    std::ofstream(conf) << "set -g allow-passthrough on\nset -g status off\n";
    argv.insert(argv.end(), {"tmux", "-S", dir.file("tmux.sock"), "-f", conf, "new-session"});
  }
  argv.insert(argv.end(), {"sh", "-c",
                           "printf '\\033[?25l'; \"$@\" 2>\"$E2E_ERR\"; echo $? >\"$E2E_STATUS\"; exec sleep 120",
                           "sh"});
  argv.insert(argv.end(), tovi.begin(), tovi.end());
  ChildProcess terminal(argv, env, dir.file("terminal.log"));
  struct EndServer {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    ~EndServer() { runToEnd(argv, env, 10); }
  } endServer{screen ? std::vector<std::string>{"screen", "-S", "tovi-e2e-large", "-X", "quit"}
                     : std::vector<std::string>{"tmux", "-S", dir.file("tmux.sock"), "kill-server"},
              env};

  // Until the screen shows the whole picture and stays the same; bounded,
  // only to catch a hang (software GL and megabytes of escapes take a
  // while). The last screenshot is judged.
  std::optional<RgbPicture> last;
  Area area;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::optional<RgbPicture> now = x->screenshot();
    ASSERT_TRUE(now) << "no screenshot of " << x->display();
    area = noisyPictureArea(*now);
    const bool still = last && now->rgb == last->rgb;
    last = std::move(now);
    const bool ended = tc.viewer || !readFile(statusFile).empty();
    if (ended && still && area.width() == tc.width && area.height() == tc.height) break;
    if (!terminal.running()) GTEST_SKIP() << tc.terminal << " ended early: " << readFile(dir.file("terminal.log"));
    // Nothing at all long after the run has ended, on a still screen: that
    // is the answer.
    if (ended && still && area.empty() && i > 50) break;
  }
  if (const char* keep = std::getenv("TOVI_E2E_SCREENSHOTS")) {
    runToEnd({"import", "-window", "root", std::string(keep) + "/large-" + tc.name + ".png"}, x->baseEnvironment(),
             30);
  }
  if (!tc.viewer) {
    EXPECT_EQ(readFile(statusFile), "0\n") << readFile(errFile);
  }
  ASSERT_FALSE(area.empty()) << "no picture on the screen";
  EXPECT_EQ(area.width(), tc.width) << "at " << area.x0 << "," << area.y0;
  EXPECT_EQ(area.height(), tc.height) << "at " << area.x0 << "," << area.y0;
  EXPECT_LE(area.x0, 4);
  EXPECT_LE(area.y0, 4);
  for (int q = 0; q < 4; ++q) {
    const auto mean = quadrantMean(*last, area, q);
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
