// Pictures inside a real tmux server, and inside GNU screen: tovi wraps
// each picture written to the pane's terminal in the multiplexer's
// passthrough (asking tmux about its pane first). The bytes inside the wrapping
// are exactly the bytes tovi writes outside tmux; only the placement around
// them and the line feeds after them are tmux's. What the outer terminals
// make of it is judged from screenshots in real_terminal_test.cc.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/run_binary.h"
#include "support/read_file.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

const std::string warning =
    "tmux does not pass pictures on (allow-passthrough is off): run tmux set -g "
    "allow-passthrough on\n";

// A detached tmux server of its own, 100 x 40, whose one pane runs sleep;
// killed on every way out.
class TmuxServer {
 public:
  TmuxServer(const ScratchDir& dir, bool passthrough) {
    const std::string conf = dir.file("tmux.conf");
    std::ofstream(conf) << "set -g allow-passthrough " << (passthrough ? "on" : "off") << "\n";
    socket_ = dir.file("tmux.sock");
    tmux_ = "tmux -S '" + socket_ + "' -f '" + conf + "' ";
    int status = -1;
    captureCommand(tmux_ + "new-session -d -x 100 -y 40 -s t 'sleep 120'", &status);
    started_ = status == 0;
    const std::string answer = captureCommand(tmux_ + "display-message -p -t t '#{pid} #{pane_id}'");
    const std::size_t space = answer.find(' ');
    if (space != std::string::npos) {
      pid_ = answer.substr(0, space);
      pane_ = answer.substr(space + 1, answer.find('\n') - space - 1);
    }
  }
  ~TmuxServer() { captureCommand(tmux_ + "kill-server 2>/dev/null"); }

  bool started() const { return started_ && !pane_.empty(); }
  // The variables a program started in the pane finds.
  std::map<std::string, std::string> environment() const {
    return {{"TMUX", socket_ + "," + pid_ + ",0"}, {"TMUX_PANE", pane_}, {"TERM", "tmux-256color"}};
  }

 private:
  std::string socket_, tmux_, pid_, pane_;
  bool started_ = false;
};

// tovi run as from the pane's shell: standard output is the terminal that
// controls it (a pty here, which tmux would have made).
RunResult runInPane(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  RunOptions o;
  o.args = args;
  o.env = env;
  o.stdoutOnPty = true;
  return runTovi(o);
}

// The content of the one tmux passthrough at the start of `bytes`, its
// doubled escapes made single again, and what follows it.
bool unwrap(const std::string& bytes, std::string& inner, std::string& after) {
  const std::string start = "\x1bPtmux;";
  if (bytes.rfind(start, 0) != 0) return false;
  inner.clear();
  for (std::size_t i = start.size(); i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      inner += bytes[i];
    } else if (bytes[i + 1] == '\x1b') {
      inner += '\x1b';
      ++i;
    } else if (bytes[i + 1] == '\\') {
      after = bytes.substr(i + 2);
      return true;
    } else {
      return false;
    }
  }
  return false;
}

TEST(Tmux, PicturesPassThroughWithTheBytesTheyHaveOutside) {
  if (!haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir("tovi-e2e-tmux");
  TmuxServer server(dir, true);
  ASSERT_TRUE(server.started());
  const std::string quad = dataPath("app/quad.png");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool lineFeedAfter;  // outside tmux the picture ends with one
  } cases[] = {
      {"sixel", {"-m", "sixel", "-w", "20", "-h", "6"}, {}, false},
      {"kitty", {"-m", "tgp", "-w", "20", "-h", "6"}, {}, true},
      {"iterm2", {"-m", "tgp", "-w", "20", "-h", "6"}, {{"TERM_PROGRAM", "iTerm.app"}}, true},
      // 7 x 23 pixel cells: 6 rows of 23 pixels are 138 pixels, which tmux
      // (with no client to ask) leaves to the same cell to count: 6 rows.
      {"sixel, other cells", {"-m", "sixel", "-w", "20", "-h", "6"},
       {{"TOVI_CELL_WIDTH", "7"}, {"TOVI_CELL_HEIGHT", "23"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(quad);
    std::map<std::string, std::string> env = c.env;
    env["TERM"] = "xterm-256color";
    const RunResult outside = runTovi(args, env);
    ASSERT_EQ(outside.status, 0) << outside.err;
    for (const auto& [k, v] : server.environment()) env[k] = v;
    const RunResult inside = runInPane(args, env);
    ASSERT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(inside.err, "");

    std::string inner, after;
    ASSERT_TRUE(unwrap(inside.out, inner, after)) << inside.out.substr(0, 40);
    // Saved, placed at the pane's cursor (the top-left: sleep wrote nothing),
    // drawn, restored; then a line feed for each of the picture's rows.
    const std::string picture = outside.out.substr(0, outside.out.size() - (c.lineFeedAfter ? 1 : 0));
    EXPECT_EQ(inner, "\x1b" "7\x1b[1;1H" + picture + "\x1b" "8");
    EXPECT_EQ(after, std::string(6, '\n'));
  }
}

// The donation screen's picture passes through too; its caption follows
// the picture's rows as it follows the picture outside.
TEST(Tmux, DonationScreenPassesThrough) {
  if (!haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir("tovi-e2e-tmux");
  TmuxServer server(dir, true);
  ASSERT_TRUE(server.started());
  std::map<std::string, std::string> env = server.environment();
  const RunResult outside = runTovi({"--qr"}, {{"TERM", "xterm-256color"}});
  ASSERT_EQ(outside.status, 0);
  const std::size_t end = outside.out.rfind("\x1b\\");
  if (end == std::string::npos) GTEST_SKIP() << "built without the QR picture";
  const std::string picture = outside.out.substr(0, end + 2);
  const std::string caption = outside.out.substr(end + 3);  // after the picture's line feed
  const RunResult inside = runInPane({"--qr"}, env);
  ASSERT_EQ(inside.status, 0) << inside.err;
  std::string inner, after;
  ASSERT_TRUE(unwrap(inside.out, inner, after));
  EXPECT_EQ(inner, "\x1b" "7\x1b[1;1H" + picture + "\x1b" "8");
  // 405 pixels in cells of 20: 21 rows.
  EXPECT_EQ(after, std::string(21, '\n') + caption);
}

TEST(Tmux, DroppedPicturesAreSaidInOneLineAndTheRunSucceeds) {
  if (!haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir("tovi-e2e-tmux");
  TmuxServer server(dir, false);
  ASSERT_TRUE(server.started());
  std::map<std::string, std::string> env = server.environment();
  const std::string quad = dataPath("app/quad.png");
  for (const char* mode : {"sixel", "tgp"}) {
    const RunResult r = runInPane({"-m", mode, "-w", "4", quad}, env);
    EXPECT_EQ(r.status, 0) << mode;
    EXPECT_EQ(r.err, warning) << mode;
    EXPECT_TRUE(r.out.starts_with("\x1bPtmux;")) << mode;  // written all the same
  }
  // Text needs no passthrough: the same bytes as outside, and no warning.
  const RunResult text = runInPane({"-m", "rgb", "-w", "4", quad}, env);
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, runTovi({"-m", "rgb", "-w", "4", quad}).out);
}

// The strings of a screen passthrough at the start of `bytes` joined as
// screen hands them on (ESC ESC \ ends a string with one ESC), and what
// follows them.
bool unwrapScreen(const std::string& bytes, std::string& inner, std::string& after) {
  inner.clear();
  std::size_t i = 0;
  while (bytes.compare(i, 2, "\x1bP") == 0) {
    for (i += 2;; ++i) {
      if (i + 1 >= bytes.size()) return false;
      if (bytes[i] != '\x1b') {
        inner += bytes[i];
      } else if (bytes[i + 1] == '\\') {
        i += 2;
        break;
      } else if (bytes[i + 1] == '\x1b' && i + 2 < bytes.size() && bytes[i + 2] == '\\') {
        inner += '\x1b';
        i += 3;
        break;
      } else {
        return false;
      }
    }
  }
  after = bytes.substr(i);
  return i > 0;
}

// screen is not asked anything: STY alone says tovi runs inside it, and
// what screen makes of the bytes is judged from screenshots.
TEST(Screen, PicturesPassThroughWithTheBytesTheyHaveOutside) {
  const std::string quad = dataPath("app/quad.png");
  const std::map<std::string, std::string> inScreen = {
      {"STY", "1234.tovi-e2e"}, {"WINDOW", "0"}, {"TERM", "screen"}};
  for (const char* mode : {"sixel", "tgp"}) {
    SCOPED_TRACE(mode);
    const std::vector<std::string> args = {"-m", mode, "-w", "20", "-h", "6", quad};
    const RunResult outside = runTovi(args, {{"TERM", "xterm-256color"}});
    ASSERT_EQ(outside.status, 0) << outside.err;
    const RunResult inside = runInPane(args, inScreen);
    ASSERT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(inside.err, "");
    // Room for the picture's 6 rows first (line feeds, the scroll region
    // reset to flush them, back up), screen knowing no cell size: 6 rows of
    // the 20 pixels the picture was sized with.
    const std::string room = std::string(6, '\n') + "\x1b" "7\x1b[r\x1b" "8\x1b[6A";
    ASSERT_TRUE(inside.out.starts_with(room)) << inside.out.substr(0, 40);
    std::string inner, after;
    ASSERT_TRUE(unwrapScreen(inside.out.substr(room.size()), inner, after));
    // Then the picture where screen keeps the cursor, and the rows.
    const bool lineFeed = std::string(mode) == "tgp";
    const std::string picture = outside.out.substr(0, outside.out.size() - (lineFeed ? 1 : 0));
    EXPECT_EQ(inner, "\x1b" "7" + picture + "\x1b" "8");
    EXPECT_EQ(after, std::string(6, '\n'));
  }
}

// Output redirected from inside a multiplexer (to a file or a pipe, the
// pane's terminal still the controlling one) is not the pane's: it gets the
// bytes tovi writes outside any multiplexer, and no warning, even when tmux
// would drop pictures.
TEST(Multiplexers, RedirectedOutputIsNotWrapped) {
  const bool tmux = haveProgram("tmux");
  ScratchDir dir("tovi-e2e-tmux");
  std::optional<TmuxServer> server;
  if (tmux) {
    server.emplace(dir, false);
    ASSERT_TRUE(server->started());
  }
  const std::string quad = dataPath("app/quad.png");
  std::vector<std::map<std::string, std::string>> multiplexers = {
      {{"STY", "1234.tovi-e2e"}, {"WINDOW", "0"}, {"TERM", "screen"}}};
  if (tmux) multiplexers.push_back(server->environment());
  for (const char* mode : {"sixel", "tgp"}) {
    const std::vector<std::string> args = {"-m", mode, "-w", "10", quad};
    const RunResult outside = runTovi(args, {{"TERM", "xterm-256color"}});
    ASSERT_EQ(outside.status, 0) << outside.err;
    for (std::map<std::string, std::string> env : multiplexers) {
      SCOPED_TRACE(std::string(mode) + (env.count("TMUX") ? " in tmux" : " in screen"));
      env["TERM"] = "xterm-256color";
      RunOptions o;
      o.args = args;
      o.env = env;
      o.ptyAsControllingOnly = true;  // tovi ... | cat, typed in the pane
      const RunResult piped = runTovi(o);
      EXPECT_EQ(piped.status, 0);
      EXPECT_EQ(piped.err, "");
      EXPECT_EQ(piped.out, outside.out);

      const std::string file = dir.file("picture.out");
      int status = -1;
      std::string command;
      for (const auto& [k, v] : env) command += k + "='" + v + "' ";
      command += "'" + binaryPath() + "'";
      for (const std::string& a : args) command += " '" + a + "'";
      command += " > '" + file + "' 2>&1 < /dev/null";
      captureCommand(command, &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(readFile(file), outside.out);
    }
  }
}

// The viewer in Kitty mode inside a multiplexer: quitting, by a key or by a
// signal, erases the screen and deletes the last picture through the
// multiplexer too; the erase alone is the multiplexer's and never reaches
// the terminal that holds the picture.
TEST(Multiplexers, ViewerDeletesItsLastPictureThroughThemOnQuit) {
  ScratchDir dir("tovi-e2e-tmux");
  std::filesystem::copy_file(dataPath("app/quad.png"), dir.file("a.png"));
  std::optional<TmuxServer> server;
  if (haveProgram("tmux")) {
    server.emplace(dir, true);
    ASSERT_TRUE(server->started());
  }
  const std::string blankScreen = "\x1b[2J\x1b[H";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string deleteAll;
  };
  std::vector<Case> cases = {
      {"outside", {}, ""},
      {"screen", {{"STY", "1234.tovi-e2e"}, {"WINDOW", "0"}},
       "\x1bP\x1b\x1b\\\x1bP_Ga=d\x1b\x1b\\\x1bP\\\x1b\\"},
  };
  if (server) cases.push_back({"tmux", server->environment(), "\x1bPtmux;\x1b\x1b_Ga=d\x1b\x1b\\\x1b\\"});
  for (const Case& c : cases) {
    for (int sig : {0, SIGTERM}) {
      SCOPED_TRACE(std::string(c.name) + (sig ? " by SIGTERM" : " by q"));
      PtySessionOptions o;
      o.args = {"-I", "-m", "tgp", dir.file("a.png")};
      o.env = c.env;
      o.env["TERM"] = "xterm-kitty";
      PtySession session(o);
      ASSERT_TRUE(session.waitForOutput("quit\x1b[0m\n"));
      ASSERT_TRUE(session.waitForRawMode());
      const std::size_t mark = session.output().size();
      if (sig) {
        session.sendSignal(sig);
        EXPECT_EQ(session.waitForExit(), -1);
        EXPECT_EQ(session.terminationSignal(), sig);
        EXPECT_EQ(session.outputFrom(mark), "\x1b\\" + blankScreen + c.deleteAll);
      } else {
        ASSERT_TRUE(session.sendKeys("q"));
        EXPECT_EQ(session.waitForExit(), 0);
        EXPECT_EQ(session.outputFrom(mark), blankScreen + c.deleteAll);
      }
    }
  }
}

}  // namespace
}  // namespace tovi::testing
