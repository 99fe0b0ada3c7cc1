#include "cli/quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/printable.h"

namespace tovi::cli {
namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"picture.png", R"("picture.png")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"'", R"("'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"\xE2\x96\x80 \xC3\xA9 \xF0\x9F\x98\x80", "\"\xE2\x96\x80 \xC3\xA9 \xF0\x9F\x98\x80\""},  // ▀ é 😀
      {"\xC2\xA0", R"("\u00a0")"},            // no-break space: a space, but not ASCII's
      {"\xE2\x80\x8B", R"("\u200b")"},        // zero-width space (format character)
      {"\xC2\x85", R"("\u0085")"},            // C1 control
      {"\xEE\x80\x80", R"("\ue000")"},        // private use
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},  // language tag
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},  // noncharacter
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},    // U+FFFD itself is printable
      {"a\xFFz", R"("a\xffz")"},              // not UTF-8
      {"\xE2\x96", R"("\xe2\x96")"},          // cut short
      {"\xC0\xAF", R"("\xc0\xaf")"},          // overlong '/'
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},  // surrogate
      {"\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // beyond U+10FFFF
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quote(text), quoted) << quoted;
}

TEST(Quote, RuneInSingleQuotes) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'W', "'W'"},       {U'\'', R"('\'')"},   {U'"', R"('"')"},   {U'\\', R"('\\')"},
      {0x00, R"('\x00')"}, {U'\n', R"('\n')"},  {0xC3, "'\xC3\x83'"},  // a lone byte 0xC3 shows as Ã
      {0xAD, R"('\u00ad')"}, {0xD800, "'\xEF\xBF\xBD'"}, {0x110000, "'\xEF\xBF\xBD'"},
  };
  for (const auto& [rune, quoted] : cases) EXPECT_EQ(quoteRune(rune), quoted) << quoted;
}

// The printable table against Python's Unicode database, over every code
// point. Ranges are compared so that a mismatch names the first offender.
TEST(Printable, MatchesTheUnicodeDatabase) {
  const char* script =
      "python3 -c \"import sys, unicodedata as u\n"
      "print(u.unidata_version)\n"
      "sys.stdout.write(''.join('1' if c == 32 or u.category(chr(c))[0] in 'LMNPS' else '0'"
      " for c in range(0x110000)))\" 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(script, "r"), pclose);
  ASSERT_TRUE(pipe);
  char version[32] = {};
  if (!std::fgets(version, sizeof version, pipe.get())) GTEST_SKIP() << "python3 is not installed";
  if (std::string(version) != "14.0.0\n") {
    GTEST_SKIP() << "python3 has Unicode " << version << "; the table holds Unicode 14.0.0";
  }
  std::string flags(0x110000, '\0');
  ASSERT_EQ(std::fread(flags.data(), 1, flags.size(), pipe.get()), flags.size());
  int mismatches = 0;
  for (char32_t cp = 0; cp < 0x110000 && mismatches < 5; ++cp) {
    if (isPrintable(cp) != (flags[cp] == '1')) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
      ++mismatches;
    }
  }
}

}  // namespace
}  // namespace tovi::cli
