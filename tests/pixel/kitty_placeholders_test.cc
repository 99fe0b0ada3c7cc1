// The cells that draw a Kitty picture by Unicode placeholders, read back as
// a terminal reads them, and the escapes that send such a picture.
#include "pixel/kitty_placeholders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pixel/inline_image.h"

namespace tovi {
namespace {

// UTF-8 to code points; ESC sequences are left to the caller.
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte alone decides the length and continuation bytes are not checked, so the text
    // must hold whole, well-formed UTF-8 sequences.
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. U+0305 is CC 85: 0xCC & 0x1F gives 0x0C, shifted by 6 gives 0x300, and the low six
    // bits of 0x85 make it 0x305.
    char32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// The number a mark stands for, or -1.
int markValue(char32_t mark) {
  // The first match wins, so reading a mark back is only unambiguous while all marks differ, which
  // the table test below checks.
  for (int v = 0; v < placeholderMostCells; ++v) {
    if (placeholderMark(v) == mark) return v;
  }
  return -1;
}

TEST(PlaceholderMarks, TheProtocolsTable) {
  // Its ends and a few on the way (Hebrew, Arabic, Vedic, the last).
  EXPECT_EQ(placeholderMark(0), U'\u0305');
  EXPECT_EQ(placeholderMark(1), U'\u030D');
  EXPECT_EQ(placeholderMark(2), U'\u030E');
  EXPECT_EQ(placeholderMark(35), U'\u0592');
  EXPECT_EQ(placeholderMark(54), U'\u0610');
  EXPECT_EQ(placeholderMark(placeholderMostCells - 1), U'\U0001D244');
  std::set<char32_t> seen;
  for (int v = 0; v < placeholderMostCells; ++v) {
    if (v > 0) {
      EXPECT_LT(placeholderMark(v - 1), placeholderMark(v)) << "at " << v;
    }
    seen.insert(placeholderMark(v));
  }
  EXPECT_EQ(seen.size(), std::size_t(placeholderMostCells));
}

TEST(PlaceholderRow, EveryCellNamesItsRowColumnAndId) {
  struct Case {
    std::uint32_t id;
    int columns, rows;
  };
  // The ids vary the two bytes that are read back: 0xAB000020 gives colour 32 and third mark 171,
  // while 16 has a zero top byte and must still carry a mark for it. The last case reaches row
  // 296.
  for (const Case c : {Case{16, 1, 1}, Case{255, 3, 2}, Case{0xAB000020, 12, 5}, Case{0xFF0000FF, 296, 297}}) {
    const PlaceholderPicture picture{c.id, c.columns, c.rows};
    for (const int row : {0, c.rows / 2, c.rows - 1}) {
      std::string out;
      appendPlaceholderRow(out, picture, row);
      const std::string colour = "\x1b[38;5;" + std::to_string(c.id & 0xFF) + "m";
      ASSERT_TRUE(out.starts_with(colour)) << c.id;
      ASSERT_TRUE(out.ends_with("\x1b[39m")) << c.id;
      // The 5 is the length of the closing colour reset, ESC [ 3 9 m. What remains is four code
      // points a cell: the placeholder, then the marks for row, column and the id's top byte.
      const std::vector<char32_t> cells =
          codePoints(std::string_view(out).substr(colour.size(), out.size() - colour.size() - 5));
      // Stops here on a wrong count, as the loop below indexes four entries for every column.
      ASSERT_EQ(cells.size(), std::size_t(4 * c.columns)) << c.id << " row " << row;
      for (int column = 0; column < c.columns; ++column) {
        const char32_t* cell = &cells[std::size_t(4 * column)];
        EXPECT_EQ(cell[0], U'\U0010EEEE');
        EXPECT_EQ(markValue(cell[1]), row);
        EXPECT_EQ(markValue(cell[2]), column);
        EXPECT_EQ(markValue(cell[3]), int(c.id >> 24)) << c.id;
      }
    }
  }
}

TEST(PlaceholderPicture, CellsCoveredAndTheMarksLimit) {
  TerminalProfile terminal;
  terminal.pane = MultiplexerPane{};
  terminal.placeholderCell = CellPixels{10, 19};
  struct Case {
    std::uint32_t id;
    int width, height;
    int columns, rows;  // 0: not drawn by placeholders
  };
  // A partly covered cell counts as a whole one: 1001 pixels in cells of 10 take 101 columns, and
  // 571 in cells of 19 take 31 rows. 297 cells still fit either way; one pixel more needs a 298th
  // and is refused, as is an id of 0.
  for (const Case c : {Case{0x01000010, 1000, 570, 100, 30}, Case{0x01000010, 1001, 571, 101, 31},
                       Case{0x01000010, 1, 1, 1, 1}, Case{0x01000010, 2970, 19, 297, 1},
                       Case{0x01000010, 2971, 19, 0, 0}, Case{0x01000010, 10, 297 * 19 + 1, 0, 0},
                       Case{0, 1000, 570, 0, 0}}) {
    terminal.kittyPlaceholderId = c.id;
    const std::optional<PlaceholderPicture> p = placeholderPictureFor(terminal, c.width, c.height);
    if (c.columns == 0) {
      EXPECT_FALSE(p) << c.width << " x " << c.height;
      continue;
    }
    ASSERT_TRUE(p) << c.width << " x " << c.height;
    EXPECT_EQ(p->id, c.id);
    EXPECT_EQ(p->columns, c.columns) << c.width;
    EXPECT_EQ(p->rows, c.rows) << c.height;
  }
  // The last case left the id at 0, which is refused by itself; a usable id makes the missing pane
  // the only reason left.
  terminal.kittyPlaceholderId = 0x01000010;
  terminal.pane.reset();
  EXPECT_FALSE(placeholderPictureFor(terminal, 100, 100)) << "outside a multiplexer";
}

TEST(PlaceholderId, LowByteAColourOfThePaletteBeyondTheBasicSixteen) {
  std::set<std::uint32_t> ids;
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t id = randomPlaceholderId();
    EXPECT_GE(id & 0xFF, 16u);
    EXPECT_EQ(id & 0x00FFFF00, 0u) << "only the low byte travels as a colour";
    ids.insert(id);
  }
  // 61440 ids: 200 draws hardly ever meet twice, never more than a few times.
  EXPECT_GT(ids.size(), 190u);
}

TEST(PlaceholderEscapes, TransmittedOnlyThenAVirtualPlacement) {
  const PlaceholderPicture picture{0x2A00002B, 12, 5};
  // One short chunk, one exactly full, and three chunks of 4096, 4096 and 808 characters.
  for (const std::size_t length : {std::size_t(10), std::size_t(4096), std::size_t(9000)}) {
    const std::string base64(length, 'Q');
    std::string out;
    appendTGPKitty(out, base64, picture);
    // The id is written in decimal: 0x2A00002B is 704643115.
    const std::string first = "\x1b_Ga=t,f=100,t=d,q=2,i=704643115,m=";
    ASSERT_TRUE(out.starts_with(first)) << out.substr(0, 40);
    // The payload is all Q, so a match could only come from a control field.
    EXPECT_EQ(out.find("a=T"), std::string::npos);
    const std::string placement = "\x1b_Ga=p,U=1,i=704643115,c=12,r=5,C=1,q=2\x1b\\\n";
    ASSERT_TRUE(out.ends_with(placement));
    // The chunks: the same payload and more-data flags as a=T's.
    std::string direct;
    appendTGPKitty(direct, base64);
    const std::string directFirst = "\x1b_Ga=T,f=100,t=d,m=";
    // Both sides start at the first chunk's m= value, so later chunks must be identical too,
    // without an id. The 1 taken off is the direct form's line feed; here it belongs to the
    // placement.
    EXPECT_EQ(out.substr(first.size(), out.size() - first.size() - placement.size()),
              direct.substr(directFirst.size(), direct.size() - directFirst.size() - 1))
        << length;
  }
}

}  // namespace
}  // namespace tovi
