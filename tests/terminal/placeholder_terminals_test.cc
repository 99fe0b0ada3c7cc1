// Which terminals draw Kitty pictures by Unicode placeholders, by their
// XTVERSION answer as the terminal or tmux gives it.
#include "terminal/placeholder_terminals.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

// The cases pin the kitty boundary between 0.27.1 and 0.28.0, with the major number compared
// first, so 1.0.0 passes despite its minor 0. Names match in any letter case, and a kitty version
// that cannot be read in full counts as not drawing.
TEST(PlaceholderTerminals, ByVersion) {
  struct Case {
    const char* version;
    bool draws;
  };
  for (const Case c : {Case{"kitty(0.47.4)", true}, Case{"kitty(0.28.0)", true}, Case{"kitty(0.27.1)", false},
                       Case{"kitty(0.26.5)", false}, Case{"kitty(1.0.0)", true}, Case{"KITTY(0.30.1)", true},
                       Case{"ghostty 1.1.3", true}, Case{"Ghostty(1.0.0)", true}, Case{"XTerm(379)", false},
                       Case{"WezTerm 20240203", false}, Case{"tmux 3.3a", false}, Case{"", false},
                       Case{"kitty(", false}, Case{"kitty(0)", false}, Case{"kitty(x.30)", false},
                       Case{"kitty", false}}) {
    EXPECT_EQ(drawsUnicodePlaceholders(c.version), c.draws) << c.version;
  }
}

// What tmux says of its client outweighs the answers: kitty(0.26.5) there gives false even with
// answers from 0.47.4. The answers decide only when the client type is empty.
TEST(PlaceholderTerminals, TmuxClientOrTheAnswersThroughIt) {
  TerminalAnswers newKitty;
  newKitty.version = "kitty(0.47.4)";
  struct Case {
    const char* name;
    Multiplexer multiplexer;
    bool passthrough;
    const char* clientType;
    // Empty when no answers were obtained, which with an empty client type must give false.
    std::optional<TerminalAnswers> answers;
    bool draws;
  };
  for (const Case& c : {Case{"tmux's client", Multiplexer::tmux, true, "kitty(0.47.4)", std::nullopt, true},
                        Case{"old client", Multiplexer::tmux, true, "kitty(0.26.5)", newKitty, false},
                        Case{"answers", Multiplexer::tmux, true, "", newKitty, true},
                        Case{"nothing known", Multiplexer::tmux, true, "", std::nullopt, false},
                        Case{"passthrough off", Multiplexer::tmux, false, "kitty(0.47.4)", newKitty, false},
                        Case{"screen", Multiplexer::screen, true, "", newKitty, false}}) {
    MultiplexerPane pane;
    // Screen, like tmux with passthrough off, gives false even though the answers name a new
    // enough kitty.
    pane.multiplexer = c.multiplexer;
    pane.passthrough = c.passthrough;
    pane.outerTerminalType = c.clientType;
    EXPECT_EQ(outerDrawsUnicodePlaceholders(pane, c.answers), c.draws) << c.name;
  }
}

}  // namespace
}  // namespace tovi
