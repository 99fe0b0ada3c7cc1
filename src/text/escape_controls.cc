#include "text/escape_controls.h"

#include <cstdint>

namespace tovi {

namespace {

// `prefix` and the byte's two lower-case hex digits.
void appendHexEscape(std::string& out, std::string_view prefix, unsigned char byte) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  out += prefix;
  out += hexDigits[byte >> 4];
  out += hexDigits[byte & 0x0f];
}

// Length of the valid UTF-8 sequence at text[i] (1-4), or 0 when the bytes
// there are not one (stray continuation, overlong form, surrogate, beyond
// U+10FFFF, cut short).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len;
  std::uint32_t min;
  std::uint32_t cp;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2, min = 0x80, cp = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3, min = 0x800, cp = b0 & 0x0f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

// The code point of the bidirectional formatting character at text[i] (a
// valid sequence of `len` bytes), or 0 for any other character. Shown as
// they are, these reorder what follows them on the line: a file name
// holding U+202E can make "gpj.exe" read as "exe.jpg".
std::uint32_t bidiControlAt(std::string_view text, std::size_t i, std::size_t len) {
  if (len != 2 && len != 3) return 0;
  std::uint32_t cp = static_cast<unsigned char>(text[i]) & (len == 2 ? 0x1f : 0x0f);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
  const bool bidi = cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
                    (cp >= 0x2066 && cp <= 0x2069);
  return bidi ? cp : 0;
}

}  // namespace

void appendEscapedControls(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x20 || b0 == 0x7f) {
      appendHexEscape(out, "\\x", b0);
      ++i;
      continue;
    }
    const std::size_t len = utf8SequenceLength(text, i);
    if (len == 0) {
      appendHexEscape(out, "\\x", b0);
      ++i;
      continue;
    }
    // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
    if (len == 2 && b0 == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      appendHexEscape(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
      i += 2;
      continue;
    }
    if (const std::uint32_t cp = bidiControlAt(text, i, len)) {
      appendHexEscape(out, "\\u", static_cast<unsigned char>(cp >> 8));
      appendHexEscape(out, "", static_cast<unsigned char>(cp & 0xff));
      i += len;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
}

std::string escapeControls(std::string_view text) {
  std::string out;
  appendEscapedControls(out, text);
  return out;
}

}  // namespace tovi
