// The record of the terminal asks at most once a run, only a terminal it
// may ask, and inside tmux or screen through the passthrough, to the outer
// terminal (tmux with allow-passthrough off would drop the questions).
#include "terminal/terminal_record.h"

#include <gtest/gtest.h>

#include "support/fake_terminal.h"

namespace tovi {
namespace {

Questions kittyOnly() {
  Questions q;
  q.kittyGraphics = true;
  return q;
}

TEST(TerminalRecord, AsksOnceAndOnlyWhereItMay) {
  testing::FakeTerminal device;
  device.size = WindowSize{100, 40, 0, 0};
  device.answer = "\x1b_Gi=31;OK\x1b\\\x1b[?62;c";
  Environment env;
  TerminalRecord terminal(env, device);
  ASSERT_TRUE(terminal.profile().window);
  EXPECT_EQ(terminal.profile().window->columns, 100);
  EXPECT_FALSE(terminal.asked());
  const TerminalAnswers* first = terminal.ask(kittyOnly());
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->kittyGraphicsOk);
  // A later question gets the first round trip's answers, not another.
  Questions more;
  more.cellPixels = true;
  EXPECT_EQ(terminal.ask(more), first);
  EXPECT_EQ(device.asked.size(), 1u);
  EXPECT_TRUE(terminal.profile().answers);

  testing::FakeTerminal silent;
  TerminalRecord unanswered(env, silent);
  EXPECT_EQ(unanswered.ask(kittyOnly()), nullptr);  // asked, nothing came
  EXPECT_EQ(silent.asked.size(), 1u);
  EXPECT_FALSE(unanswered.profile().answers);

  Environment dumbEnv;
  dumbEnv.set("TERM", "dumb");
  testing::FakeTerminal dumb;
  TerminalRecord editorBuffer(dumbEnv, dumb);
  EXPECT_EQ(editorBuffer.ask(kittyOnly()), nullptr);
  EXPECT_TRUE(dumb.asked.empty());

  testing::FakeTerminal background;
  background.canAsk = false;
  TerminalRecord job(env, background);
  EXPECT_EQ(job.ask(kittyOnly()), nullptr);
  EXPECT_TRUE(background.asked.empty());
}

TEST(TerminalRecord, InsideAMultiplexerAsksThroughItsPassthrough) {
  const struct {
    const char* name;
    const char* variable;
    std::optional<MultiplexerPane> pane;
    std::string batch;  // empty: not asked
  } cases[] = {
      {"tmux", "TMUX", MultiplexerPane{Multiplexer::tmux, true},
       "\x1bPtmux;\x1b\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\x1b\\\x1b\x1b[c\x1b\\"},
      {"tmux, allow-passthrough off", "TMUX", MultiplexerPane{Multiplexer::tmux, false}, ""},
      {"tmux not answering", "TMUX", std::nullopt, ""},
      {"screen", "STY", MultiplexerPane{Multiplexer::screen, true},
       "\x1bP\x1b\x1b\\\x1bP_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\x1b\\\x1bP\\\x1b\x1b\\\x1bP[c\x1b\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    env.set(c.variable, "1");
    testing::FakeTerminal device;
    device.multiplexerPane = c.pane;
    device.answer = "\x1b_Gi=31;OK\x1b\\\x1b[?62;c";
    TerminalRecord terminal(env, device);
    const TerminalAnswers* answers = terminal.ask(kittyOnly());
    if (c.batch.empty()) {
      EXPECT_EQ(answers, nullptr);
      EXPECT_TRUE(device.asked.empty());
    } else {
      ASSERT_EQ(device.asked.size(), 1u);
      EXPECT_EQ(device.asked[0], c.batch);
      ASSERT_NE(answers, nullptr);
      EXPECT_TRUE(answers->kittyGraphicsOk);
    }
  }
}

}  // namespace
}  // namespace tovi
