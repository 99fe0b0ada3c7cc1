// Decimal integers written without a formatting call: std::to_chars into a
// string, or through a pointer into a buffer sized for the worst case.
#pragma once

#include <charconv>
#include <string>

namespace tovi {

// Appends value in decimal ("0", "-12", "4096").
inline void appendInt(std::string& out, long long value) {
  char digits[20];  // 19 digits and a sign
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Writes value in decimal at p and returns the end of its digits. p must
// have room for 10 bytes: the Sixel encoder sizes its buffers for the
// worst case and appends through a pointer, with no check per number.
inline char* writeInt(char* p, unsigned value) { return std::to_chars(p, p + 10, value).ptr; }

}  // namespace tovi
