// The viewer's frames planned from the terminal's window as it is: cells
// measured again when the window changes size, and Sixel frames kept within
// what the terminal says it draws. The real binary on pseudo-terminals,
// some answering as the terminal they stand for.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "encoding/png_encoder.h"
#include "image/image.h"
#include "support/pictures.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

const std::string helpText =
    "\x1b[33m\xE2\x86\x90/\xE2\x86\x92: prev/next | ESC/Ctrl+C: quit\x1b[0m\n";
const std::string blankScreen = "\x1b[2J\x1b[H";
const std::string deviceAttributes = "\x1b[c";

PtyReply da1(std::string reply) { return {deviceAttributes, std::move(reply)}; }

// Four times as wide as high: fitted by its width in every window here.
void writeWide(const std::string& path) {
  const Image img = makePicture(4000, 1000, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(x / 16), static_cast<std::uint8_t>(y / 4), 90, 255};
  });
  const PngBytes png = encodePng(img);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

struct Window {
  int columns, rows, pixelWidth, pixelHeight;
};

struct Case {
  const char* name;
  std::vector<std::string> mode;
  std::map<std::string, std::string> env;
  std::vector<PtyReply> replies;
  Window start;
  Window resized;
  const char* rasterBefore;  // the Sixel raster attributes: the drawn size
  const char* rasterAfter;
};

void runCase(const Case& c, const std::string& picture) {
  SCOPED_TRACE(c.name);
  PtySessionOptions o;
  o.args = {"--interactive"};
  o.args.insert(o.args.end(), c.mode.begin(), c.mode.end());
  o.args.push_back(picture);
  o.env = c.env;
  o.replies = c.replies;
  o.columns = c.start.columns;
  o.rows = c.start.rows;
  o.pixelWidth = c.start.pixelWidth;
  o.pixelHeight = c.start.pixelHeight;
  PtySession session(o);
  ASSERT_TRUE(session.waitForOutput(helpText));
  EXPECT_NE(session.output().find(c.rasterBefore), std::string::npos) << session.output().substr(0, 200);
  ASSERT_TRUE(session.waitForRawMode());
  const std::size_t mark = session.output().size();
  session.resize(c.resized.columns, c.resized.rows, c.resized.pixelWidth, c.resized.pixelHeight);
  ASSERT_TRUE(session.waitForOutput(helpText, mark));
  const std::string after = session.outputFrom(mark);
  EXPECT_NE(after.find(c.rasterAfter), std::string::npos) << after.substr(0, 200);
  const std::size_t keys = session.output().size();
  ASSERT_TRUE(session.sendKeys("q"));
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.outputFrom(keys), blankScreen);
  // Asked at most once, and nothing left for the shell.
  const std::string& out = session.output();
  const std::size_t asked = out.find(deviceAttributes);
  if (asked != std::string::npos) {
    EXPECT_EQ(out.find(deviceAttributes, asked + 1), std::string::npos);
  }
  EXPECT_EQ(session.unreadInput(), "");
}

// The cells follow the window: from its pixels where it reports them (a
// font made twice as large doubles them), else as the terminal's answers
// gave them at the start (its text area then, over the cells then).
TEST(ViewerWindow, CellsAreMeasuredAgainOnANewWindowSize) {
  ScratchDir dir("tovi-e2e-window");
  writeWide(dir.file("wide.png"));
  const std::map<std::string, std::string> xterm = {{"TERM", "xterm-256color"}};
  const Case cases[] = {
      {"the window's pixels, then a font twice as large", {"--mode", "sixel"}, xterm, {},
       {80, 24, 800, 480}, {80, 24, 1600, 960}, "\"1;1;800;200", "\"1;1;1600;400"},
      {"the window's pixels, then more cells of the same size", {"--mode", "sixel"}, xterm, {},
       {40, 24, 400, 480}, {80, 24, 800, 480}, "\"1;1;400;100", "\"1;1;800;200"},
      // VTE reports no pixels; its text area came back for 100 x 40 cells.
      {"no pixels, cells from the text area answered",
       {"--mode", "auto"},
       {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
       {{"\x1b[14t", "\x1b[4;800;1000t"}, da1("\x1b[?62;4;22c")},
       {100, 40, 0, 0}, {50, 40, 0, 0}, "\"1;1;1000;250", "\"1;1;500;125"},
  };
  for (const Case& c : cases) runCase(c, dir.file("wide.png"));
}

// A Sixel frame wider than every terminal draws makes the viewer ask the
// terminal how large it draws (xterm -ti vt340: 1000 x 1000 by default, and
// nothing at all beyond), once: at the start, or when the window grows
// past that (the answers then read among the keys), and the frames stay
// within that. A terminal that does not answer gets the frames the window
// holds.
TEST(ViewerWindow, SixelFramesStayWithinWhatTheTerminalDraws) {
  ScratchDir dir("tovi-e2e-window");
  writeWide(dir.file("wide.png"));
  const std::map<std::string, std::string> xterm = {{"TERM", "xterm"}};
  const std::vector<PtyReply> vt340 = {{"\x1b[?2;4;0S", "\x1b[?2;0;1000;1000S"},
                                       da1("\x1b[?63;1;2;4;6;9;15;16;22;28c")};
  const Case cases[] = {
      {"xterm vt340, a window of 1600 pixels", {"--mode", "sixel"}, xterm, vt340,
       {160, 48, 1600, 960}, {120, 48, 1200, 960}, "\"1;1;1000;250", "\"1;1;1000;250"},
      {"xterm vt340, over 1000 pixels once resized", {"--mode", "sixel"}, xterm, vt340,
       {80, 48, 800, 960}, {160, 48, 1600, 960}, "\"1;1;800;200", "\"1;1;1000;250"},
      {"a terminal that never answers", {"--mode", "sixel"}, xterm, {},
       {160, 48, 1600, 960}, {120, 48, 1200, 960}, "\"1;1;1600;400", "\"1;1;1200;300"},
  };
  for (const Case& c : cases) runCase(c, dir.file("wide.png"));
}

}  // namespace
}  // namespace tovi::testing
