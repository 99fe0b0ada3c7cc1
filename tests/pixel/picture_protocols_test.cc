#include "pixel/picture_protocols.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "environment/environment.h"
#include "io/file_io.h"
#include "pixel/drawing_memory.h"
#include "io/output_sink.h"
#include "support/drawing_plans.h"
#include "support/pictures.h"

namespace tovi {
namespace {

MultiplexerPane tmuxPane() {
  return {.multiplexer = Multiplexer::tmux, .passthrough = true, .top = 0, .left = 0,
          .height = 40, .cursorX = 0, .cursorY = 0, .cellHeight = 20, .cellWidth = 10};
}

struct ProtocolCase {
  const char* name;
  Mode mode;
  const char* termProgram;  // nullptr: unset
  bool inTmux;
  bool placeholders;  // tmux's terminal draws Kitty pictures by placeholders
  Route route;
  const PictureProtocol* expected;
};

TerminalProfile profileFor(const ProtocolCase& c) {
  Environment env;
  if (c.termProgram != nullptr) env.set("TERM_PROGRAM", c.termProgram);
  TerminalProfile terminal = TerminalProfile::fromEnvironment(env);
  if (c.inTmux) {
    terminal.multiplexer = Multiplexer::tmux;
    terminal.pane = tmuxPane();
  }
  if (c.placeholders) {
    terminal.kittyPlaceholderId = 0x2A;
    terminal.placeholderCell = CellPixels{10, 20};
  }
  return terminal;
}

DrawingPlan planFor(const ProtocolCase& c, double room) {
  DrawingPlan plan = testing::singlePicturePlan(c.mode, 64, 48, 0, false, profileFor(c), room);
  if (c.route != Route::single) {
    DrawSettings settings;
    settings.mode = c.mode;
    settings.terminal = profileFor(c);
    Layout layout;
    layout.width = 64;
    layout.height = 48;
    plan = drawingPlan(settings, layout, c.route, pictureProtocols());
    plan.room = room;
  }
  return plan;
}

const ProtocolCase cases[] = {
    {"kitty", Mode::tgp, nullptr, false, false, Route::single, &kittyDirect},
    {"kitty in tmux", Mode::tgp, nullptr, true, false, Route::single, &kittyDirect},
    {"kitty by placeholders", Mode::tgp, nullptr, true, true, Route::single, &kittyByPlaceholders},
    {"kitty by placeholders, viewer", Mode::tgp, nullptr, true, true, Route::viewer,
     &kittyByPlaceholders},
    {"iTerm2", Mode::tgp, "iTerm.app", false, false, Route::single, &iterm2Inline},
    {"iTerm2 in tmux", Mode::tgp, "iTerm.app", true, false, Route::single, &iterm2Inline},
    {"iTerm2, donation screen", Mode::tgp, "iTerm.app", false, false, Route::information,
     &iterm2Inline},
    // The viewer sends iTerm2 the Kitty protocol, as every terminal.
    {"iTerm2, viewer", Mode::tgp, "iTerm.app", false, false, Route::viewer, &kittyDirect},
    {"Sixel", Mode::sixel, nullptr, false, false, Route::single, &sixelPictures},
    {"Sixel in tmux", Mode::sixel, nullptr, true, false, Route::single, &sixelPictures},
    // Apple's Terminal says it draws no Sixel: no protocol, and the caller
    // words the refusal.
    {"Sixel on Apple's Terminal", Mode::sixel, "Apple_Terminal", false, false, Route::single,
     nullptr},
};

TEST(PictureProtocols, ThePlanChoosesOneRow) {
  for (const ProtocolCase& c : cases) {
    EXPECT_EQ(planFor(c, 1e12).protocol, c.expected) << c.name;
  }
}

// Every protocol, on the single route and through the table's own drawing,
// hands back the errno of a write the device refuses, and 0 when it takes
// the picture.
TEST(PictureProtocols, EveryOneReportsAFailedWriteTheSameWay) {
  const Image picture = testing::noisePicture(80, 60, 3);
  FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  OutputSink refusing(full.get(), "/dev/full");
  for (const ProtocolCase& c : cases) {
    if (c.expected == nullptr) continue;
    const DrawingPlan plan = planFor(c, 1e12);
    ASSERT_EQ(plan.protocol, c.expected) << c.name;
    EXPECT_EQ(plan.protocol->print(picture, plan, refusing), ENOSPC) << c.name;
    EXPECT_EQ(drawPicture(refusing, picture, plan), ENOSPC) << c.name;

    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    OutputSink taking(fileno(file), "capture");
    EXPECT_EQ(plan.protocol->print(picture, plan, taking), 0) << c.name;
    EXPECT_GT(::lseek(fileno(file), 0, SEEK_END), 64) << c.name;
    fclose(file);
  }
}

// The single picture is refused, before anything is written, just below
// the memory its protocol's row counts, and drawn at it.
TEST(PictureProtocols, TheSinglePictureKeepsToItsRowsBudget) {
  const Image picture = testing::noisePicture(80, 60, 3);
  for (const ProtocolCase& c : cases) {
    if (c.expected == nullptr || c.route != Route::single) continue;
    // In a pane the Kitty picture is never streamed: its budget is the
    // whole text's, the figure of its row.
    if (c.expected != &sixelPictures && !c.inTmux) continue;
    DrawingPlan plan = planFor(c, 0);
    const double pixels = 64.0 * 48;
    const double needed =
        drawingBytes(plan, preparingBytes(picture, plan.resample, plan.turn, plan.invert), pixels, true);
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    OutputSink taking(fileno(file), "capture");
    plan.room = needed - 1;
    EXPECT_THROW(plan.protocol->print(picture, plan, taking), DrawingMemoryError) << c.name;
    EXPECT_EQ(::lseek(fileno(file), 0, SEEK_END), 0) << c.name;
    plan.room = needed;
    EXPECT_EQ(plan.protocol->print(picture, plan, taking), 0) << c.name;
    fclose(file);
  }
}

}  // namespace
}  // namespace tovi
