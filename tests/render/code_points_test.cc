/*
 * Checks that splitCodePoints cuts UTF-8 text into one string per code point and gives each
 * malformed byte its own U+FFFD, so E2 96 before an a yields two replacements and the a.
 */
#include "render/code_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovi {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(SplitCodePoints, ReplacesEachByteThatStartsNoWellFormedSequence) {
  struct SplitCase {
    const char* what;
    std::string text;
    std::vector<std::string> points;
  };
  // Some literals are split before a or b because a hex escape takes in every hex digit that
  // follows, so \x80b would be read as one escape.
  const SplitCase cases[] = {
      {"ascii", "@#%", {"@", "#", "%"}},
      {"two to four bytes", "\xC3\xA9\xE2\x96\x80\xF0\x9F\x98\x80",
       {"\xC3\xA9", "\xE2\x96\x80", "\xF0\x9F\x98\x80"}},
      {"lone continuation", "a\x80" "b", {"a", fffd, "b"}},
      {"truncated: each byte on its own", "\xE2\x96" "a", {fffd, fffd, "a"}},
      {"truncated at the end", "a\xF0\x9F\x98", {"a", fffd, fffd, fffd}},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", {fffd, fffd, fffd, fffd, fffd}},
      {"surrogate", "\xED\xA0\x80", {fffd, fffd, fffd}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {fffd, fffd, fffd, fffd}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {"\xF4\x8F\xBF\xBF"}},
      {"invalid lead", "\xFF\xF5", {fffd, fffd}},
      {"replacement itself", fffd, {fffd}},
      {"empty", "", {}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(splitCodePoints(c.text), c.points) << c.what;
}

}  // namespace
}  // namespace tovi
