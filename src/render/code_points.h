// Splitting UTF-8 text into code points the forgiving way terminals expect:
// a byte that does not start a well-formed sequence stands for U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovi {

// Each entry is the UTF-8 encoding of one code point (1 to 4 bytes). A
// malformed, truncated, overlong or surrogate sequence gives U+FFFD for its
// first byte and decoding resumes at the next byte.
std::vector<std::string> splitCodePoints(std::string_view text);

}  // namespace tovi
