/*
 * Walks the text one code point at a time and rebuilds it between quote marks. decodeUtf8 tells
 * code points from stray bytes; quote writes a stray byte in hex itself, while appendEscaped
 * chooses between the character, a short escape and a numeric one. quoteRune shares that last step
 * with a different delimiter.
 */
#include "cli/quote.h"

#include "cli/printable.h"

namespace tovi::cli {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The excluded range holds the UTF-16 surrogates, which are not characters in their own right.
bool validCodePoint(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Decodes one UTF-8 sequence at the start of text. Returns its length, or 0
// when the first byte does not start a valid, shortest-form sequence.
std::size_t decodeUtf8(std::string_view text, char32_t& cp) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The bounds test makes a sequence cut off by the end of the text fail instead of reading past
  // it.
  auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  // Needs a non-empty text, which the loop in quote ensures.
  unsigned char b0 = byte(0);
  std::size_t length;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, min = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, min = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(i)) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // Comparing with min refuses overlong forms: the bytes C0 80 decode to 0, below the 0x80 that a
  // two-byte sequence must reach.
  if (cp < min || !validCodePoint(cp)) return 0;
  return length;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendHex(std::string& out, char32_t value, int digits) {
  // Highest digit first: 0x1B with two digits uses shifts 4 and 0 and gives "1b".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hexDigits[(value >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t cp, char delimiter) {
  // Must precede the printable test, which would let the delimiter through bare and end the quoted
  // text early.
  if (cp == static_cast<char32_t>(delimiter) || cp == '\\') {
    out += '\\';
    out += static_cast<char>(cp);
    return;
  }
  if (isPrintable(cp)) {
    appendUtf8(out, cp);
    return;
  }
  switch (cp) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (cp < 0x20 || cp == 0x7F) {
    out += "\\x";
    appendHex(out, cp, 2);
  } else if (cp < 0x10000) {
    out += "\\u";
    appendHex(out, cp, 4);
  } else {
    out += "\\U";
    appendHex(out, cp, 8);
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    char32_t cp;
    std::size_t length = decodeUtf8(text, cp);
    if (length == 0) {
      auto b = static_cast<unsigned char>(text[0]);
      out += "\\x";
      appendHex(out, b, 2);
      // Skip just the bad byte, so that decoding resumes at the very next one.
      length = 1;
    } else {
      appendEscaped(out, cp, '"');
    }
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

std::string quoteRune(char32_t codePoint) {
  if (!validCodePoint(codePoint)) codePoint = 0xFFFD;
  std::string out = "'";
  appendEscaped(out, codePoint, '\'');
  out += '\'';
  return out;
}

}  // namespace tovi::cli
