/*
 * Trims white space from both ends of UTF-8 text by measuring the character at an edge and cutting
 * it off until the measure is 0. The back end has no test of its own: the front's test is tried on
 * the last one, two and three bytes.
 */
#include "text/unicode_space.h"

#include <cstddef>

namespace tovi {

namespace {

// Length of the Unicode white-space character that starts s, or 0.
std::size_t leadingSpaceLength(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() >= 3) {
    unsigned cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if ((c & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
      if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
          cp == 0x202F || cp == 0x205F || cp == 0x3000)
        return 3;
    }
  }
  return 0;
}

// Length of the Unicode white-space character that ends s, or 0.
std::size_t trailingSpaceLength(std::string_view s) {
  // A tail counts only when one space fills it whole: for text ending in E3 80 80 (U+3000), 80 and
  // 80 80 give 0, and the three bytes give 3.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (leadingSpaceLength(tail) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trimUnicodeSpace(std::string_view text) {
  while (std::size_t n = leadingSpaceLength(text)) text.remove_prefix(n);
  while (std::size_t n = trailingSpaceLength(text)) text.remove_suffix(n);
  return text;
}

}  // namespace tovi
