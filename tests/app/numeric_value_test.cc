/*
 * Checks NumericValue, which ties an option's text form to a number owned by the caller. A
 * successful set writes the number through to that field and returns an empty string; a refused
 * one returns the message for the user. The last test covers formatPlainDecimal directly, over
 * values that are hard to print without an exponent.
 */
#include "app/numeric_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

namespace tovi {
namespace {

TEST(NumericValue, IntegersParseStoreAndPrint) {
  int field = 0;
  // value writes into field on each successful set, so field has to outlive it.
  auto value = NumericValue::forInt("width", field);
  EXPECT_EQ(value->type(), "int");
  EXPECT_EQ(value->string(), "0");
  const std::pair<const char*, int> accepted[] = {
      {"42", 42}, {"+7", 7}, {"-5", -5}, {"007", 7}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
  };
  for (const auto& [text, number] : accepted) {
    EXPECT_EQ(value->set(text), "") << text;
    EXPECT_EQ(field, number) << text;
    EXPECT_EQ(value->string(), std::to_string(number));
  }
  // 3 is a number that no partial read would leave behind: stopping early in "1.5", "1e3" or "1 "
  // would store 1.
  field = 3;
  for (const char* text : {"", "abc", "1.5", "1e3", " 1", "1 ", "+-1", "0x10", "2147483648", "--1"}) {
    EXPECT_EQ(value->set(text), "invalid value \"" + std::string(text) + "\" for --width: expected a whole number");
    EXPECT_EQ(field, 3) << "a refused text leaves the field alone: " << text;
  }
}

TEST(NumericValue, FloatsParseStoreAndPrintWithoutExponent) {
  double field = 1.0;
  auto value = NumericValue::forFloat("scale", field);
  EXPECT_EQ(value->type(), "float");
  EXPECT_EQ(value->string(), "1");
  // The second text is the printed form, not the input: "+2.50" comes back as 2.5 and "1E-7" as
  // 0.0000001. Comparing texts also lets NaN sit in the table.
  const std::pair<const char*, const char*> accepted[] = {
      {"0.5", "0.5"},   {"2", "2"},         {"+2.50", "2.5"}, {"-.25", "-0.25"},     {"5.", "5"},
      {"1e3", "1000"},  {"1E-7", "0.0000001"}, {"1e20", "100000000000000000000"}, {"0.1", "0.1"},
      {"inf", "+Inf"},  {"-Infinity", "-Inf"}, {"NaN", "NaN"},
  };
  for (const auto& [text, shown] : accepted) {
    EXPECT_EQ(value->set(text), "") << text;
    EXPECT_EQ(value->string(), shown) << text;
  }
  // The last accepted text left NaN in the field, which would fail every equality check below.
  field = 1.0;
  for (const char* text : {"", "x", "1,5", "0x1p3", "1e999", "infinit", "nan(1)", " 1", "--1"}) {
    EXPECT_EQ(value->set(text), "invalid value \"" + std::string(text) + "\" for --scale: expected a number (e.g. 2 or 0.5)");
    EXPECT_EQ(field, 1.0) << text;
  }
}

// Whatever the value, its printed form is plain decimal and reads back as
// the same number.
TEST(NumericValue, PlainDecimalRoundTrips) {
  // The list reaches both ends of the double range: denorm_min is near 4.9e-324 and needs over 300
  // zeros after the point, and max is near 1.8e308 and has 309 digits.
  const double values[] = {1.0 / 3, 2.0 / 3 * 1e-9, 123456.789, 0.1 + 0.2, -1e-300,
                           std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()};
  for (double v : values) {
    std::string text = formatPlainDecimal(v);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Exact equality is intended: the text must carry enough digits for strtod to arrive at the
    // same double.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

}  // namespace
}  // namespace tovi
