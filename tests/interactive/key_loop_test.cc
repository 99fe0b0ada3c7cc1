#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "interactive/viewer.h"

namespace tovi {
namespace {

// A packet socket delivers each write as one read, like a key typed after
// the viewer went back to waiting.
class KeySource {
 public:
  KeySource() {
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_) != 0)
      throw std::runtime_error("socketpair");
  }
  ~KeySource() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  void type(const std::string& keys) {
    ASSERT_EQ(::write(fds_[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void unplug() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  int readEnd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST(KeyLoop, StepsWithinTheListAndRedrawsOnlyOnAStep) {
  KeySource keys;
  for (const char* k : {"p", "\x1b[D", "n", "\x1b[C", "n", "n", "\x1b[A", "nn", "p", "q", "n"})
    keys.type(k);
  std::size_t index = 0;
  std::vector<std::size_t> drawn;
  const KeyLoopEnd end = runKeyLoop(keys.readEnd(), [&](KeyAction action) {
    if (stepWithin(3, index, action)) drawn.push_back(index);
  });
  EXPECT_EQ(end, KeyLoopEnd::quit);
  EXPECT_EQ(drawn, (std::vector<std::size_t>{1, 2, 1}));
  EXPECT_EQ(index, 1u);
}

// A read that brings nothing changes nothing; a run of them ends the loop
// after the limit, pausing between them instead of spinning.
TEST(KeyLoop, GivesUpOnLostInputWithoutSpinning) {
  KeySource keys;
  keys.type("n");
  keys.unplug();  // every read now returns 0 at once
  std::size_t index = 0;
  int draws = 0;
  KeyLoopLimits limits;
  limits.maxFailedReads = 5;
  limits.pause = std::chrono::milliseconds(20);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runKeyLoop(
                keys.readEnd(),
                [&](KeyAction action) {
                  if (stepWithin(3, index, action)) ++draws;
                },
                limits),
            KeyLoopEnd::inputLost);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(draws, 1);
  EXPECT_GE(elapsed, std::chrono::milliseconds(4 * 20));  // four pauses before the fifth read
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(KeyLoop, FailedReadsCountToo) {
  std::size_t index = 0;
  KeyLoopLimits limits;
  limits.maxFailedReads = 3;
  limits.pause = std::chrono::milliseconds(1);
  EXPECT_EQ(runKeyLoop(
                -1, [&](KeyAction action) { stepWithin(2, index, action); }, limits),
            KeyLoopEnd::inputLost);  // EBADF
  EXPECT_EQ(index, 0u);
}

// An arrow whose ESC came in a read of its own (a slow link) is the arrow;
// an ESC that nothing follows within the wait is the Escape key.
TEST(KeyLoop, ALoneEscapeWaitsForTheRestOfItsSequence) {
  KeySource keys;
  for (const char* k : {"\x1b", "[C", "\x1b", "[D", "\x1b"}) keys.type(k);
  std::size_t index = 0;
  std::vector<std::size_t> drawn;
  const KeyLoopEnd end = runKeyLoop(keys.readEnd(), [&](KeyAction action) {
    if (stepWithin(3, index, action)) drawn.push_back(index);
  });
  EXPECT_EQ(end, KeyLoopEnd::quit);
  EXPECT_EQ(drawn, (std::vector<std::size_t>{1, 0}));
}

}  // namespace
}  // namespace tovi
