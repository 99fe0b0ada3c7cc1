/*
 * Turns an errno value into message text with a lower-case start.
 */
#include "errors/fatal.h"

#include <cctype>
#include <cstring>

namespace tovi {

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  // std::tolower is undefined for negative char values, hence the cast.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace tovi
