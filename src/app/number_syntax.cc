#include "app/number_syntax.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "ascii/ascii_case.h"

namespace tovi {

std::optional<int> parseInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::optional<double> parseFloat64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  if (equalsIgnoringAsciiCase(text, "inf") || equalsIgnoringAsciiCase(text, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equalsIgnoringAsciiCase(text, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    // from_chars accepts only the decimal forms here, never hex or words
    // (handled above); a leading dot is fine, a trailing one too.
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first != '.' && (*first < '0' || *first > '9')) return std::nullopt;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr != last) return std::nullopt;
  }
  return negative ? -value : value;
}

std::string formatPlainDecimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Fixed notation without a precision gives the shortest round-trip digits;
  // the longest such text (the smallest subnormal, negated) has 327 characters.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

std::string formatFloatV(double value) {
  const double magnitude = std::fabs(value);
  if (!std::isfinite(value) || magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e21)) {
    return formatPlainDecimal(value);
  }
  // Shortest digits in scientific form; like printf's %e, to_chars signs
  // the exponent and writes at least two digits ("1e-05", "1e+21").
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  return std::string(buf, end);
}

}  // namespace tovi
