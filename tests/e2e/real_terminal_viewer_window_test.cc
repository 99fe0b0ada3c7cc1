// The viewer's Sixel frames in a real xterm (VT340 identity) on a private
// X server, in a window wider than the 1000 pixels xterm draws Sixel
// pictures within: the viewer asks xterm how large it draws them and keeps
// its frames within that, so the picture shows (sent as wide as the window,
// xterm would drop it and show nothing). Judged from a screenshot.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/screen_areas.h"
#include "e2e/run_binary.h"
#include "e2e/xvfb_session.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

bool near(const std::uint8_t* p, const int rgb[3], int within) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - rgb[c]) > within) return false;
  }
  return true;
}

// The bounding box of the pixels of one colour.
using Box = Area;

TEST(RealTerminalViewerWindow, XtermDrawsSixelFramesWiderThanItsLimitWithinIt) {
  for (const char* tool : {"convert", "import", "xterm"}) {
    if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
  }
  ScratchDir dir("tovi-e2e-xterm-viewer-window");
  std::string whyNot;
  std::unique_ptr<XvfbSession> x = XvfbSession::start(dir.path(), whyNot);
  if (!x) GTEST_SKIP() << whyNot;
  const std::string picture = dir.file("wide.png");
  ASSERT_EQ(runToEnd({"convert", "-size", "1600x800", "xc:#e01010", picture}, x->baseEnvironment(), 30), 0);
  const int red[3] = {0xe0, 0x10, 0x10};

  std::map<std::string, std::string> env = x->baseEnvironment();
  env["LC_ALL"] = "C.UTF-8";
  env["TERM"] = "xterm";
  // 150 x 40 cells of 8 x 17 pixels (DejaVu Sans Mono at 10 points): 1200
  // pixels wide, past xterm's default maxGraphicSize of 1000 x 1000.
  std::vector<std::string> argv = {
      "xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 256",
      "-xrm", "XTerm*sixelScrolling: true", "-fa", "DejaVu Sans Mono", "-fs", "10", "-bg", "#406080",
      "-fg", "#ffff00", "-geometry", "150x40+0+0", "-e",
      "sh", "-c", "printf '\\033[?25l'; \"$@\"; exec sleep 120", "sh", binaryPath(), "-I", "--mode", "sixel",
      picture};
  ChildProcess terminal(argv, env, dir.file("terminal.log"));

  // The screen once it has stopped changing with the picture on it.
  Box drawn;
  std::optional<RgbPicture> last;
  bool steady = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!steady && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::optional<RgbPicture> shot = x->screenshot();
    ASSERT_TRUE(shot) << "no screenshot of " << x->display();
    drawn = Box();
    for (int py = 0; py < shot->height; ++py) {
      for (int px = 0; px < shot->width; ++px) {
        if (near(shot->at(px, py), red, 24)) drawn.add(px, py);
      }
    }
    steady = last && shot->rgb == last->rgb && !drawn.empty();
    last = std::move(shot);
  }
  if (!steady && !terminal.running()) GTEST_SKIP() << "xterm ended before drawing anything here";
  if (const char* keep = std::getenv("TOVI_E2E_SCREENSHOTS")) {
    runToEnd({"import", "-window", "root", std::string(keep) + "/viewer-xterm-wide-sixel.png"},
             x->baseEnvironment(), 30);
  }
  ASSERT_TRUE(steady) << "no picture: xterm dropped a Sixel frame wider than it draws";
  // 2:1 within 1000 x 1000: 1000 x 500 pixels, from the window's top.
  EXPECT_EQ(drawn.width(), 1000) << "at " << drawn.x0 << "," << drawn.y0;
  EXPECT_EQ(drawn.height(), 500) << "at " << drawn.x0 << "," << drawn.y0;
  EXPECT_LE(drawn.y0, 4);
}

}  // namespace
}  // namespace tovi::testing
