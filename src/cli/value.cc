/*
 * Matches the text against twelve exact spellings and writes the result through dest_, which
 * points at the object's own bool or the caller's.
 */
#include "cli/value.h"

#include <array>

#include "cli/quote.h"

namespace tovi::cli {

std::string BoolValue::set(std::string_view text) {
  static constexpr std::array<std::string_view, 6> yes = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> no = {"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view word : yes) {
    if (text == word) {
      *dest_ = true;
      return {};
    }
  }
  for (std::string_view word : no) {
    if (text == word) {
      *dest_ = false;
      return {};
    }
  }
  // A refused text leaves the stored value as it was.
  return "invalid value " + quote(text) + " for --" + name_ + ": expected true or false";
}

}  // namespace tovi::cli
