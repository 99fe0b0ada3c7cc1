// The interactive viewer's keys from the real binary: the keys that quit,
// keys live while a named pipe has nothing to give, and keys typed into
// tmux as a person would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/run_binary.h"
#include "e2e/viewer_screen.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

class QuitKey : public ::testing::TestWithParam<std::string> {};

TEST_P(QuitKey, LeavesABlankScreenAndTheTerminalAsItWas) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  writePicture(dir.file("b.png"), 20, 10);
  PtySessionOptions o = viewer({"--mode", "rgb", dir.path()});
  o.postProcessOutput = true;  // exactly as a shell leaves it
  PtySession session(o);
  const termios before = session.initialAttributes();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_oflag & OPOST, 0u);
  // The first frame is written before raw mode, with NL turned into CR NL.
  ASSERT_TRUE(session.waitForOutput("quit\x1b[0m\r\n"));
  ASSERT_TRUE(session.waitForRawMode());

  // Keys work one at a time, without Enter (what raw mode gives is tested
  // on a pseudo-terminal in tests/terminal/raw_mode_test.cc).
  ASSERT_TRUE(session.sendKeys("n"));  // a step first, so quitting is not only from the start
  ASSERT_TRUE(session.waitForOutput("2/2"));
  ASSERT_TRUE(session.waitForOutput(helpText, session.output().find("2/2")));
  ASSERT_TRUE(session.sendKeys(GetParam()));
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_TRUE(session.output().ends_with(blankScreen));
  EXPECT_TRUE(sameAttributes(session.attributes(), before));
}

INSTANTIATE_TEST_SUITE_P(Viewer, QuitKey, ::testing::Values("\x1b", "\x03", "q", "Q"),
                         [](const auto& info) {
                           const std::string& k = info.param;
                           return k == "\x1b"   ? std::string("Escape")
                                  : k == "\x03" ? std::string("CtrlC")
                                                : "Letter" + k;
                         });

// A FIFO named on the command line is a picture the user means: it is shown
// once something writes it, but it never takes the keys away. While it has
// nothing to give (no writer yet, or a writer that stalls half-way) a key
// gives it up and is handled; the first key is not lost.
TEST(Viewer, NamedPipeWaitsWithTheKeysLive) {
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("a.png"), 20, 10);
  writePicture(dir.file("source.png"), 20, 10);
  const std::string png = readFile(dir.file("source.png"));
  const std::string fifo = dir.file("f.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO's writer, once the viewer has it open for reading.
  const auto openWriter = [&] {
    for (int i = 0; i < 3000; ++i) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) return fd;
      ::usleep(10 * 1000);
    }
    return -1;
  };
  const std::string waiting = "Error: read " + fifo + ": nothing came before a key was pressed\n";
  struct Case {
    const char* what;
    enum { nothing, half, whole } written;  // of the picture, before the key
    const char* key;
    bool quits;
  };
  const Case cases[] = {
      {"nobody writes, q", Case::nothing, "q", true},
      {"half written, Escape", Case::half, "\x1b", true},
      {"half written, previous", Case::half, "\x1b[D", false},
      {"written whole and closed, Ctrl+C", Case::whole, "\x03", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t written =
        c.written == Case::half ? png.size() / 2 : c.written == Case::whole ? png.size() : 0;
    PtySession session(viewer({"--mode", "rgb", dir.file("a.png"), fifo}));
    ASSERT_TRUE(session.waitForOutput(helpText));
    ASSERT_TRUE(session.waitForRawMode());
    std::size_t mark = session.output().size();
    // 'n' is taken, then the viewer waits on the FIFO.
    ASSERT_TRUE(session.sendKeys("n"));
    int writer = -1;
    if (written > 0) {
      writer = openWriter();
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, png.data(), written), static_cast<ssize_t>(written));
      if (c.written == Case::whole) ::close(writer);
    }
    if (written == png.size()) {
      ASSERT_TRUE(session.waitForOutput(helpText, mark));
      EXPECT_TRUE(session.outputFrom(mark).ends_with(
          statusLine(21, "f.png", 20, 10, "RGB", 2, 2) + helpLine(22, true)));
    }
    mark = session.output().size();
    ASSERT_TRUE(session.sendKeys(c.key));
    if (c.quits) {
      EXPECT_EQ(session.waitForExit(), 0);
    } else {
      // Back to the first picture.
      ASSERT_TRUE(session.waitForOutput(helpText, mark));
      EXPECT_TRUE(session.outputFrom(mark).ends_with(
          statusLine(21, "a.png", 20, 10, "RGB", 1, 2) + helpLine(22, true)));
      ASSERT_TRUE(session.sendKeys("q"));
      EXPECT_EQ(session.waitForExit(), 0);
    }
    if (written < png.size()) {
      EXPECT_TRUE(session.output().find(clearFromTop + waiting) != std::string::npos);
    }
    EXPECT_TRUE(session.output().ends_with(blankScreen));
    if (writer >= 0 && c.written != Case::whole) ::close(writer);
  }
}

// --- A real terminal -----------------------------------------------------------

// tmux as the terminal: what a person would see on its screen.
TEST(Viewer, InTmuxShowsStatusLinesAndLeavesABlankScreen) {
  if (!haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir("tovi-e2e-viewer");
  writePicture(dir.file("one.png"), 160, 100);
  writePicture(dir.file("two.png"), 300, 60);
  const std::string socket = dir.file("tmux.sock");
  const std::string tmux = "tmux -S '" + socket + "' -f /dev/null ";
  const std::string script = dir.file("run.sh");
  {
    std::ofstream sh(script);
    sh << "stty -a > '" << dir.file("before") << "'\n"
       << "'" << binaryPath() << "' -I --mode rgb '" << dir.path() << "'\n"
       << "echo \"exit=$?\" > '" << dir.file("status") << "'\n"
       << "stty -a > '" << dir.file("after") << "'\n"
       << "sleep 3600\n";
  }
  struct Server {
    std::string tmux;
    ~Server() { captureCommand(tmux + "kill-server 2>/dev/null"); }
  } server{tmux};
  int st = 0;
  captureCommand(tmux + "new-session -d -x 80 -y 24 -s v 'sh " + script + "'", &st);
  ASSERT_EQ(st, 0);

  auto screen = [&] { return splitLines(captureCommand(tmux + "capture-pane -p -t v")); };
  // Each wait is for what tmux shows, bounded only to catch a hang: a busy
  // machine may take seconds to start tmux and the viewer.
  auto waitForScreen = [&](auto&& ready) {
    for (int i = 0; i < 3000; ++i) {
      const auto lines = screen();
      if (ready(lines)) return lines;
      ::usleep(50 * 1000);
    }
    return screen();
  };
  auto lineIs = [](const std::vector<std::string>& lines, std::size_t row,
                   const std::string& text) {
    return lines.size() >= row && lines[row - 1].find(text) == 0;
  };

  // one.png: 64 x 20 cells, status on row 21 and help on row 22.
  auto lines =
      waitForScreen([&](const auto& l) { return lineIs(l, 21, "one.png | 160x100 | RGB | 1/2"); });
  ASSERT_TRUE(lineIs(lines, 21, "one.png | 160x100 | RGB | 1/2"));
  EXPECT_TRUE(lineIs(lines, 22, "\xE2\x86\x90/\xE2\x86\x92: prev/next | ESC/Ctrl+C: quit"));
  EXPECT_TRUE(lines[0].starts_with("\xE2\x96\x80"));  // the picture from the top left

  captureCommand(tmux + "send-keys -t v Right");
  // two.png: 80 x 8 cells, status on row 9; the rows below are erased.
  lines =
      waitForScreen([&](const auto& l) { return lineIs(l, 9, "two.png | 300x60 | RGB | 2/2"); });
  ASSERT_TRUE(lineIs(lines, 9, "two.png | 300x60 | RGB | 2/2"));
  EXPECT_TRUE(lineIs(lines, 10, "\xE2\x86\x90/\xE2\x86\x92: prev/next"));
  for (std::size_t row = 11; row <= lines.size(); ++row)
    EXPECT_EQ(lines[row - 1], "") << "row " << row;

  captureCommand(tmux + "send-keys -t v Escape");
  std::string status;
  for (int i = 0; i < 3000 && status.empty(); ++i) {
    ::usleep(50 * 1000);
    status = captureCommand("cat '" + dir.file("status") + "' 2>/dev/null");
  }
  EXPECT_EQ(status, "exit=0\n");
  lines = screen();
  ASSERT_FALSE(lines.empty());
  // The script writes only to files after the viewer.
  for (const std::string& line : lines) EXPECT_EQ(line, "");
  EXPECT_EQ(captureCommand("cat '" + dir.file("before") + "'"),
            captureCommand("cat '" + dir.file("after") + "'"));
}

}  // namespace
}  // namespace tovi::testing
