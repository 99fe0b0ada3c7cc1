// ASCII letters folded to lower case, every other byte kept as it is: for
// the names the program compares (keywords, extensions, URI schemes, HTTP
// header names), which must not change with the locale.
#pragma once

namespace tovi {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace tovi
