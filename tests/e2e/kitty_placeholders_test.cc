// Kitty pictures inside tmux, in a kitty new enough to draw Unicode
// placeholders (0.47.4, a test tool kept beside the project in
// ../shared/tools; Debian's 0.26.5 draws none), judged from screenshots.
// The picture must live with its pane: gone while another tmux window is
// shown (a picture placed by the cursor stays over it), back with every
// quadrant its colour when the pane is shown again, scrolled away and back
// with the pane's text, back after the client detaches and attaches again
// in the same kitty, and, in the viewer, gone once it quits.
#include <gtest/gtest.h>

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

#include "e2e/run_binary.h"
#include "e2e/xvfb_session.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kitty build beside the project, or TOVI_SHARED_DIR's when set (a
// worktree kept elsewhere); empty when there is none, as in a user's clone.
std::string newKitty() {
  const char* shared = std::getenv("TOVI_SHARED_DIR");
  const std::string dir = shared ? shared : std::string(TOVI_SOURCE_DIR) + "/../shared";
  const std::string kitty = dir + "/tools/kitty-0.47.4/bin/kitty";
  return std::filesystem::exists(kitty) ? kitty : "";
}

// Red, green, blue and magenta quadrants, none near kitty's background
// (#406080), its yellow text or its grey cursor.
constexpr std::array<std::array<int, 3>, 4> quadrantColours = {
    {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 0, 200}}};

int quadrantOf(const std::uint8_t* p) {
  for (int q = 0; q < 4; ++q) {
    bool near = true;
    for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - quadrantColours[q][c]) <= 24;
    if (near) return q;
  }
  return -1;
}

struct Area {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
  int pixels = 0;
  bool empty() const { return pixels == 0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// The bounding box of the quadrants' colours on the screen.
Area pictureArea(const RgbPicture& s) {
  Area a;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (quadrantOf(s.at(x, y)) < 0) continue;
      if (a.pixels++ == 0) {
        a.x0 = a.x1 = x;
        a.y0 = a.y1 = y;
      }
      a.x0 = std::min(a.x0, x);
      a.x1 = std::max(a.x1, x);
      a.y0 = std::min(a.y0, y);
      a.y1 = std::max(a.y1, y);
    }
  }
  return a;
}

// Each quadrant of the area, a fifth left out on every side, holds only
// its own colour.
void expectQuadrants(const RgbPicture& s, const Area& a, const std::string& when) {
  const int qw = a.width() / 2, qh = a.height() / 2;
  for (int q = 0; q < 4; ++q) {
    const int x0 = a.x0 + (q % 2) * qw + qw / 5, x1 = a.x0 + (q % 2) * qw + qw - qw / 5;
    const int y0 = a.y0 + (q / 2) * qh + qh / 5, y1 = a.y0 + (q / 2) * qh + qh - qh / 5;
    int wrong = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) wrong += quadrantOf(s.at(x, y)) != q;
    }
    EXPECT_EQ(wrong, 0) << when << ": quadrant " << q << " of " << a.width() << " x " << a.height() << " at "
                        << a.x0 << "," << a.y0;
  }
}

struct PlaceholderCase {
  const char* name;
  std::vector<std::string> args;  // before the picture
  bool viewer;
};

void PrintTo(const PlaceholderCase& c, std::ostream* os) { *os << c.name; }

class KittyPlaceholdersInTmux : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(KittyPlaceholdersInTmux, PictureLivesWithItsPane) {
  const PlaceholderCase& tc = GetParam();
  const std::string kitty = newKitty();
  if (kitty.empty()) GTEST_SKIP() << "no kitty 0.47.4 in ../shared/tools (a test tool beside the project)";
  for (const char* tool : {"convert", "import", "tmux"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-placeholders");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;
  const std::string fixture = dir.file("quadrants.png");
  ASSERT_EQ(runToEnd({"convert", "-size", "300x200", "xc:#c80000", "xc:#00c800", "+append", "(", "-size",
                      "300x200", "xc:#0000c8", "xc:#c800c8", "+append", ")", "-append", "PNG24:" + fixture},
                     x->baseEnvironment(), 60),
            0);

  std::map<std::string, std::string> env = x->baseEnvironment();
  env["LC_ALL"] = "C.UTF-8";
  env["LIBGL_ALWAYS_SOFTWARE"] = "1";  // no GPU under Xvfb
  const std::string statusFile = dir.file("status"), errFile = dir.file("stderr");
  env["E2E_STATUS"] = statusFile;
  env["E2E_ERR"] = errFile;
  const std::string socket = dir.file("tmux.sock"), conf = dir.file("tmux.conf");
  std::ofstream(conf) << "set -g allow-passthrough on\nset -g status off\n";
  // Once the flag file is there the pane prints a hundred lines, the
  // picture going up into the pane's history with them.
  const std::string scrollFlag = dir.file("scroll");
  env["E2E_SCROLL"] = scrollFlag;
  const std::string inner = dir.file("inner.sh"), outer = dir.file("outer.sh");
  // tmux learns its client's name (XTVERSION) a moment after it attaches;
  // tovi asks tmux for it.
  std::ofstream(inner) << "i=0; while [ -z \"$(tmux display-message -p '#{client_termtype}')\" ] && [ $i -lt 100 ]; do "
                          "sleep 0.1; i=$((i+1)); done\n"
                          "\"$@\" 2>\"$E2E_ERR\"; echo $? >\"$E2E_STATUS\"\n"
                          "i=0; while [ ! -e \"$E2E_SCROLL\" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
                          "seq 100\nexec sleep 120\n";
  // A detached client gives the shell back to kitty, which attaches again.
  std::ofstream(outer) << "tmux -S \"$E2E_SOCKET\" -f \"$E2E_CONF\" new-session sh \"$E2E_INNER\" \"$@\"\n"
                          "exec tmux -S \"$E2E_SOCKET\" attach\n";
  env["E2E_SOCKET"] = socket;
  env["E2E_CONF"] = conf;
  env["E2E_INNER"] = inner;
  std::vector<std::string> argv = {
      kitty, "--config", "NONE", "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=12", "-o",
      "background=#406080", "-o", "foreground=#ffff00", "-o", "remember_window_size=no", "-o",
      "initial_window_width=1000", "-o", "initial_window_height=700", "-o", "placement_strategy=top-left", "-o",
      "window_padding_width=0", "-o", "linux_display_server=x11", "sh", outer, binaryPath()};
  argv.insert(argv.end(), tc.args.begin(), tc.args.end());
  argv.push_back(fixture);
  ChildProcess terminal(argv, env, dir.file("terminal.log"));
  struct EndServer {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    ~EndServer() { runToEnd(argv, env, 10); }
  } endServer{{"tmux", "-S", socket, "kill-server"}, env};
  const auto tmux = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket});
    return runToEnd(args, env, 10);
  };

  // The screen once it stops changing with the picture shown (or gone),
  // after the single picture's run has ended; bounded, only to catch a hang
  // (software GL takes a while). The last screenshot is returned.
  const auto settle = [&](bool shown) {
    std::optional<RgbPicture> last;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::optional<RgbPicture> now = x->screenshot();
      if (!now) break;
      const bool still = last && now->rgb == last->rgb;
      last = std::move(now);
      const bool ended = tc.viewer || !slurp(statusFile).empty();
      if (ended && still && pictureArea(*last).empty() != shown) break;
      if (!terminal.running()) break;
    }
    return last;
  };
  const auto keep = [&](const char* step) {
    if (const char* keepDir = std::getenv("TOVI_E2E_SCREENSHOTS")) {
      runToEnd({"import", "-window", "root", std::string(keepDir) + "/placeholders-" + tc.name + "-" + step + ".png"},
               x->baseEnvironment(), 30);
    }
  };

  std::optional<RgbPicture> shot = settle(true);
  if (!terminal.running()) GTEST_SKIP() << "kitty ended early: " << slurp(dir.file("terminal.log"));
  ASSERT_TRUE(shot) << "no screenshot of " << x->display();
  keep("drawn");
  if (!tc.viewer) {
    EXPECT_EQ(slurp(statusFile), "0\n") << slurp(errFile);
  }
  const Area drawn = pictureArea(*shot);
  ASSERT_FALSE(drawn.empty()) << "no picture on the screen";
  EXPECT_LE(drawn.x0, 4);
  EXPECT_LE(drawn.y0, 4);
  expectQuadrants(*shot, drawn, "drawn");

  // Another window over the pane: the picture goes with the pane's text.
  ASSERT_EQ(tmux({"new-window"}), 0);
  shot = settle(false);
  ASSERT_TRUE(shot);
  keep("other-window");
  EXPECT_TRUE(pictureArea(*shot).empty()) << "the picture stayed over another tmux window";

  // The pane again: tmux draws its cells anew, and the picture with them.
  ASSERT_EQ(tmux({"last-window"}), 0);
  shot = settle(true);
  ASSERT_TRUE(shot);
  keep("back");
  const Area back = pictureArea(*shot);
  ASSERT_FALSE(back.empty()) << "the picture did not come back with its pane";
  EXPECT_EQ(back.x0, drawn.x0);
  EXPECT_EQ(back.y0, drawn.y0);
  EXPECT_EQ(back.width(), drawn.width());
  EXPECT_EQ(back.height(), drawn.height());
  expectQuadrants(*shot, back, "back");
  const auto sameArea = [&](const Area& a, const char* when) {
    SCOPED_TRACE(when);
    ASSERT_FALSE(a.empty()) << "the picture did not come back";
    EXPECT_EQ(a.x0, drawn.x0);
    EXPECT_EQ(a.y0, drawn.y0);
    EXPECT_EQ(a.width(), drawn.width());
    EXPECT_EQ(a.height(), drawn.height());
  };

  if (!tc.viewer) {
    // A screen of lines scrolls the picture up into the pane's history;
    // the top of the history shows it again, and leaving it scrolls back.
    std::ofstream(scrollFlag) << "\n";
    shot = settle(false);
    ASSERT_TRUE(shot);
    keep("scrolled-away");
    EXPECT_TRUE(pictureArea(*shot).empty()) << "the picture stayed where the pane's text scrolled from";
    ASSERT_EQ(tmux({"copy-mode"}), 0);
    ASSERT_EQ(tmux({"send-keys", "-X", "history-top"}), 0);
    shot = settle(true);
    ASSERT_TRUE(shot);
    keep("history-top");
    sameArea(pictureArea(*shot), "at the top of the history");
    expectQuadrants(*shot, pictureArea(*shot), "history top");
    ASSERT_EQ(tmux({"send-keys", "-X", "cancel"}), 0);
    shot = settle(false);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(pictureArea(*shot).empty()) << "the picture stayed after the history was left";
  }

  // Detached and attached again: tmux draws the pane anew in the same
  // kitty, which still holds the picture.
  ASSERT_EQ(tmux({"detach-client"}), 0);
  if (!tc.viewer) {
    shot = settle(false);
    ASSERT_EQ(tmux({"copy-mode"}), 0);
    ASSERT_EQ(tmux({"send-keys", "-X", "history-top"}), 0);
  }
  shot = settle(true);
  ASSERT_TRUE(shot);
  keep("attached-again");
  sameArea(pictureArea(*shot), "attached again");
  expectQuadrants(*shot, pictureArea(*shot), "attached again");

  if (tc.viewer) {
    ASSERT_EQ(tmux({"send-keys", "q"}), 0);
    shot = settle(false);
    ASSERT_TRUE(shot);
    keep("quit");
    EXPECT_TRUE(pictureArea(*shot).empty()) << "the viewer left its picture behind";
  }
}

INSTANTIATE_TEST_SUITE_P(
    NewKitty, KittyPlaceholdersInTmux,
    ::testing::Values(PlaceholderCase{"DefaultSize", {"-m", "tgp"}, false},
                      PlaceholderCase{"Fit", {"-m", "tgp", "--fit"}, false},
                      PlaceholderCase{"Viewer", {"-m", "tgp", "-I"}, true}),
    [](const ::testing::TestParamInfo<PlaceholderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovi::testing
