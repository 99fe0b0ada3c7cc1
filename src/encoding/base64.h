// Base64 (RFC 4648). Encoding uses the standard alphabet with "=" padding
// and no line breaks, which is what the inline-image escapes carry.
// Decoding is lenient about the forms found in the wild (clipboard text,
// data: URLs): standard or URL-safe alphabet, padding optional, ASCII white
// space and line breaks skipped anywhere.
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

std::string base64Encode(std::string_view data);
std::string base64Encode(const std::vector<std::uint8_t>& data);

// Nothing when the text holds a character outside both alphabets (other
// than white space), padding anywhere but at the end or not completing the
// last quantum, or a lone final character. Unused low bits in the last
// quantum are ignored, as most encoders in the wild leave them unchecked.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace tovi
