/*
 * Checks how the TOVI_ environment variables fill in options and process values. Each test hands a
 * variable map to the apply helper, which runs applyEnvDefaults over fresh Options and
 * ProcessValues, and then compares the resulting fields. A variable takes effect when its option
 * is not reported as given and its text parses; otherwise the field keeps its default.
 */
#include "app/env_defaults.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovi {
namespace {

struct Applied {
  Options opts;
  ProcessValues values;
};

// The names in given are bare option names such as "width", without dashes. The callback answers
// from this set, standing in for a parsed command line.
Applied apply(std::map<std::string, std::string, std::less<>> vars, std::set<std::string> given = {}) {
  Applied a;
  applyEnvDefaults([&](std::string_view name) { return given.count(std::string(name)) > 0; },
                   Environment(std::move(vars)), a.opts, a.values);
  return a;
}

TEST(EnvDefaults, FillOptionsThatWereNotGiven) {
  Applied a = apply({{"TOVI_WIDTH", "40"}, {"TOVI_HEIGHT", "-3"}, {"TOVI_MODE", "Sixel"},
                     {"TOVI_CHAR", " x "}, {"TOVI_ROTATE", "45"}, {"TOVI_SCALE", "0.5"},
                     {"TOVI_INVERT", "1"}, {"TOVI_DITHER", "TRUE"}});
  EXPECT_EQ(a.opts.width, 40);
  EXPECT_EQ(a.opts.height, -3);       // stored; validation refuses it later
  EXPECT_EQ(a.opts.mode, "Sixel");    // unchanged, case kept
  EXPECT_EQ(a.opts.character, " x "); // not trimmed
  EXPECT_EQ(a.opts.rotate, 45);
  EXPECT_EQ(a.opts.scale, 0.5);
  EXPECT_TRUE(a.opts.invert);
  EXPECT_TRUE(a.opts.dither);
}

TEST(EnvDefaults, GivenOptionsWin) {
  // width and invert are marked as given and mode is not, so only TOVI_MODE gets through.
  Applied a = apply({{"TOVI_WIDTH", "40"}, {"TOVI_INVERT", "0"}, {"TOVI_MODE", "ascii"}},
                    {"width", "invert"});
  EXPECT_EQ(a.opts.width, 0);  // the command line's value stays (here the default)
  EXPECT_FALSE(a.opts.invert);
  EXPECT_EQ(a.opts.mode, "ascii");
}

TEST(EnvDefaults, UnparsableValuesAreDroppedSilently) {
  // Case matters for flags: "TRUE" is accepted above, "True" is not. Both flags default to false,
  // so these checks show that none of the texts is read as true.
  const char* badFlags[] = {"True", "yes", "on", "2", " 1"};
  for (const char* v : badFlags) {
    Applied a = apply({{"TOVI_INVERT", v}, {"TOVI_DITHER", v}});
    EXPECT_FALSE(a.opts.invert) << v;
    EXPECT_FALSE(a.opts.dither) << v;
  }
  // 4000000000 does not fit an int, and "9.0" is refused for an integer option although its value
  // is whole.
  Applied a = apply({{"TOVI_WIDTH", "abc"}, {"TOVI_HEIGHT", "4000000000"}, {"TOVI_ROTATE", "9.0"},
                     {"TOVI_SCALE", "half"}});
  EXPECT_EQ(a.opts.width, 0);
  EXPECT_EQ(a.opts.height, 0);
  EXPECT_EQ(a.opts.rotate, 0);
  EXPECT_EQ(a.opts.scale, 1.0);
}

TEST(EnvDefaults, ProcessValues) {
  struct Case {
    const char* cellWidth;
    const char* cellHeight;
    int wantWidth;
    int wantHeight;
    // Set by the variable, so the terminal's report does not replace it; a
    // dropped value leaves the report its say.
    bool widthSet, heightSet;
  } cases[] = {{"0", "16", 10, 16, false, true}, {"-5", "x", 10, 20, false, false}, {"7", "", 7, 20, true, false},
               {"10", "20", 10, 20, true, true}};
  // The defaults are 10 by 20, and each dimension is judged alone: in the first case "0" is
  // dropped and the width stays 10, while "16" is taken. The last case repeats the defaults, so
  // only the FromEnvironment flags tell it from unset variables.
  for (const Case& c : cases) {
    Applied a = apply({{"TOVI_CELL_WIDTH", c.cellWidth}, {"TOVI_CELL_HEIGHT", c.cellHeight}});
    EXPECT_EQ(a.values.cellWidth, c.wantWidth) << c.cellWidth;
    EXPECT_EQ(a.values.cellHeight, c.wantHeight) << c.cellHeight;
    EXPECT_EQ(a.values.cellWidthFromEnvironment, c.widthSet) << c.cellWidth;
    EXPECT_EQ(a.values.cellHeightFromEnvironment, c.heightSet) << c.cellHeight;
  }
  EXPECT_EQ(apply({{"TOVI_ASCII_CHARS", "#."}}).values.asciiChars, "#.");
  // An empty text is treated like an unset variable.
  EXPECT_EQ(apply({{"TOVI_ASCII_CHARS", ""}}).values.asciiChars, defaultAsciiChars);
}

}  // namespace
}  // namespace tovi
