/*
 * Turns errno values and caught exceptions into message text.
 */
#include "errors/error_text.h"

#include <cstring>
#include <new>

#include "ascii/ascii_case.h"

namespace tovi {

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = asciiLower(text[0]);
  return text;
}

std::string_view exceptionText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  // The view points into the exception's own message, so it must not outlive e.
  return e.what();
}

}  // namespace tovi
