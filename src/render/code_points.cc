#include "render/code_points.h"

namespace tovi {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at text[i], or 0. The ranges
// of the second byte rule out overlong forms (E0, F0), UTF-16 surrogates
// (ED) and values beyond U+10FFFF (F4).
std::size_t sequenceLength(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) -> unsigned char {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  const unsigned char second = at(1);
  if (lead < 0xE0) return isContinuation(second) ? 2 : 0;
  if (lead < 0xF0) {
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
    if (second < lo || second > hi) return 0;
    return isContinuation(at(2)) ? 3 : 0;
  }
  if (lead < 0xF5) {
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
    if (second < lo || second > hi) return 0;
    return isContinuation(at(2)) && isContinuation(at(3)) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::vector<std::string> splitCodePoints(std::string_view text) {
  std::vector<std::string> points;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = sequenceLength(text, i);
    if (n == 0) {
      points.emplace_back(replacementCharacter);
      ++i;
    } else {
      points.emplace_back(text.substr(i, n));
      i += n;
    }
  }
  return points;
}

}  // namespace tovi
