// The two decoder entry points. The format is chosen by the signature at the
// start of the data, never by the name. JPEG pictures come back upright by
// their EXIF orientation. Pictures too large for memory are refused before
// any pixel buffer is allocated.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "image/image.h"

namespace tovi {

// The message is the whole error text, e.g. "image: unknown format" or
// "open missing.png: no such file or directory".
class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(const std::string& message) : std::runtime_error(message) {}
};

Image decodeBytes(std::span<const std::uint8_t> data);
Image decodeFile(const std::string& path);

}  // namespace tovi
