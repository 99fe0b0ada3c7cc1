// PNG encoding of a picture into memory, for the graphics protocols that
// carry PNG files (Kitty's f=100, iTerm2's inline file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "errors/fatal.h"
#include "image/image.h"

namespace tovi {

// Trade-off between deflate effort and size. The payload crosses a local
// pty, where a few percent more bytes cost far less than a slower encode.
// Measured on 800x400 photos (encode plus base64): zlib level 1 with the Sub
// filter takes 18-21 ms for 450-610 KB; libspng's own defaults (level 6,
// adaptive filters) take 130-180 ms for files only 15-20% smaller; level 2
// saves 2-3% for 12% more time; trying every filter per row doubles the
// time for no gain at level 1.
struct PngSettings {
  int compressionLevel = 1;  // zlib 0..9
  int filters = 0;           // libspng SPNG_FILTER_CHOICE_* bits; 0 picks Sub
};

// The encoded file, owned; the bytes come from libspng's own allocation.
class PngBytes {
 public:
  PngBytes() = default;
  PngBytes(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, FreeDeleter> data_;
  std::size_t size_ = 0;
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

// An 8-bit RGBA PNG (colour type 6) of the picture. Throws PngEncodeError
// when the encoder refuses, for instance for a picture of zero width or
// height.
PngBytes encodePng(const Image& picture, const PngSettings& settings = {});

}  // namespace tovi
