// A picture interrupted while it is written: on a terminal the escape
// string in progress is ended and the colour reset before the process dies
// of the signal; a pipe gets nothing but the picture's own bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/run_binary.h"

namespace tovi::testing {
namespace {

const std::string closing = "\x1b\\\x1b[0m";

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

// Each far more than a pipe holds (64 KiB).
const Case cases[] = {
    {"text", {"-m", "rgb", "-w", "300", "-h", "100"}, {}},
    {"sixel", {"-m", "sixel", "-w", "300", "-h", "100"}, {}},
    {"kitty", {"-m", "tgp", "-w", "300", "-h", "100"}, {{"TERM", "xterm-kitty"}}},
};

// Started with nobody reading the terminal, so the write blocks part-way.
PtySessionOptions blockedRun(const Case& c, bool stdoutOnPty) {
  PtySessionOptions o;
  o.args = c.args;
  o.args.push_back(samplePicture());
  o.env = c.env;
  if (!o.env.count("TERM")) o.env["TERM"] = "xterm-256color";
  o.stdoutOnPty = stdoutOnPty;
  return o;
}

TEST(InterruptedOutput, OnATerminalTheSequenceIsClosedThenTheSignalEndsIt) {
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(samplePicture());
    std::map<std::string, std::string> env = c.env;
    if (!env.count("TERM")) env["TERM"] = "xterm-256color";
    const RunResult whole = runTovi(args, env);
    ASSERT_EQ(whole.status, 0) << c.name << ": " << whole.err;

    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.name) + ", " + strsignal(sig));
      PtySession session(blockedRun(c, true));
      ASSERT_TRUE(session.waitUntilBlockedInWrite());
      session.sendSignal(sig);
      EXPECT_EQ(session.waitForExit(), -1);
      EXPECT_EQ(session.terminationSignal(), sig);
      const std::string& out = session.output();
      // Cut part-way through, then closed.
      ASSERT_TRUE(out.ends_with(closing)) << out.substr(out.size() > 40 ? out.size() - 40 : 0);
      // A Sixel picture over 1000 pixels wide is preceded by the question
      // how large the terminal draws them (this one never answers).
      std::string cut = out.substr(0, out.size() - closing.size());
      if (c.args[1] == std::string("sixel")) {
        const std::string question = "\x1b[?2;4;0S\x1b[c";
        ASSERT_TRUE(cut.starts_with(question));
        cut.erase(0, question.size());
      }
      EXPECT_LT(cut.size(), whole.out.size());
      EXPECT_EQ(cut, whole.out.substr(0, cut.size()));
    }

    // Ctrl+C typed at the terminal. The terminal drops what it holds
    // unread when it sends SIGINT (so the closing text has room, and only
    // the end of the output is known).
    PtySession typed(blockedRun(c, true));
    ASSERT_TRUE(typed.waitUntilBlockedInWrite());
    typed.type("\x03");
    EXPECT_TRUE(typed.waitUntilEndedUnread()) << c.name;
    EXPECT_EQ(typed.waitForExit(), -1);
    EXPECT_EQ(typed.terminationSignal(), SIGINT) << c.name;
    EXPECT_TRUE(typed.output().ends_with(closing)) << c.name;

    // Standard output a pipe, the terminal only the controlling one: the
    // bytes written, nothing added.
    PtySession piped(blockedRun(c, false));
    ASSERT_TRUE(piped.waitUntilBlockedInWrite()) << c.name;
    piped.type("\x03");
    EXPECT_TRUE(piped.waitUntilEndedUnread()) << c.name;
    EXPECT_EQ(piped.waitForExit(), -1);
    EXPECT_EQ(piped.terminationSignal(), SIGINT) << c.name;
    const std::string& out = piped.pipeOutput();
    EXPECT_LT(out.size(), whole.out.size()) << c.name;
    EXPECT_EQ(out, whole.out.substr(0, out.size())) << c.name;
  }
}

}  // namespace
}  // namespace tovi::testing
