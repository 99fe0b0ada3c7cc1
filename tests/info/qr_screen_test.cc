// The donation screen's three ways: no picture built in, a picture that does
// not decode, and the built-in picture itself, which must be the committed
// JPEG and must read back through a QR reader as the donation address.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "info/qr_screen.h"
#include "info/settings.h"
#include "sources/decode.h"
#include "support/read_file.h"
#include "terminal/profile.h"
#include "support/shell.h"

namespace tovi {
namespace {

// Counts the calls to clock2042. Tests set it back to 0 before the call they measure, since it is
// shared by the whole file.
int clockReads = 0;
// Passed where the screen needs the current year, so that the expected text can hold a fixed 2042
// and each read shows in clockReads.
int clock2042() {
  ++clockReads;
  return 2042;
}

// A view, not a copy: the text must outlive the span. The length is the text's own, without a
// terminating NUL.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What an empty picture gives when hyperlinks are off: the notice, a blank line, then the
// attribution block with the year from clock2042.
const std::string noPictureOnAPipe =
    "QR code is not available in this build.\n"
    "To support TOVI, visit: https://tovi.example.org/donate\n"
    "\n"
    "Homepage:  https://tovi.example.org/project\n"
    "Youtube:   https://tovi.example.org/videos\n"
    "Donation:  https://tovi.example.org/donate\n"
    "Copyright (c) 2042 the tovi team (@tovi) - https://tovi.example.org\n";

TEST(QrScreen, NoPictureGivesTheAddressAndTheAttributionBlock) {
  clockReads = 0;
  EXPECT_EQ(qrScreen({}, Environment(), clock2042, false), noPictureOnAPipe);
  EXPECT_EQ(clockReads, 1);
  const std::string linked = qrScreen({}, Environment(), clock2042, true);
  EXPECT_NE(linked.find("- \x1b]8;;https://tovi.example.org\x1b\\TOVI.EXAMPLE.ORG\x1b]8;;\x1b\\\n"),
            std::string::npos)
      << linked;
}

// showQRCode writes through its sink; put a pseudo-terminal or a pipe under
// it and read back what arrived.
std::string showWithStdoutOn(bool terminal) {
  // For a pseudo-terminal readEnd is the master and writeEnd the slave, so the sink's descriptor
  // is a terminal. A setup failure comes back as text, which makes the caller's comparison fail
  // and name the cause.
  int readEnd = -1, writeEnd = -1;
  if (terminal) {
    if (::openpty(&readEnd, &writeEnd, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    struct termios t {};
    ::tcgetattr(writeEnd, &t);
    ::cfmakeraw(&t);  // no CR before each LF
    ::tcsetattr(writeEnd, TCSANOW, &t);
  } else {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    readEnd = fds[0];
    writeEnd = fds[1];
  }
  {
    // The inner block ends the sink's life before its descriptor is closed below.
    OutputSink sink(writeEnd, "screen");
    showQRCode(TerminalProfile::fromEnvironment(Environment()), clock2042, sink, {});
  }
  ::close(writeEnd);

  std::string out;
  char buf[4096];
  // Reading starts only after everything was written, so the output must fit the kernel's buffer.
  // The loop ends at end of file, on a read error, as Linux gives on a master whose slave has
  // closed, or after 200 ms of silence.
  for (pollfd p{readEnd, POLLIN, 0}; ::poll(&p, 1, 200) > 0;) {
    const ssize_t n = ::read(readEnd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(readEnd);
  return out;
}

TEST(QrScreen, HyperlinksExactlyWhenStandardOutputIsATerminal) {
  EXPECT_EQ(showWithStdoutOn(false), noPictureOnAPipe);
  EXPECT_EQ(showWithStdoutOn(true), qrScreen({}, Environment(), clock2042, true));
}

TEST(QrScreen, PictureThatDoesNotDecodeIsOneLine) {
  const std::vector<std::uint8_t> jpeg = testing::readFileBytes(std::string(TOVI_TEST_DATA) + "/sources/jpeg_baseline.jpg");
  // Makes sure that first(200) below stays within the file.
  ASSERT_GT(jpeg.size(), 200u);
  struct Case {
    std::span<const std::uint8_t> bytes;
    // Empty where the exact words are the library's; then only the prefix and the single line are
    // checked.
    std::string line;
  } cases[] = {
      {bytesOf("not a picture"), "Error decoding QR: image: unknown format\n"},
      {std::span(jpeg).first(200), ""},  // cut short: libjpeg's own words
  };
  for (const Case& c : cases) {
    clockReads = 0;
    const std::string out = qrScreen(c.bytes, Environment(), clock2042, false);
    if (!c.line.empty()) {
      EXPECT_EQ(out, c.line);
    }
    EXPECT_EQ(out.rfind("Error decoding QR: ", 0), 0u) << out;
    // The first line feed is also the last character, so there is exactly one line.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    EXPECT_EQ(clockReads, 0);
  }
}

TEST(QrScreen, CaptionFollowsThePictureAndTheClockIsNotRead) {
  const std::vector<std::uint8_t> png = testing::readFileBytes(std::string(TOVI_TEST_DATA) + "/app/quad.png");
  for (const char* termProgram : {"iTerm.app", "WezTerm"}) {
    clockReads = 0;
    Environment env;
    env.set("TERM_PROGRAM", termProgram);
    const std::string out = qrScreen(png, env, clock2042, true);
    // rfind with position 0 matches only at the very start. The first letter of the name tells the
    // iTerm2 sequence from the Kitty one.
    EXPECT_EQ(out.rfind(termProgram[0] == 'i' ? "\x1b]1337;File=name=qr.png;" : "\x1b_Ga=T,f=100,t=d,m=0;", 0), 0u);
    // Starts with the picture's own terminator, BEL or ESC \, to show that nothing stands between
    // picture and caption.
    const std::string tail = std::string(termProgram[0] == 'i' ? "\a" : "\x1b\\") +
                             "\n\nScan to support TOVI!\nhttps://tovi.example.org/donate\n\n";
    // Keeps the subtraction in the next check from wrapping around.
    ASSERT_GT(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(clockReads, 0);
  }
}

// Inside tmux whose terminal draws Kitty pictures by Unicode placeholders,
// the donation screen's picture is drawn by them as the single picture is:
// sent through tmux under the run's id, then its cells as the pane's text,
// the caption under them.
TEST(QrScreen, InTmuxThePictureIsDrawnByPlaceholderCells) {
  const std::vector<std::uint8_t> png = testing::readFileBytes(std::string(TOVI_TEST_DATA) + "/app/quad.png");
  TerminalProfile terminal = TerminalProfile::fromEnvironment(Environment());
  terminal.multiplexer = Multiplexer::tmux;
  terminal.pane = MultiplexerPane{.multiplexer = Multiplexer::tmux, .passthrough = true, .top = 0,
                                  .left = 0, .height = 40, .cursorX = 0, .cursorY = 0,
                                  .cellHeight = 20, .cellWidth = 10};
  // Comes back as i=42 in both the transfer and the placement below.
  terminal.kittyPlaceholderId = 42;
  terminal.placeholderCell = CellPixels{10, 20};
  const std::string out = qrScreen(png, terminal, clock2042, false);
  EXPECT_EQ(out.rfind("\x1bPtmux;", 0), 0u);
  // a=t only transmits the picture; a=p with U=1 then creates the virtual placement that the
  // placeholder cells refer to.
  EXPECT_NE(out.find("a=t,f=100,t=d,q=2,i=42,"), std::string::npos);
  EXPECT_NE(out.find("a=p,U=1,i=42,"), std::string::npos);
  EXPECT_NE(out.find("\xF4\x8E\xBB\xAE"), std::string::npos);  // U+10EEEE
  // a=T would transmit and display in one step, drawing the picture outside the cells.
  EXPECT_EQ(out.find("a=T"), std::string::npos);
  const std::string tail = "\n\nScan to support TOVI!\nhttps://tovi.example.org/donate\n\n";
  ASSERT_GT(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

#if TOVI_QR_EMBEDDED

TEST(BuiltInQrPicture, IsTheCommittedProgressiveJpeg) {
  const std::span<const std::uint8_t> data = qrCodeData();
  const std::vector<std::uint8_t> committed = testing::readFileBytes(std::string(TOVI_SOURCE_DIR) + "/assets/qr/donation_qr.jpg");
  ASSERT_FALSE(committed.empty());
  // With both ends given, equal also compares the lengths, so a truncated copy fails.
  ASSERT_TRUE(std::equal(data.begin(), data.end(), committed.begin(), committed.end()));

  const Image picture = decodeBytes(data);
  EXPECT_EQ(picture.width(), 405);
  EXPECT_EQ(picture.height(), 405);

  // The segments up to the first scan: a progressive frame (SOF2) of three
  // components, and no EXIF block.
  bool progressive = false, exif = false;
  int components = 0;
  ASSERT_TRUE(data.size() > 4 && data[0] == 0xFF && data[1] == 0xD8);
  // Starts after the two-byte SOI marker and stops at SOS (0xDA), after which compressed data
  // follows instead of plain segments. The bound keeps marker and length readable.
  for (std::size_t at = 2; at + 4 <= data.size() && data[at] == 0xFF && data[at + 1] != 0xDA;) {
    const std::uint8_t marker = data[at + 1];
    // Big-endian, and counts its own two bytes but not the marker: 00 10 is 16, so the step below
    // moves 18 bytes on.
    const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
    if (marker == 0xC2 && at + 9 < data.size()) {
      progressive = true;
      // Offset 9 follows marker (2), length (2), precision (1), height (2) and width (2).
      components = data[at + 9];
    }
    if (marker == 0xE1 && at + 8 <= data.size() && std::equal(data.begin() + at + 4, data.begin() + at + 8, "Exif")) {
      exif = true;
    }
    at += 2 + length;
  }
  EXPECT_TRUE(progressive);
  EXPECT_EQ(components, 3);
  EXPECT_FALSE(exif);
}

TEST(BuiltInQrPicture, ReadsBackAsTheDonationAddress) {
  if (!testing::haveProgram("zbarimg")) GTEST_SKIP() << "zbarimg is not installed (scripts/setup installs zbar-tools)";
  const std::string path = ::testing::TempDir() + "builtin_qr_" + std::to_string(::getpid()) + ".jpg";
  const std::span<const std::uint8_t> data = qrCodeData();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before zbarimg opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
  int status = -1;
  // With --raw the output is the decoded text without a symbol type in front, ended by a line
  // feed.
  const std::string text = testing::captureCommand("zbarimg -q --raw " + path + " 2>/dev/null", &status);
  std::remove(path.c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, std::string(donationURL) + "\n");
}

#else

// An empty span is the same input that the no-picture tests above pass as {}.
TEST(BuiltInQrPicture, AbsentWhenNotEmbedded) { EXPECT_TRUE(qrCodeData().empty()); }

#endif

}  // namespace
}  // namespace tovi
