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

// A placed piece: ESC 7, CUP, what it draws, ESC 8.
struct Placed {
  std::string cell;  // "row;column"
  std::string drawn;
};

Placed unplace(const std::string& s) {
  Placed p;
  const std::size_t h = s.find('H');
  if (!s.starts_with("\x1b" "7\x1b[") || h == std::string::npos || !s.ends_with("\x1b" "8")) {
    ADD_FAILURE() << "not a placed piece: " << s.substr(0, 20);
    return p;
  }
  p.cell = s.substr(4, h - 4);
  p.drawn = s.substr(h + 1, s.size() - h - 3);
  return p;
}

// A Kitty picture of `chunks` escapes of 4096 base64 characters (the last
// shorter), and a Sixel picture as the encoder writes it: size, palette,
// bands of six pixel rows after '-', each colour row after the first with
// a '$' before it.
std::string kittyPicture(int chunks) {
  std::string out;
  for (int i = 0; i < chunks; ++i) {
    out += i == 0 ? "\x1b_Ga=T,f=100,t=d,m=" : "\x1b_Gm=";
    out += i + 1 < chunks ? "1;" : "0;";
    out += std::string(i + 1 < chunks ? 4096 : 1000, static_cast<char>('A' + i % 26));
    out += "\x1b\\";
  }
  return out;
}

std::string sixelPalette() { return "#1;2;100;0;0#2;2;0;100;0#3;2;0;0;100"; }

// The bands, each a line of its own index and bandBytes long.
std::string sixelBands(int height, std::size_t bandBytes) {
  std::string out;
  for (int band = 0; band < (height + 5) / 6; ++band) {
    if (band > 0) out += "-$";
    const std::size_t start = out.size();
    out += '#';
    out += std::to_string(1 + band % 3);
    out += '!';
    out += std::to_string(band);
    out += '~';
    out.append(bandBytes - std::min(bandBytes, out.size() - start), '?');
  }
  return out;
}

std::string sixelPicture(int width, int height, std::size_t bandBytes) {
  return "\x1bP0;0;8q\"1;1;" + std::to_string(width) + ";" + std::to_string(height) + sixelPalette() +
         sixelBands(height, bandBytes) + "\x1b\\";
}

// tmux 3.3a holds at most 1,048,575 bytes of a string, its "tmux;" counted,
// and drops a longer one whole; between two strings it writes to the
// terminal itself. A picture that fits goes in one string as it always
// did; a longer Kitty picture one chunk to a string, each placed at the
// picture's cell; a longer Sixel picture in strips, each a picture of its
// own placed at the cell row it starts on.
TEST(TmuxPicture, NoStringPassesTmuxsBuffer) {
  constexpr std::size_t longest = (1 << 20) - 1 - 5;
  MultiplexerPane pane;
  pane.top = 2;
  pane.left = 10;
  pane.cellHeight = 17;
  const struct {
    const char* what;
    std::string picture;
    std::size_t strings;
    int sixelHeight = 0;
    std::size_t bandBytes = 0;
  } cases[] = {
      {"a Kitty picture of 250 chunks", kittyPicture(250), 1},
      {"a Kitty picture of 300 chunks", kittyPicture(300), 300},
      {"a Kitty picture of 1000 chunks", kittyPicture(1000), 1000},
      {"a Sixel picture of 900 kB", sixelPicture(1000, 600, 9000), 1, 600, 9000},
      // 100 bands of 40 kB: strips of 6 (17 bands), 102 pixels high.
      {"a Sixel picture of 4 MB", sixelPicture(1000, 600, 40'000), 6, 600, 40'000},
      // 2000 bands of 600 bytes: at most 256 KiB a strip.
      {"a Sixel picture of 1.2 MB in many bands", sixelPicture(1000, 11995, 600), 5, 11995, 600},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> strings = tmuxStrings(pictureAtHome(c.picture, pane));
    ASSERT_EQ(strings.size(), c.strings) << c.what;
    if (c.strings == 1) {
      EXPECT_EQ(strings[0], "\x1b" "7\x1b[3;11H" + c.picture + "\x1b" "8") << c.what;
      continue;
    }
    const bool sixel = c.sixelHeight > 0;
    std::string joined, bands;
    int stripsHeight = 0;
    for (const std::string& s : strings) {
      EXPECT_LE(s.size(), longest) << c.what;
      const Placed placed = unplace(s);
      if (!sixel) {
        EXPECT_EQ(placed.cell, "3;11") << c.what;
        EXPECT_TRUE(placed.drawn.starts_with("\x1b_G") && placed.drawn.ends_with("\x1b\\"))
            << c.what << ": not one whole chunk";
        joined += placed.drawn;
        continue;
      }
      // Each strip starts where the ones above it end, on a cell row.
      EXPECT_EQ(stripsHeight % 17, 0) << c.what;
      EXPECT_EQ(placed.cell, std::to_string(3 + stripsHeight / 17) + ";11") << c.what;
      const std::string head = "\x1bP0;0;8q\"1;1;1000;";
      ASSERT_TRUE(placed.drawn.starts_with(head) && placed.drawn.ends_with("\x1b\\")) << c.what;
      const std::size_t palette = placed.drawn.find('#');
      const int height = std::stoi(placed.drawn.substr(head.size(), palette - head.size()));
      EXPECT_TRUE(stripsHeight + height == c.sixelHeight || height % 6 == 0)
          << c.what << ": a strip of " << height << " pixels";
      ASSERT_EQ(placed.drawn.compare(palette, sixelPalette().size(), sixelPalette()), 0) << c.what;
      stripsHeight += height;
      if (!bands.empty()) bands += '-';
      bands += placed.drawn.substr(palette + sixelPalette().size(),
                                   placed.drawn.size() - 2 - palette - sixelPalette().size());
    }
    if (sixel) {
      EXPECT_EQ(stripsHeight, c.sixelHeight) << c.what;
      EXPECT_EQ(bands, sixelBands(c.sixelHeight, c.bandBytes)) << c.what;
    } else {
      EXPECT_EQ(joined, c.picture) << c.what;
    }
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
