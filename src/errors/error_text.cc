/*
 * Turns errno values and caught exceptions into message text.
 */
#include "errors/error_text.h"

#include <cctype>
#include <cstring>
#include <new>

namespace tovi {

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The view may point into the exception's own message, so use it while the exception lives.
std::string_view exceptionText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  return e.what();
}

}  // namespace tovi
