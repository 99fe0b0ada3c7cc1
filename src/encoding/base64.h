// Base64 (RFC 4648). Encoding uses the standard alphabet with "=" padding
// and no line breaks, which is what the inline-image escapes carry.
// Decoding takes one alphabet, standard or URL-safe, requires the "="
// padding, and skips carriage returns and line feeds anywhere, so wrapped
// text decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

// Length of the encoded text for n input bytes.
constexpr std::size_t base64EncodedSize(std::size_t n) { return (n + 2) / 3 * 4; }

// Appends the encoding of data to out.
void base64Append(std::string& out, const std::uint8_t* data, std::size_t size);

// Writes the encoding of data at p, base64EncodedSize(size) characters, and
// returns the end: for text whose pieces are encoded into their places.
char* base64Write(char* p, const std::uint8_t* data, std::size_t size);

// The encoding of bytes that arrive in pieces: each add() appends the
// quanta completed so far, finish() the last one, padded. The text is the
// same as base64Append of all the bytes at once.
class Base64Stream {
 public:
  void add(std::string& out, const std::uint8_t* data, std::size_t size);
  void finish(std::string& out);

 private:
  std::uint8_t carry_[2] = {0, 0};  // bytes short of a whole quantum
  std::size_t carried_ = 0;
};

std::string base64Encode(std::string_view data);
std::string base64Encode(const std::vector<std::uint8_t>& data);

enum class Base64Alphabet {
  standard,  // "+" and "/"
  urlSafe,   // "-" and "_"
};

// Nothing when the text holds a character outside the alphabet (other than
// CR and LF), its length without line breaks is not a multiple of four, or
// "=" appears anywhere but as one or two final characters. Unused low bits
// in the last quantum are ignored, as most encoders leave them unchecked.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text,
                                                      Base64Alphabet alphabet = Base64Alphabet::standard);

}  // namespace tovi
