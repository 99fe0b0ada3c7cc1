// What tovi reads from the bytes a terminal sends back to its questions:
// the answers of real terminals, answers cut or mixed with typed keys, and
// bytes that are no answer at all.
#include "terminal/answers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovi {
namespace {

// Each case pairs a reply buffer with everything the parser must draw from it, so a reply that is
// absent, refused or cut short has to leave its own field false or empty without spoiling the
// others.
TEST(TerminalAnswers, ReadsWhatRealTerminalsSend) {
  const struct {
    const char* terminal;
    std::string bytes;
    // True once a whole device attributes reply, ESC [ ? ... c, is in the bytes; "DA1 not yet"
    // stops before the final c, so it stays false although the version is already read.
    bool complete;
    std::string version;
    bool kitty;
    // Follows from a 4 in the device attributes list: ?62;4;22c gives true, while ?64;1;2;6;9;...c
    // has no entry equal to 4 and gives false.
    bool sixel;
    // Needs the direct colour 1, 2, 3 to come back, with colons (48:2::1:2:3) or semicolons
    // (48;2;1;2;3); a palette index such as 48;5;16 does not count.
    bool trueColour;
  } cases[] = {
      {"xterm 379", "\x1bP>|XTerm(379)\x1b\\\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       true, "XTerm(379)", false, false, true},
      {"xterm -ti vt340", "\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c", true, "XTerm(379)", false,
       true, false},
      {"kitty 0.26.5", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;9t\x1b[4;700;999t\x1b[?62;c", true, "", true, false, false},
      {"kitty 0.47.4", "\x1bP>|kitty(0.47.4)\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;52;c", true, "kitty(0.47.4)", true,
       false, false},
      {"Konsole", "\x1b_Gi=31;OK\x1b\\\x1b[?62;1;4c", true, "", true, true, false},
      {"foot", "\x1b[?62;4;22c", true, "", false, true, false},
      {"alacritty", "\x1b[?6c", true, "", false, false, false},
      {"VTE", "\x1bP1$r48;2;1;2;3m\x1b\\\x1b[?65;1;9c", true, "", false, false, true},
      {"urxvt", "\x1b[?1;2c", true, "", false, false, false},
      // A 24-bit colour shown as its nearest palette entry.
      {"256 colours only", "\x1bP1$r48;5;16m\x1b\\\x1b[?1;2c", true, "", false, false, false},
      {"no DECRQSS", "\x1bP0$r\x1b\\\x1b[?1;2c", true, "", false, false, false},
      {"Kitty query refused", "\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?62;c", true, "", false, false, false},
      {"nothing", "", false, "", false, false, false},
      {"DA1 not yet", "\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2", false, "XTerm(379)", false, false, false},
      {"keys typed meanwhile", "ab\x1b[A\x03\x1b[?63;4c x", true, "", false, true, false},
      {"garbage", "\x1b[?zzc\x1b_G\x1bP>|\x1b\x1b[", false, "", false, false, false},
      {"an answer cut short", "\x1b_Gi=31;O", false, "", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal);
    const TerminalAnswers a = parseAnswers(c.bytes);
    EXPECT_EQ(a.complete, c.complete);
    // The standalone check must agree with the parsed flag on the same bytes.
    EXPECT_EQ(answersComplete(c.bytes), c.complete);
    EXPECT_EQ(a.version, c.version);
    EXPECT_EQ(a.kittyGraphicsOk, c.kitty);
    EXPECT_EQ(a.sixel(), c.sixel);
    EXPECT_EQ(a.trueColourReadBack, c.trueColour);
  }
}

TEST(TerminalAnswers, ReadsSizesInPixels) {
  const TerminalAnswers kitty =
      parseAnswers("\x1b[6;19;10t\x1b[4;684;1100t\x1b[?2;0;1000;1000S\x1b[?62;c");
  // The optionals are dereferenced below, so a missing size has to end the test here.
  ASSERT_TRUE(kitty.cellPixels);
  // The reply gives height before width: 6;19;10 is a cell 10 wide and 19 high.
  EXPECT_EQ(kitty.cellPixels->width, 10);
  EXPECT_EQ(kitty.cellPixels->height, 19);
  ASSERT_TRUE(kitty.textAreaPixels);
  EXPECT_EQ(kitty.textAreaPixels->pixelWidth, 1100);
  EXPECT_EQ(kitty.textAreaPixels->pixelHeight, 684);
  ASSERT_TRUE(kitty.sixelGeometry);
  EXPECT_EQ(*kitty.sixelGeometry, (std::pair{1000, 1000}));
  // A failed read (status 3), a zero size, a short list: no sizes.
  const TerminalAnswers none = parseAnswers("\x1b[?2;3;0S\x1b[6;0;10t\x1b[4;684t\x1b[?2;0;800S\x1b[c");
  // Two geometry replies are in the bytes, one with status 3 and one with status 0 but a zero
  // width; neither may leave a value.
  EXPECT_FALSE(none.sixelGeometry);
  EXPECT_FALSE(none.cellPixels);
  EXPECT_FALSE(none.textAreaPixels);
}

// Terminals answer in order, so the reply to the last question, ESC [ c, shows that no earlier
// answer is still to come. It is sent even when nothing else is asked.
TEST(QuestionBatch, AsksWhatIsWantedAndDeviceAttributesLast) {
  EXPECT_EQ(questionBatch({}), "\x1b[c");
  Questions geometry;
  geometry.sixelGeometry = true;
  EXPECT_EQ(questionBatch(geometry), "\x1b[?2;4;0S\x1b[c");
  Questions all;
  all.version = all.kittyGraphics = all.cellPixels = all.sixelGeometry = all.trueColour = true;
  const std::string batch = questionBatch(all);
  // The true colour question sets colour 1, 2, 3, asks for the current attributes with DECRQSS,
  // then resets them with ESC [ m so that the colour does not stay on.
  EXPECT_EQ(batch,
            "\x1b[>q\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[14t\x1b[?2;4;0S"
            "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[m\x1b[c");
  EXPECT_TRUE(all.any());
  EXPECT_FALSE(Questions{}.any());
}

}  // namespace
}  // namespace tovi
