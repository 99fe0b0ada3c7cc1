/*
 * Checks how command-line options are validated and how "auto" is turned into a real mode, without
 * a real terminal. Tests build Options and an Environment, wrap the environment and a fake device
 * in a TerminalRecord, get the questions from questionsFor, and hand everything to validateFlags.
 * That call either throws Fatal with the message for the user or returns the Mode. The fake
 * supplies a canned answer and records what was sent to it, so tests can check both the decision
 * and the exact query bytes.
 */
#include "app/validate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/settings.h"
#include "errors/fatal.h"
#include "support/fake_terminal.h"

namespace tovi {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

// Returns the message of the Fatal that validation throws, or "" when the options pass, so a
// wanted "" in a table means "accepted". The options are taken by value, so changes validateFlags
// makes to them do not reach the caller's case.
std::string failure(Options opts, Environment env = {}) {
  testing::FakeTerminal device;
  TerminalRecord terminal(env, device);
  try {
    // questionsFor is an argument, so it runs before validateFlags is entered; a Fatal from either
    // ends up in the same handler.
    validateFlags(opts, terminal, questionsFor(opts, ProcessValues{}, terminal));
  } catch (const Fatal& e) {
    return e.what();
  }
  return "";
}

// "auto" on a terminal that answers `answer`, or is not to be asked; the
// mode it gives, and what was asked.
struct AutoRun {
  std::string mode;
  std::vector<std::string> asked;
};
AutoRun autoOn(const Vars& vars, std::string answer, bool askable = true) {
  Environment env(vars);
  testing::FakeTerminal device;
  // A case that sets STY also gets a device with a GNU screen pane, so that variables and device
  // tell the same story.
  if (env.isSet("STY")) device.multiplexerPane = MultiplexerPane{Multiplexer::screen};
  device.answer = std::move(answer);
  device.canAsk = askable;
  TerminalRecord terminal(env, device);
  Options o;
  o.mode = "auto";
  const Mode mode = validateFlags(o, terminal, questionsFor(o, ProcessValues{}, terminal));
  // The result comes back twice: as the return value and as the name that replaces "auto" in
  // o.mode. The two must agree.
  EXPECT_EQ(o.mode, modeName(mode));
  return {o.mode, device.asked};
}

TEST(ValidateFlags, MessagesOfTheFirstFailingCheck) {
  // Starts from default Options and changes just the fields a case names, so the message can be
  // traced to those fields.
  auto with = [](auto change) {
    Options o;
    change(o);
    return o;
  };
  // Cases with two bad fields pin the order of checks: a bad mode is reported before rotate 45,
  // and width -1 before height 10001 is found too large. NaN needs its own case because every
  // ordered comparison with it is false, so a plain "scale <= 0" test would let it through. The
  // last case shows that the limits 10000 and 360 are themselves allowed.
  struct Case {
    Options opts;
    std::string want;
  } cases[] = {
      {with([](Options& o) { o.mode = "RGB"; }),
       "Invalid mode: \"RGB\" (must be rgb, grayscale, 256, ascii, tgp, sixel, or auto)"},
      {with([](Options& o) { o.mode = "bad\x1b"; o.rotate = 45; }),
       "Invalid mode: \"bad\\x1b\" (must be rgb, grayscale, 256, ascii, tgp, sixel, or auto)"},
      {with([](Options& o) { o.rotate = 45; }), "Invalid rotate value: 45 (must be 0, 90, 180, 270, or 360)"},
      {with([](Options& o) { o.rotate = -90; }), "Invalid rotate value: -90 (must be 0, 90, 180, 270, or 360)"},
      {with([](Options& o) { o.rotate = 450; }), "Invalid rotate value: 450 (must be 0, 90, 180, 270, or 360)"},
      {with([](Options& o) { o.width = -1; o.height = 10001; }),
       "Invalid width or height: width=-1 height=10001 (must be >= 0)"},
      {with([](Options& o) { o.width = 10001; }), "Width or height too large: width=10001 height=0 (max 10000)"},
      {with([](Options& o) { o.scale = 0; }), "Invalid scale: 0 (must be > 0)"},
      {with([](Options& o) { o.scale = -2; }), "Invalid scale: -2 (must be > 0)"},
      {with([](Options& o) { o.scale = -0.5; }), "Invalid scale: -0.5 (must be > 0)"},
      {with([](Options& o) { o.scale = -0.0; }), "Invalid scale: -0 (must be > 0)"},
      {with([](Options& o) { o.scale = std::numeric_limits<double>::quiet_NaN(); }),
       "Invalid scale: NaN (must be > 0)"},
      {with([](Options& o) { o.scale = std::numeric_limits<double>::infinity(); }),
       "Invalid scale: +Inf (must be > 0)"},
      {with([](Options& o) { o.width = 10000; o.height = 10000; o.rotate = 360; o.scale = 1e-9; }), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.opts), c.want);
}

TEST(AutoMode, TheVariablesDecideWhereTheyNameTheTerminal) {
  struct Case {
    Vars vars;
    const char* want;
  } cases[] = {
      {{{"TERM", "xterm-kitty"}}, "tgp"},
      {{{"KITTY_WINDOW_ID", "3"}}, "tgp"},
      {{{"TERM_PROGRAM", "WezTerm"}}, "tgp"},
      {{{"TERM_PROGRAM", "ghostty"}}, "tgp"},
      {{{"TERM_PROGRAM", "iTerm.app"}}, "tgp"},
      {{{"TERM_PROGRAM", "Apple_Terminal"}, {"COLORTERM", "truecolor"}}, "rgb"},
      {{{"TERM_PROGRAM", "Apple_Terminal"}, {"COLORTERM", "24bit"}, {"TERM", "xterm-256color"}}, "rgb"},
      {{{"TERM_PROGRAM", "Terminal"}, {"TERM", "xterm-256color"}}, "256"},
      {{{"TERM_PROGRAM", "Apple_Terminal"}, {"TERM", "xterm"}}, "grayscale"},
  };
  for (const Case& c : cases) {
    // Asked nothing, even where it could be: the answer would change nothing.
    const AutoRun run = autoOn(c.vars, "\x1b[?62;4c");
    // The answer on offer lists attribute 4, which gives "sixel" for foot in the next test; here
    // the variables must win over it.
    EXPECT_EQ(run.mode, c.want);
    EXPECT_TRUE(run.asked.empty());
  }
}

TEST(AutoMode, OtherTerminalsAreAskedAndTheirAnswersDecide) {
  // Each answer is the terminal's replies run together. The rows also fix precedence: Konsole
  // reports both Kitty graphics and attribute 4 and gets "tgp", while xterm gets "sixel" with
  // attribute 4 and "rgb" without it, by its 48:2 read-back.
  const struct {
    const char* terminal;
    Vars vars;
    std::string answer;
    const char* want;
  } cases[] = {
      {"xterm default", {{"TERM", "xterm"}},
       "\x1bP>|XTerm(379)\x1b\\\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "rgb"},
      {"xterm -ti vt340", {{"TERM", "xterm"}}, "\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c", "sixel"},
      {"kitty over ssh", {{"TERM", "xterm-256color"}}, "\x1b_Gi=31;OK\x1b\\\x1b[6;20;9t\x1b[?62;c", "tgp"},
      {"Konsole", {{"TERM", "xterm-256color"}}, "\x1b_Gi=31;OK\x1b\\\x1b[?62;1;4c", "tgp"},
      {"mlterm", {{"TERM", "xterm"}}, "\x1b[?63;1;2;3;4;7;29c", "sixel"},
      {"foot", {{"TERM", "foot"}}, "\x1b[?62;4;22c", "sixel"},
      {"alacritty", {{"TERM", "alacritty"}, {"COLORTERM", "truecolor"}}, "\x1b[?6c", "rgb"},
      // st shows 24-bit colour, says so in no variable, answers no read-back.
      {"st", {{"TERM", "st-256color"}}, "\x1b[?6c", "rgb"},
      {"VTE", {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, "\x1b[?65;1;9c", "rgb"},
      {"a terminal of 16 colours", {{"TERM", "xterm"}}, "\x1b[?1;2c", "grayscale"},
      {"VS Code", {{"TERM_PROGRAM", "vscode"}, {"TERM", "xterm-256color"}}, "\x1b[?1;2;4c", "sixel"},
      // No answer, garbage, or answers without DA1's: Sixel, as before.
      {"never answers", {{"TERM", "xterm-256color"}}, "", "sixel"},
      {"garbage", {{"TERM", "xterm-256color"}}, "\x1b[?zzc\x1b_Gi=31;O", "sixel"},
      {"DA1 missing", {{"TERM", "xterm"}}, "\x1bP>|XTerm(379)\x1b\\", "sixel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal);
    const AutoRun run = autoOn(c.vars, c.answer);
    EXPECT_EQ(run.mode, c.want);
    // Fatal to the test, because the lines below index asked[0]. The queries must travel together
    // in one request.
    ASSERT_EQ(run.asked.size(), 1u);
    EXPECT_NE(run.asked[0].find("\x1b_Gi=31,"), std::string::npos);
    // DA1 has to come last: replies arrive in order, so its reply shows that earlier queries left
    // unanswered will stay so.
    EXPECT_TRUE(run.asked[0].ends_with("\x1b[c"));
    // The 24-bit read-back only where COLORTERM (or st's TERM) does not tell.
    const bool toldByName = c.vars.count("COLORTERM") || c.vars.at("TERM").starts_with("st-");
    // Looking up TERM with at() throws if it is absent, so a row without COLORTERM must set TERM.
    EXPECT_EQ(run.asked[0].find("\x1bP$qm") != std::string::npos, !toldByName);
  }
}

TEST(AutoMode, AsksNothingWhereItMayNotAndNothingForAModeGiven) {
  // Output redirected, or a background job: Sixel as before, nothing asked.
  const AutoRun redirected = autoOn({{"TERM", "xterm"}}, "\x1b[?1;2c", false);
  // The same TERM and answer give "grayscale" above when the terminal may be asked, so "sixel"
  // shows that the answer went unread.
  EXPECT_EQ(redirected.mode, "sixel");
  EXPECT_TRUE(redirected.asked.empty());
  // Inside GNU screen the outer terminal's read-back does not count:
  // screen turns 24-bit colour into its palette.
  const AutoRun screen = autoOn({{"TERM", "screen.xterm-256color"}, {"STY", "1.tty"}},
                                "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?64;1;2;6c");
  // The 48:2 reply would mean "rgb" outside screen; here the 256 colours named by TERM decide.
  EXPECT_EQ(screen.mode, "256");
  // The Linux console prints the strings it does not know, urxvt the Kitty
  // query's payload (by its TERM, or the COLORTERM it sets under another
  // TERM): DA1 alone.
  const struct {
    Vars vars;
    const char* answer;
    const char* want;
  } printing[] = {
      {{{"TERM", "linux"}}, "\x1b[?6c", "grayscale"},
      {{{"TERM", "rxvt-unicode-256color"}, {"COLORTERM", "rxvt-xpm"}}, "\x1b[?1;2c", "256"},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "rxvt-xpm"}}, "\x1b[?1;2c", "256"},
      {{{"TERM", "rxvt"}}, "\x1b[?1;2c", "grayscale"},
  };
  for (const auto& c : printing) {
    SCOPED_TRACE(c.vars.at("TERM"));
    const AutoRun run = autoOn(c.vars, c.answer);
    // COLORTERM is set to rxvt-xpm in two rows, yet does not count as 24-bit colour the way
    // "truecolor" does: xterm-256color still gives "256".
    EXPECT_EQ(run.mode, c.want);
    // Comparing the whole list rules out a second request as well as extra bytes around DA1.
    EXPECT_EQ(run.asked, std::vector<std::string>{"\x1b[c"});
  }
  for (const char* mode : {"rgb", "256", "grayscale", "ascii", "tgp", "sixel"}) {
    testing::FakeTerminal device;
    device.size = WindowSize{100, 30, 1000, 600};
    device.answer = "\x1b[?1;2c";
    Environment env;
    TerminalRecord terminal(env, device);
    Options o;
    o.mode = mode;
    // Kept in a variable, unlike in the other tests, so that any() can be checked as well as the
    // device's record.
    const Questions questions = questionsFor(o, ProcessValues{}, terminal);
    EXPECT_EQ(modeName(validateFlags(o, terminal, questions)), mode);
    EXPECT_FALSE(questions.any()) << mode;
    EXPECT_TRUE(device.asked.empty()) << mode;
  }
  // A refused run asks nothing either.
  testing::FakeTerminal device;
  Environment env;
  TerminalRecord terminal(env, device);
  Options o;
  // "auto" is the mode that would send queries, so an empty record below shows that the bad rotate
  // value is refused before anything is sent.
  o.mode = "auto";
  o.rotate = 45;
  EXPECT_THROW(validateFlags(o, terminal, questionsFor(o, ProcessValues{}, terminal)), Fatal);
  EXPECT_TRUE(device.asked.empty());
}

}  // namespace
}  // namespace tovi
