/*
 * Checks the validation of parsed options and the choice of a drawing mode. validateFlags throws
 * Fatal with the message of the first check that fails, and the failure helper turns that into a
 * string to compare. For the mode "auto", resolveMode decides from the terminal's environment
 * variables, and validateFlags stores the outcome back in the options.
 */
#include "app/validate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "errors/fatal.h"

namespace tovi {
namespace {

// Returns the message of the Fatal, or an empty string when the options pass. opts is a copy, so a
// mode rewritten by validateFlags does not reach the caller.
std::string failure(Options opts, Environment env = {}) {
  try {
    validateFlags(opts, env);
  } catch (const Fatal& e) {
    return e.what();
  }
  return "";
}

TEST(ValidateFlags, MessagesOfTheFirstFailingCheck) {
  // Builds default options with just the named fields changed, so that a case fails for the reason
  // it shows.
  auto with = [](auto change) {
    Options o;
    change(o);
    return o;
  };
  // Cases with two bad fields fix the order of the checks: mode comes before rotate, and the test
  // for negative sizes before the upper limit, so width=-1 with height=10001 reports the negative
  // one. The last case sits on the limits, with 10000 for both sizes and 360 for rotate, and
  // passes.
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

TEST(ResolveMode, AutoPicksFromTheTerminalsVariables) {
  using Vars = std::map<std::string, std::string, std::less<>>;
  // A terminal recognised by name or by a non-empty KITTY_WINDOW_ID gives tgp. For Apple's
  // terminal the choice steps down from rgb, when COLORTERM promises full colour, to 256, when
  // TERM does, to grayscale. The remaining cases end at sixel, even with no variables at all.
  struct Case {
    Vars vars;
    const char* want;
  } cases[] = {
      {{{"TERM", "xterm-kitty"}}, "tgp"},
      {{{"KITTY_WINDOW_ID", "3"}}, "tgp"},
      {{{"TERM_PROGRAM", "WezTerm"}}, "tgp"},
      {{{"TERM_PROGRAM", "ghostty"}}, "tgp"},
      {{{"TERM_PROGRAM", "iTerm.app"}}, "tgp"},
      {{{"TERM", "xterm-256color"}}, "sixel"},
      {{{"KITTY_WINDOW_ID", ""}}, "sixel"},
      {{}, "sixel"},
      {{{"TERM_PROGRAM", "Apple_Terminal"}, {"COLORTERM", "truecolor"}}, "rgb"},
      {{{"TERM_PROGRAM", "Apple_Terminal"}, {"COLORTERM", "24bit"}, {"TERM", "xterm-256color"}}, "rgb"},
      {{{"TERM_PROGRAM", "Terminal"}, {"TERM", "xterm-256color"}}, "256"},
      {{{"TERM_PROGRAM", "Apple_Terminal"}, {"TERM", "xterm"}}, "grayscale"},
      {{{"TERM_PROGRAM", "apple_terminal"}, {"TERM", "xterm"}}, "sixel"},  // exact, case-sensitive
  };
  for (const Case& c : cases) {
    Environment env(c.vars);
    EXPECT_EQ(resolveMode("auto", env), c.want);
    Options o;
    // Runs the same case through validateFlags, which must replace "auto" in the options with the
    // concrete mode.
    o.mode = "auto";
    validateFlags(o, env);
    EXPECT_EQ(o.mode, c.want);
  }
  // An explicit mode is returned as it is; with "auto" this TERM would have selected tgp.
  EXPECT_EQ(resolveMode("ascii", Environment(Vars{{"TERM", "xterm-kitty"}})), "ascii");
}

}  // namespace
}  // namespace tovi
