// Decimal text of 0..255 for writing SGR parameters without a formatting
// call per cell.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace tovi {

// The digits followed by the ';' that separates SGR parameters, padded to
// four bytes so one fixed-size store writes any entry; `length` counts the
// digits and the ';'.
struct DecimalEntry {
  char text[4];
  std::uint8_t length;
};

inline constexpr std::array<DecimalEntry, 256> decimalTable = [] {
  std::array<DecimalEntry, 256> table{};
  for (int v = 0; v < 256; ++v) {
    DecimalEntry& e = table[v];
    int n = 0;
    if (v >= 100) e.text[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) e.text[n++] = static_cast<char>('0' + v / 10 % 10);
    e.text[n++] = static_cast<char>('0' + v % 10);
    e.text[n++] = ';';
    e.length = static_cast<std::uint8_t>(n);
  }
  return table;
}();

// Writes v and a ';' at p, returns the end. Stores four bytes whatever the
// length, so the buffer needs up to two bytes of slack past the text.
inline char* putDecimal(char* p, std::uint8_t v) {
  const DecimalEntry& e = decimalTable[v];
  std::memcpy(p, e.text, 4);
  return p + e.length;
}

}  // namespace tovi
