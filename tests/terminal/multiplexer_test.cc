// What tovi makes of tmux's and screen's answers about its pane, and the
// bytes that carry a picture through them.
#include "terminal/multiplexer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovi {
namespace {

TEST(TmuxAnswer, ParsesTheAnswer) {
  const struct {
    const char* answer;
    std::optional<MultiplexerPane> pane;  // passthrough, top, left, height, x, y, cell height, width, client
  } cases[] = {
      {"1\t0\t0\t40\t0\t3\t17\ton\tbottom\t8\tXTerm(379)\t256,RGB\n", MultiplexerPane{Multiplexer::tmux, true, 0, 0, 40, 0, 3, 17, 8, "XTerm(379)", "256,RGB"}},
      // A split pane under a status line at the top, from a tmux without
      // pixel sizes.
      {"1\t5\t41\t20\t2\t0\t\ton\ttop\t\tXTerm(379)\t256,RGB", MultiplexerPane{Multiplexer::tmux, true, 6, 41, 20, 2, 0, 0, 0, "XTerm(379)", "256,RGB"}},
      {"1\t5\t0\t20\t0\t0\t16\t2\ttop\t8\tXTerm(379)\t256,RGB", MultiplexerPane{Multiplexer::tmux, true, 7, 0, 20, 0, 0, 16, 8, "XTerm(379)", "256,RGB"}},
      {"1\t5\t0\t20\t0\t0\t16\toff\ttop\t8\tXTerm(379)\t256,RGB", MultiplexerPane{Multiplexer::tmux, true, 5, 0, 20, 0, 0, 16, 8, "XTerm(379)", "256,RGB"}},
      // Off in any spelling drops pictures; a tmux older than the option
      // prints nothing for it and passes them.
      {"0\t0\t0\t40\t0\t0\t17\ton\tbottom\t8\tXTerm(379)\t256,RGB", MultiplexerPane{Multiplexer::tmux, false, 0, 0, 40, 0, 0, 17, 8, "XTerm(379)", "256,RGB"}},
      {"off\t0\t0\t40\t0\t0\t17\ton\tbottom\t8\tXTerm(379)\t256,RGB", MultiplexerPane{Multiplexer::tmux, false, 0, 0, 40, 0, 0, 17, 8, "XTerm(379)", "256,RGB"}},
      {"\t0\t0\t40\t0\t0\t\ton\tbottom\t\tXTerm(379)\t256,RGB", MultiplexerPane{Multiplexer::tmux, true, 0, 0, 40, 0, 0, 0, 0, "XTerm(379)", "256,RGB"}},
      {"all\t0\t0\t40\t0\t0\t17\ton\tbottom\t8\tXTerm(379)\t256,RGB", MultiplexerPane{Multiplexer::tmux, true, 0, 0, 40, 0, 0, 17, 8, "XTerm(379)", "256,RGB"}},
      // Not an answer to our question.
      {"", std::nullopt},
      {"1\t0\t0\t40\t0\t3\t17\ton", std::nullopt},
      // The ten fields of a query without what tmux knows of its client.
      {"1\t0\t0\t40\t0\t3\t17\ton\tbottom\t8", std::nullopt},
      // The nine fields of a query without the cell width.
      {"1\t0\t0\t40\t0\t3\t17\ton\tbottom", std::nullopt},
      {"1\tx\t0\t40\t0\t3\t17\ton\tbottom\t8\tXTerm(379)\t256,RGB", std::nullopt},
      {"1\t-1\t0\t40\t0\t3\t17\ton\tbottom\t8\tXTerm(379)\t256,RGB", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<MultiplexerPane> got = parseTmuxPane(c.answer);
    ASSERT_EQ(got.has_value(), c.pane.has_value()) << c.answer;
    if (!got) continue;
    EXPECT_EQ(got->passthrough, c.pane->passthrough) << c.answer;
    EXPECT_EQ(got->top, c.pane->top) << c.answer;
    EXPECT_EQ(got->left, c.pane->left) << c.answer;
    EXPECT_EQ(got->height, c.pane->height) << c.answer;
    EXPECT_EQ(got->cursorX, c.pane->cursorX) << c.answer;
    EXPECT_EQ(got->cursorY, c.pane->cursorY) << c.answer;
    EXPECT_EQ(got->cellHeight, c.pane->cellHeight) << c.answer;
    EXPECT_EQ(got->cellWidth, c.pane->cellWidth) << c.answer;
    EXPECT_EQ(got->outerTerminalType, c.pane->outerTerminalType) << c.answer;
    EXPECT_EQ(got->outerTerminalFeatures, c.pane->outerTerminalFeatures) << c.answer;
    EXPECT_TRUE(got->outerTrueColour()) << c.answer;
  }
  for (const char* features : {"256,bpaste", "", "RGBX,256", "256,xRGB"}) {
    MultiplexerPane pane;
    pane.outerTerminalFeatures = features;
    EXPECT_FALSE(pane.outerTrueColour()) << features;
  }
}

// Inside a screen string an ESC ends it as ESC ESC \ and the next string
// starts after it; long runs are cut into strings screen can hold. What
// screen hands on, joined, is the sequences as they were.
TEST(ScreenPassthrough, EndsAStringAtEveryEscapeAndEvery512Bytes) {
  EXPECT_EQ(screenPassthrough("\x1b_Ga=d\x1b\\"),
            "\x1bP\x1b\x1b\\\x1bP_Ga=d\x1b\x1b\\\x1bP\\\x1b\\");
  const std::string run(1100, 'A');
  EXPECT_EQ(screenPassthrough(run), "\x1bP" + run.substr(0, 512) + "\x1b\\\x1bP" + run.substr(512, 512) +
                                        "\x1b\\\x1bP" + run.substr(1024) + "\x1b\\");
}

TEST(TmuxPassthrough, DoublesEveryEscapeInside) {
  EXPECT_EQ(tmuxPassthrough("\x1b_Ga=d\x1b\\"), "\x1bPtmux;\x1b\x1b_Ga=d\x1b\x1b\\\x1b\\");
  EXPECT_EQ(tmuxPassthrough(""), "\x1bPtmux;\x1b\\");
  EXPECT_EQ(tmuxPassthrough("\x1b\x1b"), "\x1bPtmux;\x1b\x1b\x1b\x1b\x1b\\");
}

TEST(TmuxPicture, RowsCountAPartlyCoveredLastRow) {
  MultiplexerPane pane;
  pane.cellHeight = 17;
  EXPECT_EQ(pictureRows(300, pane), 18);
  EXPECT_EQ(pictureRows(289, pane), 17);
  EXPECT_EQ(pictureRows(0, pane), 0);
  pane.cellHeight = 0;  // unknown: the default cell
  EXPECT_EQ(pictureRows(300, pane), 15);
}

// The picture goes where the pane's cursor is, in the outer terminal's
// cells; when it does not fit under the cursor, the pane scrolls first.
TEST(TmuxPicture, IsPlacedAtTheCursorAndFollowedByItsRows) {
  const std::string picture = "\x1bPq#0!4~\x1b\\";
  const std::string wrapped = "\x1b\x1bPq#0!4~\x1b\x1b\\";
  MultiplexerPane pane;
  pane.top = 2;
  pane.left = 10;
  pane.height = 20;
  pane.cursorX = 4;
  pane.cursorY = 3;
  EXPECT_EQ(pictureAtCursor(picture, 5, pane),
            "\x1bPtmux;\x1b\x1b" "7\x1b\x1b[6;15H" + wrapped + "\x1b\x1b" "8\x1b\\" +
                std::string(5, '\n'));
  pane.cursorY = 16;  // 16 + 5 rows pass the last row, 19
  EXPECT_EQ(pictureAtCursor(picture, 5, pane),
            std::string(5, '\n') + "\x1b" "7\x1b[r\x1b" "8\x1b[5A" +
                "\x1bPtmux;\x1b\x1b" "7\x1b\x1b[17;11H" + wrapped + "\x1b\x1b" "8\x1b\\" +
                std::string(5, '\n'));
  EXPECT_EQ(pictureAtHome(picture, pane),
            "\x1bPtmux;\x1b\x1b" "7\x1b\x1b[3;11H" + wrapped + "\x1b\x1b" "8\x1b\\");
}

// screen keeps the outer cursor at the window's: no placing, and room is
// always made, since the cursor is not known.
TEST(ScreenPicture, IsDrawnWhereTheCursorIsAfterRoomIsMade) {
  MultiplexerPane window;
  window.multiplexer = Multiplexer::screen;
  EXPECT_EQ(pictureAtCursor("\x1bPq\x1b\\", 3, window),
            std::string(3, '\n') + "\x1b" "7\x1b[r\x1b" "8\x1b[3A" +
                screenPassthrough("\x1b" "7\x1bPq\x1b\\\x1b" "8") + std::string(3, '\n'));
  EXPECT_EQ(pictureAtHome("\x1bPq\x1b\\", window), screenPassthrough("\x1b" "7\x1bPq\x1b\\\x1b" "8"));
}

}  // namespace
}  // namespace tovi
