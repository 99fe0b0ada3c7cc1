// The viewer's Sixel frames in a real xterm (VT340 identity) on a private
// X server, in a window wider than the 1000 pixels xterm draws Sixel
// pictures within: the viewer asks xterm how large it draws them and keeps
// its frames within that, so the picture shows (sent as wide as the window,
// xterm would drop it and show nothing). Judged from a screenshot.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "e2e/screen_areas.h"
#include "e2e/terminal_window.h"

namespace tovi::testing {
namespace {

TEST(RealTerminalViewerWindow, XtermDrawsSixelFramesWiderThanItsLimitWithinIt) {
  // 150 x 40 cells of 8 x 17 pixels (DejaVu Sans Mono at 10 points): 1200
  // pixels wide, past xterm's default maxGraphicSize of 1000 x 1000.
  TerminalWindow window({.terminal = "xterm-wide", .foreground = "#ffff00", .env = {{"TERM", "xterm"}}},
                        "tovi-e2e-xterm-viewer-window");
  if (const std::string whyNot = window.prepare(); !whyNot.empty()) GTEST_SKIP() << whyNot;
  const std::string picture = window.file("wide.png");
  ASSERT_TRUE(window.convert({"-size", "1600x800", "xc:#e01010", picture}));
  const int red[3] = {0xe0, 0x10, 0x10};
  const auto drawnIn = [&](const RgbPicture& s) {
    return areaOf(s, [&](const std::uint8_t* p) { return near(p, red, 24); });
  };

  window.startTovi({"-I", "--mode", "sixel", picture});
  // The screen once it has stopped changing with the picture on it.
  const std::optional<RgbPicture> shot = window.screenToJudge([&](const RgbPicture& s) { return !drawnIn(s).empty(); });
  if (!shot) GTEST_SKIP() << "xterm ended before drawing anything here";
  window.keepScreenshot("viewer-xterm-wide-sixel");
  const Area drawn = drawnIn(*shot);
  ASSERT_FALSE(drawn.empty()) << "no picture: xterm dropped a Sixel frame wider than it draws";
  // 2:1 within 1000 x 1000: 1000 x 500 pixels, from the window's top.
  EXPECT_EQ(drawn.width(), 1000) << "at " << drawn.x0 << "," << drawn.y0;
  EXPECT_EQ(drawn.height(), 500) << "at " << drawn.x0 << "," << drawn.y0;
  EXPECT_LE(drawn.y0, 4);
}

}  // namespace
}  // namespace tovi::testing
