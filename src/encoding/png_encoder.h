// PNG encoding of a picture into memory, for the graphics protocols that
// carry PNG files (Kitty's f=100, iTerm2's inline file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/png_filter.h"
#include "errors/fatal.h"
#include "image/image.h"

namespace tovi {

// Trade-off between deflate effort and size. The payload crosses a local
// pty, where a few percent more bytes cost far less than a slower encode.
// Measured on 560x420 frames of photos: libdeflate level 1 with adaptive
// row filters takes 4-8 ms for 260-490 KB; zlib level 1 with the Sub filter
// took 11-17 ms for 330-630 KB (RGBA), libdeflate level 6 takes 2-3 times
// as long for files 3-5% smaller.
struct PngSettings {
  int compressionLevel = 1;  // libdeflate 0..12
  PngFilter filter = PngFilter::adaptive;
};

// The encoded file.
class PngBytes {
 public:
  PngBytes() = default;
  explicit PngBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The encoder's refusal: what() is "Failed to encode image: <reason>", and
// callers that word it for their own picture take reason().
class PngEncodeError : public Fatal {
 public:
  explicit PngEncodeError(const std::string& reason)
      : Fatal("Failed to encode image: " + reason), reason_(reason) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// An 8-bit PNG of the picture: truecolour (colour type 2) when every pixel
// is opaque, which saves a quarter of the bytes to filter and compress, and
// truecolour with alpha (colour type 6) otherwise; either decodes to the same
// RGBA. Throws PngEncodeError when the picture has zero width or height.
PngBytes encodePng(const Image& picture, const PngSettings& settings = {});

}  // namespace tovi
