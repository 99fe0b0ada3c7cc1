// Where a picture's escapes go: as they stand on a terminal of its own;
// inside tmux at the pane's cursor, the line feed after the picture turned
// into the rows it covers, or at the pane's top-left with the line feed
// kept outside the passthrough.
#include "pixel/picture_on_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace tovi {
namespace {

// At row 2, column 10 of the outer terminal, 20 rows high, its cursor at
// (4, 3), cells 10 pixels high.
MultiplexerPane tmuxPane() {
  return {.multiplexer = Multiplexer::tmux, .passthrough = true, .top = 2, .left = 10,
          .height = 20, .cursorX = 4, .cursorY = 3, .cellHeight = 10};
}

// The Kitty sequence below, inside tmux's passthrough at a cell (row and
// column counted from 1).
std::string throughTmux(const char* cell) {
  return std::string("\x1bPtmux;\x1b\x1b" "7\x1b\x1b[") + cell +
         "H\x1b\x1b_Gm=0;QUJD\x1b\x1b\\\x1b\x1b" "8\x1b\\";
}

TEST(PlacePicture, OnItsOwnTerminalOrThroughTmux) {
  const std::string kitty = "\x1b_Gm=0;QUJD\x1b\\";
  const std::string sixel = "\x1bPq#0!4~\x1b\\";
  const struct {
    const char* what;
    std::string before, picture;
    int pixelHeight;
    PicturePlace place;
    bool inTmux;
    std::string expected;
  } cases[] = {
      {"own terminal, cursor", "text\n", kitty + "\n", 45, PicturePlace::cursor, false,
       "text\n" + kitty + "\n"},
      {"own terminal, home", "", sixel, 45, PicturePlace::home, false, sixel},
      // 45 pixels in cells of 10 cover five rows; the line feed is one of them.
      {"tmux, cursor", "text\n", kitty + "\n", 45, PicturePlace::cursor, true,
       "text\n" + throughTmux("6;15") + std::string(5, '\n')},
      {"tmux, cursor, Sixel", "", sixel, 20, PicturePlace::cursor, true,
       "\x1bPtmux;\x1b\x1b" "7\x1b\x1b[6;15H\x1b\x1bPq#0!4~\x1b\x1b\\\x1b\x1b" "8\x1b\\\n\n"},
      {"tmux, home", "\x1b[1;0H\x1b[J", kitty + "\n", 45, PicturePlace::home, true,
       "\x1b[1;0H\x1b[J" + throughTmux("3;11") + "\n"},
      {"tmux, home, a piece", "", kitty, 0, PicturePlace::home, true, throughTmux("3;11")},
      // The end of a picture sent in pieces.
      {"tmux, home, the last line feed", "", "\n", 0, PicturePlace::home, true, "\n"},
      {"tmux, nothing to place", "text\n", "", 45, PicturePlace::cursor, true, "text\n"},
  };
  for (const auto& c : cases) {
    std::string out = c.before + c.picture;
    const std::optional<MultiplexerPane> pane =
        c.inTmux ? std::optional(tmuxPane()) : std::nullopt;
    placePicture(out, c.before.size(), c.pixelHeight, c.place, pane);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(ShowPicture, WritesThePlacedPictureToTheSink) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    OutputSink sink(fileno(file), "capture");
    EXPECT_EQ(showPicture(sink, "\x1b_Gm=0;QUJD\x1b\\\n", 45, PicturePlace::cursor, tmuxPane()), 0);
  }
  char buffer[256];
  const ssize_t got = pread(fileno(file), buffer, sizeof buffer, 0);
  std::fclose(file);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)),
            throughTmux("6;15") + std::string(5, '\n'));
}

}  // namespace
}  // namespace tovi
