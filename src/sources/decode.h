// The two decoder entry points. The format is chosen by the signature at the
// start of the data, never by the name. JPEG pictures come back upright by
// their EXIF orientation. Pictures too large for memory are refused before
// any pixel buffer is allocated.
#pragma once

#include <cstdint>
#include <functional>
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

// For a caller that will shrink the picture: given the picture's full
// upright size, the size it will be resized to (0 x 0: no reduction).
using TargetSize = std::function<std::pair<int, int>(int width, int height)>;

// A decoded picture that may be smaller than the file's.
struct ReducedPicture {
  Image image;     // upright
  int width = 0;   // the picture's full upright size, for sizing and display
  int height = 0;
};

// decodeFile, except that a JPEG at least four times the target in both
// directions is decoded at 1/2, 1/4 or 1/8 of its size inside the inverse
// DCT, which saves much of the decoding time. The reduction keeps at least
// twice the target in each direction, so the Lanczos pass that follows
// gives nearly the same pixels (about 46 dB PSNR or better on photos).
ReducedPicture decodeFileForSize(const std::string& path, const TargetSize& target);

}  // namespace tovi
