// The interactive viewer ended from outside, from the real binary on a
// pseudo-terminal: by a signal, or by its terminal going away.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <termios.h>

#include <string>

#include "e2e/pty_session.h"
#include "e2e/viewer_screen.h"
#include "support/scratch_dir.h"

namespace tovi::testing {
namespace {

// A signal that ends the viewer (from kill, a closing window, a logout)
// still leaves the shell's terminal as it found it and the screen blank,
// and the parent sees the process killed by that very signal. Ctrl+C is a
// key in raw mode, so SIGINT comes only from outside.
struct SignalCase {
  int sig;
  const char* name;
};

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, PutsTheTerminalBackAndDiesOfIt) {
  const int sig = GetParam().sig;
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  PtySessionOptions o = viewer({"--mode", "rgb", dir.file("a.png")});
  o.postProcessOutput = true;  // exactly as a shell leaves it
  PtySession session(o);
  const termios before = session.initialAttributes();
  ASSERT_EQ(before.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
  ASSERT_NE(before.c_iflag & ICRNL, 0u);
  ASSERT_NE(before.c_oflag & OPOST, 0u);
  ASSERT_TRUE(session.waitForOutput("quit\x1b[0m\r\n"));
  ASSERT_TRUE(session.waitForRawMode());
  // A key the viewer ignores, taken by its key loop: the loop is running.
  ASSERT_TRUE(session.sendKeys("x"));
  ASSERT_EQ(session.attributes().c_lflag & (ECHO | ICANON), 0u);

  const std::size_t mark = session.output().size();
  session.sendSignal(sig);
  EXPECT_EQ(session.waitForExit(10000), -1);
  EXPECT_EQ(session.terminationSignal(), sig) << strsignal(session.terminationSignal());
  const termios after = session.attributes();
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON), before.c_lflag & (ECHO | ICANON));
  EXPECT_TRUE(sameAttributes(after, before));
  // String Terminator first (a picture's escape string may have been cut
  // short), then the erase the q key would have written.
  EXPECT_EQ(session.outputFrom(mark), "\x1b\\" + blankScreen);
}

INSTANTIATE_TEST_SUITE_P(Viewer, EndingSignal,
                         ::testing::Values(SignalCase{SIGTERM, "Term"},
                                           SignalCase{SIGHUP, "Hangup"},
                                           SignalCase{SIGQUIT, "Quit"},
                                           SignalCase{SIGINT, "Interrupt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The terminal goes away under the viewer (SIGHUP ignored, as under nohup):
// reads now fail at once. The viewer must neither spin nor hang, and ends
// normally.
TEST(Viewer, EndsWithoutSpinningWhenTheTerminalGoesAway) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  PtySessionOptions o = viewer({"--mode", "rgb", dir.file("a.png")});
  o.ignoreHangup = true;
  PtySession session(o);
  ASSERT_TRUE(session.waitForOutput(helpText));
  ASSERT_TRUE(session.waitForRawMode());
  session.hangUp();
  EXPECT_EQ(session.waitForExit(10000), 0);
  const rusage& u = session.usage();
  const double cpuSeconds =
      u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
  EXPECT_LT(cpuSeconds, 0.3);
}

}  // namespace
}  // namespace tovi::testing
