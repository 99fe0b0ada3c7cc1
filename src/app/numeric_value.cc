/*
 * Ties one numeric option to a variable owned elsewhere: a factory stores its address and the
 * isInt flag, and string() and set() follow the pointer that flag selects. The variable must
 * outlive the value. set() returns an empty string for success, otherwise the message.
 */
#include "app/numeric_value.h"

#include <charconv>
#include <cmath>

#include "app/number_syntax.h"
#include "cli/quote.h"

namespace tovi {

std::unique_ptr<NumericValue> NumericValue::forInt(std::string name, int& dest) {
  auto value = std::make_unique<NumericValue>();
  value->name = std::move(name);
  value->isInt = true;
  value->destI = &dest;
  return value;
}

std::unique_ptr<NumericValue> NumericValue::forFloat(std::string name, double& dest) {
  auto value = std::make_unique<NumericValue>();
  value->name = std::move(name);
  value->isInt = false;
  value->destF = &dest;
  return value;
}

std::string NumericValue::string() const {
  return isInt ? std::to_string(*destI) : formatPlainDecimal(*destF);
}

std::string NumericValue::set(std::string_view text) {
  if (isInt) {
    // A refusal leaves the old value in place: "2147483648", "1.5" and "" all end here without a
    // write.
    if (auto parsed = parseInt32(text)) {
      *destI = *parsed;
      return {};
    }
    return "invalid value " + cli::quote(text) + " for --" + name + ": expected a whole number";
  }
  if (auto parsed = parseFloat64(text)) {
    *destF = *parsed;
    return {};
  }
  return "invalid value " + cli::quote(text) + " for --" + name + ": expected a number (e.g. 2 or 0.5)";
}

}  // namespace tovi
