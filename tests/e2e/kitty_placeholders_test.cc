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
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/screen_areas.h"
#include "e2e/terminal_window.h"

namespace tovi::testing {
namespace {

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

// The bounding box of the quadrants' colours on the screen.
Area quadrantsArea(const RgbPicture& s) {
  return areaOf(s, [](const std::uint8_t* p) { return quadrantOf(p) >= 0; });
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
    EXPECT_EQ(wrong, 0) << when << ": quadrant " << q << " of " << a;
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
  // A detached client gives the shell back to kitty, which attaches again.
  // The cursor stays as the pane starts it: hidden before tovi, the
  // picture sometimes does not come back with its pane on a busy machine
  // (kitty 0.47.4, tmux 3.3a).
  TerminalWindow window({.terminal = "kitty-0.47",
                         .foreground = "#ffff00",
                         .windowPixels = "1000x700",
                         .multiplexer = "tmux",
                         .hideCursor = false,
                         .attachAgain = true},
                        "tovi-e2e-placeholders");
  if (const std::string whyNot = window.prepare(); !whyNot.empty()) GTEST_SKIP() << whyNot;
  const std::string fixture = window.file("quadrants.png");
  ASSERT_TRUE(window.convert({"-size", "300x200", "xc:#c80000", "xc:#00c800", "+append", "(", "-size", "300x200",
                              "xc:#0000c8", "xc:#c800c8", "+append", ")", "-append", "PNG24:" + fixture}));

  // tmux learns its client's name (XTVERSION) a moment after it attaches;
  // tovi asks tmux for it. Once the flag file is there the pane prints a
  // hundred lines, the picture going up into the pane's history with them.
  // Both waits are for a state, bounded only to catch a hang (two minutes
  // for tmux, then tovi runs and the checks say what it drew; the flag
  // until the window ends).
  const std::string scrollFlag = window.file("scroll");
  std::vector<std::string> args = tc.args;
  args.push_back(fixture);
  window.startTovi(args,
                   "i=0; while [ ! -e '" + scrollFlag + "' ] && [ $i -lt 36000 ]; do sleep 0.1; i=$((i+1)); done; "
                   "seq 100",
                   "i=0; while [ -z \"$(tmux display-message -p '#{client_termtype}')\" ] && [ $i -lt 1200 ]; do "
                   "sleep 0.1; i=$((i+1)); done");
  const auto tmux = [&](const std::vector<std::string>& a) { return window.tmux(a); };

  // The screen once it stops changing with the picture shown (or gone),
  // after the single picture's run has ended (software GL takes a while),
  // and holds so for a second steady screen: a pane hidden as soon as
  // kitty (0.47.4) has drawn its picture sometimes comes back without it
  // on a busy machine, which is not what these steps look at.
  const auto settle = [&](bool shown) {
    const auto ready = [&](const RgbPicture& s) {
      return (tc.viewer || !window.toviStatus().empty()) && quadrantsArea(s).empty() != shown;
    };
    const std::optional<RgbPicture> first = window.screenToJudge(ready);
    return first && ready(*first) ? window.screenToJudge(ready) : first;
  };
  const auto keep = [&](const char* step) {
    window.keepScreenshot(std::string("placeholders-") + tc.name + "-" + step);
  };

  if (tc.viewer) {
    ASSERT_TRUE(window.waitUntilIdle()) << "the viewer never waited for a key";
  }
  // The viewer's frame wholly written before another window hides the pane
  // (tmux passes nothing on from a pane that is not shown).
  if (tc.viewer) {
    ASSERT_TRUE(window.waitUntilIdle()) << "the viewer never waited for a key";
  }
  std::optional<RgbPicture> shot = settle(true);
  if (!shot) GTEST_SKIP() << "kitty ended early: " << window.terminalLog();
  keep("drawn");
  if (!tc.viewer) {
    EXPECT_EQ(window.toviStatus(), "0\n") << window.toviErrors();
  }
  const Area drawn = quadrantsArea(*shot);
  ASSERT_FALSE(drawn.empty()) << "no picture on the screen";
  EXPECT_LE(drawn.x0, 4);
  EXPECT_LE(drawn.y0, 4);
  expectQuadrants(*shot, drawn, "drawn");

  // Another window over the pane: the picture goes with the pane's text.
  ASSERT_EQ(tmux({"new-window"}), 0);
  shot = settle(false);
  ASSERT_TRUE(shot);
  keep("other-window");
  EXPECT_TRUE(quadrantsArea(*shot).empty()) << "the picture stayed over another tmux window";

  // The pane again: tmux draws its cells anew, and the picture with them.
  ASSERT_EQ(tmux({"last-window"}), 0);
  shot = settle(true);
  ASSERT_TRUE(shot);
  keep("back");
  const Area back = quadrantsArea(*shot);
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
    EXPECT_TRUE(quadrantsArea(*shot).empty()) << "the picture stayed where the pane's text scrolled from";
    ASSERT_EQ(tmux({"copy-mode"}), 0);
    ASSERT_EQ(tmux({"send-keys", "-X", "history-top"}), 0);
    shot = settle(true);
    ASSERT_TRUE(shot);
    keep("history-top");
    sameArea(quadrantsArea(*shot), "at the top of the history");
    expectQuadrants(*shot, quadrantsArea(*shot), "history top");
    ASSERT_EQ(tmux({"send-keys", "-X", "cancel"}), 0);
    shot = settle(false);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(quadrantsArea(*shot).empty()) << "the picture stayed after the history was left";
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
  sameArea(quadrantsArea(*shot), "attached again");
  expectQuadrants(*shot, quadrantsArea(*shot), "attached again");

  if (tc.viewer) {
    ASSERT_EQ(tmux({"send-keys", "q"}), 0);
    shot = settle(false);
    ASSERT_TRUE(shot);
    keep("quit");
    EXPECT_TRUE(quadrantsArea(*shot).empty()) << "the viewer left its picture behind";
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
