#include "terminal/raw_mode.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace tovi {
namespace {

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

 private:
  int master_ = -1, slave_ = -1;
};

bool same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TEST(RawMode, SwitchesAndPutsTheAttributesBack) {
  Pty pty;
  const termios before = pty.attributes();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  {
    RawMode raw(pty.slave());
    ASSERT_TRUE(raw.active());
    const termios now = pty.attributes();
    EXPECT_EQ(now.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(now.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(now.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(now.c_cc[VMIN], 1);
    EXPECT_EQ(now.c_cc[VTIME], 0);
    // Nothing else is touched: flags outside the raw set keep their values.
    EXPECT_EQ(now.c_lflag & ECHOE, before.c_lflag & ECHOE);
    EXPECT_EQ(now.c_oflag & ~static_cast<tcflag_t>(OPOST),
              before.c_oflag & ~static_cast<tcflag_t>(OPOST));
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
