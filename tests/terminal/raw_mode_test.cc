#include "terminal/raw_mode.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovi {
namespace {

// A pseudo-terminal: the program's end (the slave, which RawMode switches)
// and the keyboard and screen's end (the master).
class Pty {
 public:
  Pty() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
  }
  ~Pty() {
    ::close(master_);
    ::close(slave_);
  }
  int slave() const { return slave_; }
  termios attributes() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  // Keys typed at the keyboard.
  void type(std::string_view keys) const {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the program writes.
  void print(std::string_view text) const {
    ASSERT_EQ(::write(slave_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // What the program reads, up to `count` bytes.
  std::string programReads(std::size_t count) const { return readFrom(slave_, count, '\0'); }
  // What the screen shows, up to and including `last`.
  std::string screenUpTo(char last) const { return readFrom(master_, 4096, last); }

 private:
  // Reads until `count` bytes or `last` has come. A read that waits for
  // ever is the failure (a line held back for its Enter): the long poll
  // ends the test there instead of hanging it.
  static std::string readFrom(int fd, std::size_t count, char last) {
    std::string got;
    while (got.size() < count && (last == '\0' || got.find(last) == std::string::npos)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20000) != 1) break;
      char buffer[256];
      const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  int master_ = -1, slave_ = -1;
};

bool same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// What the viewer's key loop needs of the terminal, seen from the keyboard's
// end: a key is there to read at once, without Enter, as the byte typed
// (Ctrl+C as a key and not a signal, Return as CR, Backspace as DEL), nothing
// typed shows on the screen, the program's line feed is not made CR LF, and
// the terminal is as it was afterwards.
TEST(RawMode, KeysComeAsTypedAtOnceWithoutEchoAndTheTerminalIsPutBack) {
  Pty pty;
  const termios before = pty.attributes();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    RawMode raw(pty.slave());
    ASSERT_TRUE(raw.active());
    pty.type("q");
    EXPECT_EQ(pty.programReads(1), "q");
    pty.type("\x03\r\x7f");
    EXPECT_EQ(pty.programReads(3), "\x03\r\x7f");
    // The screen shows what the program wrote and nothing before it: an
    // echo of the keys would have come first.
    pty.print("\n");
    EXPECT_EQ(pty.screenUpTo('\n'), "\n");
  }
  EXPECT_TRUE(same(pty.attributes(), before));
}

// Keys only, for a picture drawn with the terminal's own output settings:
// a key is there at once and not echoed, the program's line feed still
// becomes CR LF; made full, the line feed is left alone. Afterwards the
// terminal is as it was before either.
TEST(RawMode, KeysOnlyLeavesTheOutputAsItWasUntilMadeFull) {
  Pty pty;
  termios cooked = pty.attributes();
  cooked.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &cooked), 0);
  const termios before = pty.attributes();
  {
    RawMode raw(pty.slave(), RawMode::Level::keysOnly);
    ASSERT_TRUE(raw.active());
    EXPECT_NE(pty.attributes().c_lflag & ISIG, 0u);  // Ctrl+C still interrupts
    pty.type("q");
    EXPECT_EQ(pty.programReads(1), "q");
    pty.print("\n");
    EXPECT_EQ(pty.screenUpTo('\n'), "\r\n");
    ASSERT_TRUE(raw.makeFull());
    pty.type("\x03");
    EXPECT_EQ(pty.programReads(1), "\x03");
    pty.print("\n");
    EXPECT_EQ(pty.screenUpTo('\n'), "\n");
  }
  EXPECT_TRUE(same(pty.attributes(), before));
}

TEST(RawMode, PutsTheAttributesBackWhenAnExceptionLeavesTheScope) {
  Pty pty;
  const termios before = pty.attributes();
  try {
    RawMode raw(pty.slave());
    ASSERT_TRUE(raw.active());
    throw std::runtime_error("failure inside a draw");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(same(pty.attributes(), before));
}

TEST(RawMode, IsInactiveOnSomethingThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    RawMode raw(fds[0]);
    EXPECT_FALSE(raw.active());
  }
  RawMode closed(-1);
  EXPECT_FALSE(closed.active());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tovi
