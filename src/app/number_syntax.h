// The number syntax shared by the numeric options and the TOVI_* variables,
// and the "%v" form in which messages print a floating-point value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovi {

// Optional sign, then decimal digits, within the 32-bit signed range.
std::optional<int> parseInt32(std::string_view text);

// Decimal syntax with optional sign, fraction and exponent, plus the words
// inf, infinity and nan in any case. Out-of-range values are refused.
std::optional<double> parseFloat64(std::string_view text);

// Shortest decimal that reads back as the same value, never with an
// exponent ("1" for 1.0, "0.5"); "NaN", "+Inf", "-Inf" for the rest.
std::string formatPlainDecimal(double value);

// Shortest decimal that reads back as the same value, switching to an
// exponent below 1e-4 and from 1e21 on ("0.5", "-0", "1e-05", "+Inf").
std::string formatFloatV(double value);

}  // namespace tovi
