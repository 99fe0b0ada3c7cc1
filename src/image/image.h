// The picture type that flows through the pipeline: 8-bit, non-premultiplied
// RGBA, rows top to bottom, four bytes per pixel (red, green, blue, alpha),
// origin at (0, 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tovi {

class Image {
 public:
  Image() = default;

  // Allocates width x height pixels without clearing them: decoders and
  // resamplers write every byte, and clearing 50 MB costs real time.
  static Image uninitialized(int width, int height) {
    Image img;
    img.allocate(width, height);
    return img;
  }

  // The same with `spare` bytes more after the last row, for a decoder
  // that stages its input in the picture's own memory.
  static Image uninitialized(int width, int height, std::size_t spare) {
    Image img;
    img.allocate(width, height, spare);
    return img;
  }

  // Cleared by the allocator: a large picture gets fresh pages from the
  // kernel, which are zero already and take no memory until written, so a
  // canvas that a decoder fills only in part costs what it writes.
  static Image zeroed(int width, int height) {
    Image img;
    img.allocate(width, height, 0, Fill::zeros);
    return img;
  }

  Image(Image&&) noexcept = default;
  Image& operator=(Image&&) noexcept = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  Image clone() const {
    Image copy = uninitialized(width_, height_);
    if (byteSize() > 0) std::memcpy(copy.data_.get(), data_.get(), byteSize());
    return copy;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  std::size_t stride() const { return static_cast<std::size_t>(width_) * 4; }
  std::size_t byteSize() const { return stride() * static_cast<std::size_t>(height_); }

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::uint8_t* row(int y) { return data_.get() + stride() * static_cast<std::size_t>(y); }
  const std::uint8_t* row(int y) const {
    return data_.get() + stride() * static_cast<std::size_t>(y);
  }
  std::uint8_t* pixel(int x, int y) { return row(y) + static_cast<std::size_t>(x) * 4; }
  const std::uint8_t* pixel(int x, int y) const {
    return row(y) + static_cast<std::size_t>(x) * 4;
  }

 private:
  enum class Fill { none, zeros };

  void allocate(int width, int height, std::size_t spare = 0, Fill fill = Fill::none) {
    if (width <= 0 || height <= 0) {
      width_ = height_ = 0;
      return;
    }
    width_ = width;
    height_ = height;
    data_.reset(allocatePixels(byteSize() + spare, fill));
  }

  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };

  // Large pictures go on transparent huge pages where the kernel offers
  // them: touching fresh memory one 4 KiB page at a time costs more than
  // decoding a photo on some virtual machines. Throws std::bad_alloc.
  static std::uint8_t* allocatePixels(std::size_t bytes, Fill fill);

  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<std::uint8_t[], FreeDeleter> data_;
};

// Read-only pixels laid out as in an Image, owned elsewhere: for code that
// reads a picture whose owner may move it (the buffer stays put) while it
// is still being filled.
class ImageView {
 public:
  ImageView(const std::uint8_t* pixels, int width, int height)
      : pixels_(pixels), width_(width), height_(height) {}
  explicit ImageView(const Image& image)
      : pixels_(image.data()), width_(image.width()), height_(image.height()) {}

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  const std::uint8_t* data() const { return pixels_; }
  std::size_t byteSize() const {
    return static_cast<std::size_t>(width_) * 4 * static_cast<std::size_t>(height_);
  }
  const std::uint8_t* row(int y) const {
    return pixels_ + static_cast<std::size_t>(width_) * 4 * static_cast<std::size_t>(y);
  }

 private:
  const std::uint8_t* pixels_;
  int width_;
  int height_;
};

}  // namespace tovi
