// Bytes in pages mapped for them alone, for data whose size is not known
// before it has all arrived (a pipe, a clipboard transfer): the buffer grows
// by remapping its pages in place (or moves them without a copy), so growing
// never holds two buffers at once, and its memory goes back to the system
// when it is released, whatever the heap keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tovi {

struct UnmapBytes {
  std::size_t capacity = 0;
  void operator()(std::uint8_t* bytes) const;
};

// What a MappedBuffer filled: its bytes, and how many.
struct PictureBytes {
  std::unique_ptr<std::uint8_t[], UnmapBytes> data;
  std::size_t size = 0;

  std::span<const std::uint8_t> view() const { return {data.get(), size}; }
  bool empty() const { return size == 0; }
};

class MappedBuffer {
 public:
  // Room for `capacity` bytes at first; never grows past `largest` bytes.
  // Only the pages written cost memory, so a large first capacity is cheap.
  MappedBuffer(std::size_t capacity, std::size_t largest);

  std::span<const std::uint8_t> view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  // What may still be added before the largest size.
  std::size_t room() const { return largest_ - size_; }

  // Room for at least `bytes` in all, doubling up to the largest size; the
  // contents are kept. Throws std::bad_alloc when the pages cannot be had.
  void reserve(std::size_t bytes);
  // Where the next `bytes` (made room for) are written; then grow() by
  // what was written.
  std::uint8_t* spare(std::size_t bytes) {
    reserve(size_ + bytes);
    return data_.get() + size_;
  }
  void grow(std::size_t bytes) { size_ += bytes; }
  void append(const std::uint8_t* bytes, std::size_t count);
  void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
  PictureBytes release() { return {std::move(data_), size_}; }

 private:
  // Takes the mapping of capacity_ bytes at `at` (MAP_FAILED: none).
  void adopt(void* at);

  std::unique_ptr<std::uint8_t[], UnmapBytes> data_;
  std::size_t capacity_ = 0;
  std::size_t largest_;
  std::size_t size_ = 0;
};

}  // namespace tovi
