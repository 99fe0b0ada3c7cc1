/*
 * Checks the two number readers and the float printer. parseInt32 and parseFloat64 accept a text
 * only as a whole and give an empty optional for anything else, out-of-range numbers included.
 * formatFloatV turns a double into text, switching to an exponent for very small and very large
 * values.
 */
#include "app/number_syntax.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovi {
namespace {

TEST(NumberSyntax, Integers) {
  // The smallest int is spelled -2147483647 - 1 because 2147483648 by itself is too large for an
  // int literal.
  struct Case {
    const char* text;
    std::optional<int> want;
  } cases[] = {{"0", 0}, {"+7", 7}, {"-5", -5}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
               {"2147483648", {}}, {"", {}}, {"-", {}}, {"1.0", {}}, {" 1", {}}, {"0x10", {}}, {"99999999999999999999", {}}};
  for (const Case& c : cases) EXPECT_EQ(parseInt32(c.text), c.want) << c.text;
}

TEST(NumberSyntax, Floats) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {{"2", 2.0}, {"0.5", 0.5}, {".5", 0.5}, {"5.", 5.0}, {"-1e-3", -0.001}, {"+2E2", 200.0},
               {"x", {}}, {"", {}}, {"1e", {}}, {"1e400", {}}, {"0x10", {}}, {"1,5", {}}};
  for (const Case& c : cases) EXPECT_EQ(parseFloat64(c.text), c.want) << c.text;
  EXPECT_TRUE(std::isinf(*parseFloat64("Infinity")));
  EXPECT_LT(*parseFloat64("-inf"), 0);
  // NaN is unequal even to itself, so it cannot go through the table's EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*parseFloat64("NaN")));
}

TEST(NumberSyntax, FormatLikePercentV) {
  // The pairs around each switch fix its place: 1e-4 prints as 0.0001 but 1e-5 as 1e-05, and 1e20
  // prints in full but 1e21 as 1e+21.
  struct Case {
    double value;
    const char* want;
  } cases[] = {{1.0, "1"}, {0.5, "0.5"}, {-0.0, "-0"}, {0.1, "0.1"}, {1e-4, "0.0001"}, {1e-5, "1e-05"},
               {123456.789, "123456.789"}, {1e20, "100000000000000000000"}, {1e21, "1e+21"},
               {-2.5e-7, "-2.5e-07"}, {1.0 / 3, "0.3333333333333333"}};
  for (const Case& c : cases) EXPECT_EQ(formatFloatV(c.value), c.want);
}

}  // namespace
}  // namespace tovi
