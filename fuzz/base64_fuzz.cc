// Base64 both ways. Any bytes encode to text of base64EncodedSize that
// decodes back to them, with either alphabet once mapped to it. Arbitrary
// text decodes exactly when it is well-formed as the header describes it
// (one alphabet, "=" padding only at the end, CR and LF skipped, a
// multiple of four characters); what it decodes to encodes back to the
// same text less its line breaks, but for the unused low bits of the last
// quantum.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/base64.h"

namespace {

using tovi::Base64Alphabet;

[[noreturn]] void finding() { std::abort(); }

constexpr std::string_view standardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c, Base64Alphabet alphabet) {
  const char c62 = alphabet == Base64Alphabet::standard ? '+' : '-';
  const char c63 = alphabet == Base64Alphabet::standard ? '/' : '_';
  if (c == c62) return 62;
  if (c == c63) return 63;
  const std::size_t at = standardAlphabet.find(c);
  return at != std::string_view::npos && at < 62 ? static_cast<int>(at) : -1;
}

// The text without line breaks, in the standard alphabet; nothing when it
// is not well-formed.
std::optional<std::string> normalised(std::string_view text, Base64Alphabet alphabet) {
  std::string s;
  for (char c : text) {
    if (c != '\r' && c != '\n') s.push_back(c);
  }
  if (s.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < s.size() && pad < 2 && s[s.size() - 1 - pad] == '=') ++pad;
  for (std::size_t i = 0; i + pad < s.size(); ++i) {
    const int v = valueOf(s[i], alphabet);
    if (v < 0) return std::nullopt;
    s[i] = standardAlphabet[static_cast<std::size_t>(v)];
  }
  return s;
}

void checkRoundTrip(std::string_view bytes) {
  const std::string text = tovi::base64Encode(bytes);
  if (text.size() != tovi::base64EncodedSize(bytes.size())) finding();
  std::string appended = "x";
  tovi::base64Append(appended, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (appended != "x" + text) finding();
  for (Base64Alphabet alphabet : {Base64Alphabet::standard, Base64Alphabet::urlSafe}) {
    std::string t = text;
    if (alphabet == Base64Alphabet::urlSafe) {
      for (char& c : t) c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    const auto back = tovi::base64Decode(t, alphabet);
    if (!back || std::string_view(reinterpret_cast<const char*>(back->data()), back->size()) != bytes) {
      finding();
    }
  }
}

void checkDecode(std::string_view text, Base64Alphabet alphabet) {
  const std::optional<std::vector<std::uint8_t>> decoded = tovi::base64Decode(text, alphabet);
  const std::optional<std::string> form = normalised(text, alphabet);
  if (decoded.has_value() != form.has_value()) finding();
  if (!decoded) return;
  const std::string again = tovi::base64Encode(*decoded);
  if (again.size() != form->size()) finding();
  // Every character but the last one before the padding is the same; that
  // one may differ only in the bits the padding leaves unused.
  std::size_t pad = 0;
  while (pad < form->size() && (*form)[form->size() - 1 - pad] == '=') ++pad;
  for (std::size_t i = 0; i < again.size(); ++i) {
    if (form->size() > pad && i == form->size() - pad - 1) {
      const int unusedBits = pad == 2 ? 4 : pad == 1 ? 2 : 0;
      const int mask = 63 & ~((1 << unusedBits) - 1);
      const int a = valueOf(again[i], Base64Alphabet::standard);
      const int b = valueOf((*form)[i], Base64Alphabet::standard);
      if ((a & mask) != (b & mask) || (a & ~mask) != 0) finding();
    } else if (again[i] != (*form)[i]) {
      finding();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkRoundTrip(bytes);
  checkDecode(bytes, Base64Alphabet::standard);
  checkDecode(bytes, Base64Alphabet::urlSafe);
  return 0;
}
