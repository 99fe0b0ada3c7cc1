// The real binary on pseudo-terminals that answer its questions as real
// terminals do (their replies as seen from each), one that never answers,
// one that answers slowly in pieces, one that answers garbage: what "auto"
// picks, that the terminal is left as it was found, and that no answer is
// left over for the shell to read as typed text.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include <fstream>

#include "e2e/pty_session.h"
#include "e2e/run_binary.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace tovi::testing {
namespace {

const std::string deviceAttributes = "\x1b[c";
const std::string kittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
const std::string versionQuery = "\x1b[>q";
const std::string readBack = "\x1bP$qm\x1b\\";
const std::string cellQuery = "\x1b[16t";
const std::string areaQuery = "\x1b[14t";
const std::string geometryQuery = "\x1b[?2;4;0S";

PtyReply da1(std::string reply) { return {deviceAttributes, std::move(reply)}; }

struct Terminal {
  const char* name;
  std::map<std::string, std::string> env;
  std::vector<PtyReply> replies;
  int pixelWidth = 1000, pixelHeight = 800;  // 100 x 40 cells of 10 x 20
};

const PtyReply xtermVersion{versionQuery, "\x1bP>|XTerm(379)\x1b\\"};
const PtyReply xtermTrueColour{readBack, "\x1bP1$r0;48:2::1:2:3m\x1b\\"};
const PtyReply kittyOk{kittyQuery, "\x1b_Gi=31;OK\x1b\\"};

// What the picture that follows the questions is drawn with.
std::string protocolOf(const std::string& out) {
  const std::size_t end = out.find(deviceAttributes);
  const std::string picture = end == std::string::npos ? out : out.substr(end + deviceAttributes.size());
  if (picture.starts_with("\x1bP0;0;8q")) return "sixel";
  if (picture.starts_with("\x1b_Ga=T")) return "tgp";
  if (picture.starts_with("\x1b[38;5;")) return "256";
  // 24-bit cells: grey where red, green and blue are alike.
  int r = -1, g = -1, b = -1;
  if (std::sscanf(picture.c_str(), "\x1b[38;2;%d;%d;%dm", &r, &g, &b) == 3) {
    return r == g && g == b ? "grayscale" : "rgb";
  }
  return "? " + picture.substr(0, 20);
}

struct Ran {
  std::string out;
  int status;
  int signal;
  std::string unread;
  bool attributesBack;
};

Ran run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::vector<PtyReply>& replies, int pixelWidth = 1000, int pixelHeight = 800) {
  PtySessionOptions o;
  o.args = args;
  o.env = env;
  o.replies = replies;
  o.columns = 100;
  o.rows = 40;
  o.pixelWidth = pixelWidth;
  o.pixelHeight = pixelHeight;
  PtySession session(o);
  Ran r;
  r.status = session.waitForExit();
  r.signal = session.terminationSignal();
  r.out = session.output();
  r.unread = session.unreadInput();
  const termios now = session.attributes();
  const termios& was = session.initialAttributes();
  r.attributesBack = now.c_lflag == was.c_lflag && now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag;
  return r;
}

TEST(TerminalAnswers, AutoPicksTheBestFormEachTerminalShows) {
  const Terminal terminals[] = {
      {"xterm default (VT420)", {{"TERM", "xterm"}},
       {xtermVersion, xtermTrueColour, da1("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c")}},
      {"xterm -ti vt340", {{"TERM", "xterm"}},
       {xtermVersion, xtermTrueColour, da1("\x1b[?63;1;2;4;6;9;15;16;22;28c")}},
      {"kitty 0.26.5 over ssh", {{"TERM", "xterm-256color"}},
       {kittyOk, {cellQuery, "\x1b[6;20;9t"}, {areaQuery, "\x1b[4;700;999t"}, da1("\x1b[?62;c")}},
      {"kitty 0.47.4 over ssh", {{"TERM", "xterm-256color"}},
       {{versionQuery, "\x1bP>|kitty(0.47.4)\x1b\\"}, kittyOk, da1("\x1b[?62;52;c")}},
      {"Konsole 22.12", {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
       {kittyOk, da1("\x1b[?62;1;4c")}},
      {"mlterm 3.9", {{"TERM", "xterm"}}, {da1("\x1b[?63;1;2;3;4;7;29c")}},
      {"foot 1.13", {{"TERM", "foot"}, {"COLORTERM", "truecolor"}}, {da1("\x1b[?62;4;22c")}},
      {"alacritty 0.11", {{"TERM", "alacritty"}, {"COLORTERM", "truecolor"}}, {da1("\x1b[?6c")}},
      {"st 0.9", {{"TERM", "st-256color"}}, {da1("\x1b[?6c")}},
      {"VTE 0.70", {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
       {{areaQuery, "\x1b[4;874;1100t"}, da1("\x1b[?65;1;9c")}},
      {"urxvt 9.30", {{"TERM", "rxvt-unicode-256color"}, {"COLORTERM", "rxvt-xpm"}}, {da1("\x1b[?1;2c")}},
      {"urxvt 9.30 set to say xterm", {{"TERM", "xterm-256color"}, {"COLORTERM", "rxvt-xpm"}},
       {da1("\x1b[?1;2c")}},
      {"the Linux console", {{"TERM", "linux"}}, {da1("\x1b[?6c")}},
  };
  const char* want[] = {"rgb", "sixel", "tgp", "tgp", "tgp", "sixel", "sixel", "rgb", "rgb", "rgb", "256",
                        "256", "grayscale"};
  // These print a string they do not know as text (urxvt the Kitty query's
  // payload, over the picture's first line): asked DA1 alone.
  const auto onlyDeviceAttributes = [](const Terminal& t) {
    return t.env.at("TERM") == "linux" || (t.env.contains("COLORTERM") && t.env.at("COLORTERM") == "rxvt-xpm");
  };
  static_assert(std::size(terminals) == std::size(want));
  for (std::size_t i = 0; i < std::size(terminals); ++i) {
    const Terminal& t = terminals[i];
    SCOPED_TRACE(t.name);
    const Ran r = run({"--mode", "auto", samplePicture()}, t.env, t.replies);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(protocolOf(r.out), want[i]);
    // One batch, DA1 last, before anything else.
    const std::size_t asked = r.out.find(deviceAttributes);
    ASSERT_NE(asked, std::string::npos);
    EXPECT_EQ(r.out.find(deviceAttributes, asked + 1), r.out.find("\x1b[c", asked + 1));
    if (onlyDeviceAttributes(t)) {
      EXPECT_TRUE(r.out.starts_with(deviceAttributes));
    } else {
      EXPECT_NE(r.out.find(kittyQuery), std::string::npos);
    }
    EXPECT_EQ(r.unread, "");
    EXPECT_TRUE(r.attributesBack);
  }
}

TEST(TerminalAnswers, NoAnswerSlowAnswersAndGarbageLeaveNothingBehind) {
  const std::map<std::string, std::string> env = {{"TERM", "xterm-256color"}};
  std::vector<PtyReply> slow = {xtermVersion, xtermTrueColour, da1("\x1b[?63;1;2;4;6;9;15;16;22;28c")};
  for (PtyReply& r : slow) {
    r.delayMs = 15;
    r.pieceBytes = 3;
  }
  const struct {
    const char* name;
    std::vector<PtyReply> replies;
    const char* want;
  } cases[] = {
      // Nothing comes: after the bound, Sixel as the variables alone give.
      {"never answers", {}, "sixel"},
      {"answers slowly, a few bytes at a time", slow, "sixel"},
      {"garbage, then DA1 with more after it",
       {{versionQuery, "\x1b[?zz\x1bP\xff\xfe junk"}, da1("\x1b[?1;2c\x1b[?1;2cextra")}, "256"},
      {"garbage that never ends an answer", {da1("\x1b_Gi=31;O\x1bP>|unterminated")}, "sixel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran r = run({"--mode", "auto", samplePicture()}, env, c.replies);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(protocolOf(r.out), c.want);
    EXPECT_EQ(r.unread, "");
    EXPECT_TRUE(r.attributesBack);
  }
}

TEST(TerminalAnswers, NothingIsAskedWhereNoAnswerChangesWhatIsDone) {
  const std::vector<PtyReply> answering = {kittyOk, da1("\x1b[?62;4c")};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"a text mode", {"--mode", "rgb"}, {{"TERM", "xterm"}}},
      {"kitty by its variables", {"--mode", "auto"}, {{"TERM", "xterm-kitty"}}},
      {"Apple's Terminal", {"--mode", "auto"}, {{"TERM_PROGRAM", "Apple_Terminal"}}},
      {"Sixel within every terminal's limit", {"--mode", "sixel"}, {{"TERM", "xterm"}}},
      {"Kitty pictures", {"--mode", "tgp"}, {{"TERM", "xterm"}}},
      {"the donation screen", {"--qr"}, {{"TERM", "xterm"}}},
      {"the donation screen under auto", {"--qr", "--mode", "auto"}, {{"TERM", "xterm"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    if (args[0] != "--qr") args.push_back(samplePicture());
    const Ran r = run(args, c.env, answering);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find(deviceAttributes), std::string::npos);
  }
  // Standard output a pipe: the pty is only the controlling terminal.
  RunOptions piped;
  piped.args = {"--mode", "auto", samplePicture()};
  piped.env = {{"TERM", "xterm"}};
  piped.ptyAsControllingOnly = true;
  const RunResult r = runTovi(piped);
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("\x1bP0;0;8q"));
}

// A job in the background: its answers would go to whoever reads the
// terminal, and reading would stop it. Nothing is asked.
TEST(TerminalAnswers, ABackgroundJobAsksNothing) {
  PtySessionOptions o;
  o.program = "/bin/sh";
  o.args = {"-mc", "\"$0\" --mode auto \"$1\" & wait", binaryPath(), samplePicture()};
  o.env = {{"TERM", "xterm"}};
  o.replies = {da1("\x1b[?62;4c")};
  PtySession session(o);
  ASSERT_EQ(session.waitForExit(), 0);
  EXPECT_NE(session.output().find("\x1bP0;0;8q"), std::string::npos);
  EXPECT_EQ(session.output().find(deviceAttributes), std::string::npos);
}

// Ctrl+C and signals while the answers are awaited: the terminal back as
// it was, the process ended by the signal.
TEST(TerminalAnswers, ASignalWhileWaitingPutsTheTerminalBack) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, 0}) {
    SCOPED_TRACE(sig ? strsignal(sig) : "Ctrl+C typed");
    PtySessionOptions o;
    o.args = {"--mode", "auto", samplePicture()};
    o.env = {{"TERM", "xterm"}};
    PtySession session(o);
    ASSERT_TRUE(session.waitForOutput(deviceAttributes));
    ASSERT_TRUE(session.waitForRawMode());
    if (sig) {
      session.sendSignal(sig);
    } else {
      session.type("\x03");
    }
    EXPECT_EQ(session.waitForExit(), -1);
    EXPECT_EQ(session.terminationSignal(), sig ? sig : SIGINT);
    EXPECT_EQ(session.attributes().c_lflag, session.initialAttributes().c_lflag);
    EXPECT_EQ(session.output().find("\x1bP0;0;8q"), std::string::npos);
  }
}

}  // namespace
}  // namespace tovi::testing

namespace tovi::testing {
namespace {

// tovi in a real tmux whose client runs on a pty that answers as the outer
// terminal: the questions go through tmux's passthrough, and the outer
// terminal's answers decide, not tmux's own DA1 ("?1;2c", for a terminal
// of its own). The outer terminal shows what tmux passes on.
TEST(TerminalAnswers, InsideTmuxTheOuterTerminalIsAsked) {
  if (!haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  // tmux asks the terminal its client runs in too, and while its own
  // questions go unanswered it takes a DA1 answer as meant for itself.
  const PtyReply xtermSecondary{"\x1b[>c", "\x1b[>41;379;0c"};
  const struct {
    const char* name;
    std::vector<PtyReply> replies;
    const char* shows;  // in what reaches the outer terminal, or nothing
  } cases[] = {
      {"xterm -ti vt340", {xtermVersion, xtermSecondary, da1("\x1b[?63;1;2;4;6;9;15;16;22;28c")},
       "\x1bP0;0;8q"},
      {"kitty", {kittyOk, {"\x1b[>c", "\x1b[>1;4000;29c"}, da1("\x1b[?62;c")}, "\x1b_Ga=T"},
      // No Sixel: text, which tmux draws itself.
      {"xterm default", {xtermVersion, xtermSecondary, da1("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c")},
       nullptr},
      // Nothing from outside: Sixel as the variables alone give, though
      // tmux would answer a DA1 of its own at once.
      {"an outer terminal that never answers", {}, "\x1bP0;0;8q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("tovi-e2e-tmux-answers");
    const std::string conf = dir.file("tmux.conf");
    std::ofstream(conf) << "set -g allow-passthrough on\nset -g status off\n";
    const std::string done = dir.file("done");
    PtySessionOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "exec tmux -S \"$0\" -f \"$1\" new-session \"$2\"", dir.file("tmux.sock"), conf,
              "env -u KITTY_WINDOW_ID '" + binaryPath() + "' --mode auto -w 20 -h 6 '" +
                  dataPath("app/quad.png") + "'; echo $? > '" + done + "'; sleep 2"};
    o.env = {{"TERM", "xterm-256color"}, {"HOME", dir.path()}};
    o.replies = c.replies;
    PtySession session(o);
    session.waitForExit();
    for (const char* picture : {"\x1bP0;0;8q", "\x1b_Ga=T"}) {
      const bool want = c.shows && std::string_view(c.shows) == picture;
      EXPECT_EQ(session.output().find(picture) != std::string::npos, want) << picture + 1;
    }
    std::ifstream status(done);
    int code = -1;
    status >> code;
    EXPECT_EQ(code, 0);
  }
}

}  // namespace
}  // namespace tovi::testing
