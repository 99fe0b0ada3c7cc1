// What tovi makes of tmux's and screen's answers about its pane, and the
// bytes that carry a picture through them.
#include "terminal/multiplexer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {
namespace {

TEST(TmuxAnswer, ParsesTheAnswer) {
  const struct {
    const char* answer;
    std::optional<MultiplexerPane> pane;  // passthrough, top, left, height, x, y, cell height, width
  } cases[] = {
      {"1\t0\t0\t40\t0\t3\t17\ton\tbottom\t8\n", MultiplexerPane{Multiplexer::tmux, true, 0, 0, 40, 0, 3, 17, 8}},
      // A split pane under a status line at the top, from a tmux without
      // pixel sizes.
      {"1\t5\t41\t20\t2\t0\t\ton\ttop\t", MultiplexerPane{Multiplexer::tmux, true, 6, 41, 20, 2, 0, 0, 0}},
      {"1\t5\t0\t20\t0\t0\t16\t2\ttop\t8", MultiplexerPane{Multiplexer::tmux, true, 7, 0, 20, 0, 0, 16, 8}},
      {"1\t5\t0\t20\t0\t0\t16\toff\ttop\t8", MultiplexerPane{Multiplexer::tmux, true, 5, 0, 20, 0, 0, 16, 8}},
      // Off in any spelling drops pictures; a tmux older than the option
      // prints nothing for it and passes them.
      {"0\t0\t0\t40\t0\t0\t17\ton\tbottom\t8", MultiplexerPane{Multiplexer::tmux, false, 0, 0, 40, 0, 0, 17, 8}},
      {"off\t0\t0\t40\t0\t0\t17\ton\tbottom\t8", MultiplexerPane{Multiplexer::tmux, false, 0, 0, 40, 0, 0, 17, 8}},
      {"\t0\t0\t40\t0\t0\t\ton\tbottom\t", MultiplexerPane{Multiplexer::tmux, true, 0, 0, 40, 0, 0, 0, 0}},
      {"all\t0\t0\t40\t0\t0\t17\ton\tbottom\t8", MultiplexerPane{Multiplexer::tmux, true, 0, 0, 40, 0, 0, 17, 8}},
      // Not an answer to our question.
      {"", std::nullopt},
      {"1\t0\t0\t40\t0\t3\t17\ton", std::nullopt},
      // The nine fields of a query without the cell width.
      {"1\t0\t0\t40\t0\t3\t17\ton\tbottom", std::nullopt},
      {"1\tx\t0\t40\t0\t3\t17\ton\tbottom\t8", std::nullopt},
      {"1\t-1\t0\t40\t0\t3\t17\ton\tbottom\t8", std::nullopt},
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

// What tmux makes of its input: the content of each passthrough string,
// read as tmux's parser reads it (ESC ESC is one ESC, ESC \ ends the
// string). A byte outside a string fails the test.
std::vector<std::string> tmuxStrings(std::string_view out) {
  std::vector<std::string> strings;
  const std::string_view start = "\x1bPtmux;";
  while (!out.empty()) {
    if (!out.starts_with(start)) {
      ADD_FAILURE() << "a byte outside a passthrough string at " << out.substr(0, 20);
      break;
    }
    out.remove_prefix(start.size());
    std::string content;
    bool ended = false;
    while (!out.empty() && !ended) {
      if (out.size() >= 2 && out[0] == '\x1b') {
        if (out[1] == '\\') {
          ended = true;
        } else {
          EXPECT_EQ(out[1], '\x1b') << "an ESC not doubled";
          content += out[1];
        }
        out.remove_prefix(2);
        continue;
      }
      content += out[0];
      out.remove_prefix(1);
    }
    EXPECT_TRUE(ended) << "a string left open";
    strings.push_back(std::move(content));
  }
  return strings;
}

// tmux 3.3a holds at most 1,048,575 bytes of a string, its "tmux;" counted,
// and drops a longer one whole. A Kitty picture in chunks of 4096 and a
// Sixel stream, each placed as a picture is (the cursor saved and moved
// before, restored after).
TEST(TmuxPassthrough, NoStringPassesTmuxsBuffer) {
  constexpr std::size_t longest = (1 << 20) - 1 - 5;
  const auto kitty = [](int chunks) {
    std::string out = "\x1b" "7\x1b[3;11H";
    for (int i = 0; i < chunks; ++i) {
      out += i == 0 ? "\x1b_Ga=T,f=100,t=d,m=" : "\x1b_Gm=";
      out += i + 1 < chunks ? "1;" : "0;";
      out += std::string(i + 1 < chunks ? 4096 : 1000, static_cast<char>('A' + i % 26));
      out += "\x1b\\";
    }
    return out + "\x1b" "8";
  };
  const auto sixel = [](std::size_t bytes) {
    std::string out = "\x1b" "7\x1bP0;0;8q\"1;1;720;540";
    for (std::size_t i = 0; out.size() < bytes; ++i) {
      out += '#';
      out += std::to_string(i % 255);
      out += "!9~-";
    }
    return out + "\x1b\\\x1b" "8";
  };
  std::string escapeAtACut = "\x1bPq" + std::string((64 << 10) - 4, '~') + "\x1b[" +
                             std::string(1 << 20, '?') + "\x1b\\";
  const struct {
    const char* what;
    std::string sequences;
    std::size_t strings;  // 0: several, each Kitty chunk whole in one
  } cases[] = {
      // What fits goes out in one string, as it always did.
      {"a Kitty picture of 250 chunks", kitty(250), 1},
      {"the longest string tmux holds", std::string(longest, 'x'), 1},
      {"one byte more", std::string(longest + 1, 'x'), 16},
      {"a Kitty picture of 300 chunks", kitty(300), 0},
      {"a Kitty picture of 1000 chunks", kitty(1000), 0},
      {"a Sixel stream of 900 kB", sixel(900'000), 1},
      {"a Sixel stream of 4 MB", sixel(4'000'000), 63},
      {"an ESC where a piece would end", escapeAtACut, 18},
  };
  for (const auto& c : cases) {
    const std::string out = tmuxPassthrough(c.sequences);
    const std::vector<std::string> strings = tmuxStrings(out);
    if (c.strings == 1) {
      std::string whole = "\x1bPtmux;";
      for (char ch : c.sequences) {
        if (ch == '\x1b') whole += ch;
        whole += ch;
      }
      EXPECT_EQ(out, whole + "\x1b\\") << c.what;
    } else if (c.strings > 1) {
      EXPECT_EQ(strings.size(), c.strings) << c.what;
    }
    std::string joined;
    for (const std::string& s : strings) {
      EXPECT_LE(s.size(), longest) << c.what;
      if (strings.size() > 1) {
        EXPECT_FALSE(s.ends_with('\x1b')) << c.what << ": an escape cut after its ESC";
      }
      // Every Kitty chunk alone and whole in its string.
      const std::size_t apc = s.find("\x1b_G");
      if (c.strings == 0 && apc != std::string::npos) {
        EXPECT_EQ(s.find("\x1b_G", apc + 1), std::string::npos) << c.what << ": two chunks in a string";
        EXPECT_TRUE(s.ends_with("\x1b\\")) << c.what << ": a chunk cut";
      }
      joined += s;
    }
    EXPECT_EQ(joined, c.sequences) << c.what;
  }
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
