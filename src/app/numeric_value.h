// The parser-facing value of the integer options (--height, --width,
// --rotate) and the floating-point option (--scale): it parses what the user
// typed into a field of Options and refuses text that is no number with a
// message naming the option. Ranges are checked later, with all values in.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/number_syntax.h"
#include "cli/value.h"

namespace tovi {

struct NumericValue final : cli::Value {
  std::string name;  // the option's long name, for messages
  bool isInt = true;
  int* destI = nullptr;     // used when isInt
  double* destF = nullptr;  // used otherwise

  static std::unique_ptr<NumericValue> forInt(std::string name, int& dest);
  static std::unique_ptr<NumericValue> forFloat(std::string name, double& dest);

  // Plain decimal; a floating-point value in the shortest form that reads
  // back the same, never with an exponent (1 for 1.0, 0.5).
  std::string string() const override;
  std::string set(std::string_view text) override;
  // "int" or "float", shown as the value name in the help screen.
  std::string type() const override { return isInt ? "int" : "float"; }
};

}  // namespace tovi
