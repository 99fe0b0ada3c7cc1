/*
 * Turns bytes into padded base64 text and back. All encoding ends in base64Write, which fills
 * memory its caller has sized; base64Append grows a string for it, and the one-shot encoders and
 * the stream go through base64Append. The stream holds back up to two bytes between pieces, so
 * that padding appears only when finish is called after the last add. Decoding looks up each
 * character in a table built at compile time for the chosen alphabet and gives either the whole
 * result or nothing.
 */
#include "encoding/base64.h"

#include <array>

namespace tovi {

namespace {

constexpr char encodeTable[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Values 0..63 for one alphabet; skip for CR and LF, pad for '=', bad for
// everything else.
constexpr std::uint8_t bad = 0xFF;
constexpr std::uint8_t skip = 0xFE;
constexpr std::uint8_t pad = 0xFD;

constexpr std::array<std::uint8_t, 256> makeDecodeTable(char c62, char c63) {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = bad;
  // The first 62 characters are the same in both alphabets; the cast keeps a char with its high
  // bit set from becoming a negative index.
  for (int i = 0; i < 62; ++i) t[static_cast<unsigned char>(encodeTable[i])] = static_cast<std::uint8_t>(i);
  t[static_cast<unsigned char>(c62)] = 62;
  t[static_cast<unsigned char>(c63)] = 63;
  t['\r'] = skip;
  t['\n'] = skip;
  t['='] = pad;
  return t;
}

constexpr std::array<std::uint8_t, 256> standardTable = makeDecodeTable('+', '/');
constexpr std::array<std::uint8_t, 256> urlSafeTable = makeDecodeTable('-', '_');

}  // namespace

// The data must not point into out, since resize may move the string's memory before the bytes are
// read.
void base64Append(std::string& out, const std::uint8_t* data, std::size_t size) {
  const std::size_t start = out.size();
  out.resize(start + base64EncodedSize(size));
  base64Write(out.data() + start, data, size);
}

// Returns the position after the last character written and adds no terminating zero. One or two
// bytes left over still take four characters: "M" becomes "TQ==", "Ma" becomes "TWE=".
char* base64Write(char* p, const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    p[0] = encodeTable[v >> 18];
    p[1] = encodeTable[(v >> 12) & 63];
    p[2] = encodeTable[(v >> 6) & 63];
    p[3] = encodeTable[v & 63];
    p += 4;
  }
  const std::size_t rest = size - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{data[i]} << 16;
    p[0] = encodeTable[v >> 18];
    p[1] = encodeTable[(v >> 12) & 63];
    p[2] = '=';
    p[3] = '=';
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
    p[0] = encodeTable[v >> 18];
    p[1] = encodeTable[(v >> 12) & 63];
    p[2] = encodeTable[(v >> 6) & 63];
    p[3] = '=';
  }
  return rest > 0 ? p + 4 : p;
}

// After one carried byte, a piece of four completes a quantum with its first two bytes and leaves
// the other two carried.
void Base64Stream::add(std::string& out, const std::uint8_t* data, std::size_t size) {
  // Complete the quantum left over from the last piece, then encode every
  // whole quantum and keep the rest.
  while (carried_ > 0 && size > 0) {
    if (carried_ == 2) {
      const std::uint8_t quantum[3] = {carry_[0], carry_[1], *data};
      base64Append(out, quantum, 3);
      carried_ = 0;
    } else {
      carry_[1] = *data;  // one was carried: this makes two
      carried_ = 2;
    }
    ++data;
    --size;
  }
  const std::size_t whole = size / 3 * 3;
  base64Append(out, data, whole);
  // Nothing is carried here unless size is 0.
  if (size > whole) {
    carry_[0] = data[whole];
    if (size - whole == 2) carry_[1] = data[whole + 1];
    carried_ = size - whole;
  }
}

// With nothing carried this appends nothing; the reset lets the stream begin a new text.
void Base64Stream::finish(std::string& out) {
  base64Append(out, carry_, carried_);
  carried_ = 0;
}

std::string base64Encode(std::string_view data) {
  std::string out;
  base64Append(out, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  return out;
}

std::string base64Encode(const std::vector<std::uint8_t>& data) {
  std::string out;
  base64Append(out, data.data(), data.size());
  return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text, Base64Alphabet alphabet) {
  const std::array<std::uint8_t, 256>& table = alphabet == Base64Alphabet::standard ? standardTable : urlSafeTable;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int held = 0;  // sextets in acc
  int pads = 0;  // "=" seen; only line breaks may follow the last one
  for (const char ch : text) {
    const std::uint8_t v = table[static_cast<unsigned char>(ch)];
    if (v == skip) continue;
    if (v == bad) return std::nullopt;
    if (v == pad) {
      // "=" may only fill the third and fourth, or the fourth, place.
      if (held + pads < 2) return std::nullopt;
      if (++pads + held > 4) return std::nullopt;
      continue;
    }
    // Data after padding is refused, so two padded texts joined together do not decode.
    if (pads > 0) return std::nullopt;
    acc = (acc << 6) | v;
    if (++held == 4) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      held = 0;
    }
  }
  if (held == 0) return pads == 0 ? std::optional(std::move(out)) : std::nullopt;
  // Missing padding is refused: "TWE" has three sextets and no "=".
  if (held + pads != 4) return std::nullopt;
  // Two sextets hold 12 bits, of which the low four are dropped: "TQ==" gives 1232, and 1232 >> 4
  // is 77, "M". Three hold 18 bits and lose the low two.
  if (held == 2) {
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  } else {
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return out;
}

}  // namespace tovi
