#include "encoding/base64.h"

#include <array>

namespace tovi {

namespace {

constexpr char encodeTable[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Values 0..63 for both alphabets ('+' and '-' are 62, '/' and '_' are 63);
// skip for ASCII white space, pad for '=', bad for everything else.
constexpr std::uint8_t bad = 0xFF;
constexpr std::uint8_t skip = 0xFE;
constexpr std::uint8_t pad = 0xFD;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = bad;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(encodeTable[i])] = static_cast<std::uint8_t>(i);
  t['-'] = 62;
  t['_'] = 63;
  for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'}) t[c] = skip;
  t['='] = pad;
  return t;
}

constexpr std::array<std::uint8_t, 256> decodeTable = makeDecodeTable();

}  // namespace

void base64Append(std::string& out, const std::uint8_t* data, std::size_t size) {
  const std::size_t start = out.size();
  out.resize(start + base64EncodedSize(size));
  char* p = out.data() + start;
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

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int held = 0;  // sextets in acc
  std::size_t i = 0;
  const std::size_t n = text.size();
  for (; i < n; ++i) {
    const std::uint8_t v = decodeTable[static_cast<unsigned char>(text[i])];
    if (v < 64) {
      acc = (acc << 6) | v;
      if (++held == 4) {
        out.push_back(static_cast<std::uint8_t>(acc >> 16));
        out.push_back(static_cast<std::uint8_t>(acc >> 8));
        out.push_back(static_cast<std::uint8_t>(acc));
        acc = 0;
        held = 0;
      }
    } else if (v == skip) {
      continue;
    } else if (v == pad) {
      break;
    } else {
      return std::nullopt;
    }
  }

  // A tail of 2 or 3 sextets; padding, when present, must complete the
  // quantum and be followed by nothing but white space.
  if (i < n) {
    int pads = 0;
    for (; i < n; ++i) {
      const std::uint8_t v = decodeTable[static_cast<unsigned char>(text[i])];
      if (v == pad) {
        ++pads;
      } else if (v != skip) {
        return std::nullopt;
      }
    }
    if (held == 0 || held + pads != 4) return std::nullopt;
  }
  if (held == 1) return std::nullopt;
  if (held == 2) {
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  } else if (held == 3) {
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return out;
}

}  // namespace tovi
