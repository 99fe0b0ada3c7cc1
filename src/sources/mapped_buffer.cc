#include "sources/mapped_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace tovi {

namespace {

// A large buffer is filled front to back once: huge pages spare the
// kernel a fault for every 4 KiB (dear in a virtual machine); refused where
// the kernel has none.
void preferHugePages(void* at, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (bytes >= (std::size_t{2} << 20)) (void)::madvise(at, bytes, MADV_HUGEPAGE);
#endif
}

// Whole pages; from 2 MiB on whole huge pages, so that the kernel places
// the mapping on a huge page's boundary and every part of it can be one.
std::size_t pageRounded(std::size_t bytes) {
  constexpr std::size_t hugePageBytes = std::size_t{2} << 20;
  const std::size_t page =
      bytes >= hugePageBytes ? hugePageBytes : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

void UnmapBytes::operator()(std::uint8_t* bytes) const {
  if (bytes != nullptr) ::munmap(bytes, capacity);
}

MappedBuffer::MappedBuffer(std::size_t capacity, std::size_t largest)
    : largest_(std::max(capacity, largest)) {
  capacity_ = pageRounded(std::max<std::size_t>(capacity, 1));
  adopt(::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
}

void MappedBuffer::reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  const std::size_t grown =
      pageRounded(std::min(std::max(bytes, capacity_ * 2), std::max(largest_, bytes)));
  void* at = ::mremap(data_.get(), capacity_, grown, MREMAP_MAYMOVE);
  if (at == MAP_FAILED) throw std::bad_alloc();
  (void)data_.release();  // remapped: the old address is gone
  capacity_ = grown;
  adopt(at);
}

void MappedBuffer::append(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  std::memcpy(spare(count), bytes, count);
  size_ += count;
}

void MappedBuffer::adopt(void* at) {
  if (at == MAP_FAILED) throw std::bad_alloc();
  preferHugePages(at, capacity_);
  data_ = std::unique_ptr<std::uint8_t[], UnmapBytes>(static_cast<std::uint8_t*>(at),
                                                      UnmapBytes{capacity_});
}

}  // namespace tovi
