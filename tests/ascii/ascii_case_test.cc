#include "ascii/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace tovi {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  // The bytes around each letter range, and bytes of other encodings that
  // a locale-aware fold would change: Latin-1 "ÉÝé", UTF-8 "É" and "ı".
  const std::string other = "@[`{\xc9\xdd\xe9\xc3\x89\xc4\xb1";
  EXPECT_EQ(asciiLower("AZaz09" + other), "azaz09" + other);
  EXPECT_EQ(asciiUpper("AZaz09" + other), "AZAZ09" + other);
}

TEST(AsciiCase, ComparesIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(equalsIgnoringAsciiCase("File", "fILE"));
  EXPECT_TRUE(equalsIgnoringAsciiCase("", ""));
  EXPECT_FALSE(equalsIgnoringAsciiCase("file", "files"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xc9", "\xe9"));  // Latin-1 É, é
  EXPECT_FALSE(equalsIgnoringAsciiCase("@", "`"));        // 'A' - 1, 'a' - 1
  EXPECT_TRUE(startsWithIgnoringAsciiCase("HTTPS://host", "https://"));
  EXPECT_TRUE(startsWithIgnoringAsciiCase("https://", "https://"));
  EXPECT_FALSE(startsWithIgnoringAsciiCase("https:/", "https://"));
  EXPECT_FALSE(startsWithIgnoringAsciiCase("xhttps://", "https://"));
}

}  // namespace
}  // namespace tovi
