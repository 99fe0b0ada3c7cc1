#include "image/image.h"

#include <sys/mman.h>

#include <new>

#include "image/work_pool.h"

namespace tovi {

std::uint8_t* Image::allocatePixels(std::size_t bytes, Fill fill) {
  constexpr std::size_t hugePage = std::size_t{2} << 20;
  // A picture of a quarter million pixels or more is resized, mapped or
  // encoded in pieces on the cores: the threads start while it is decoded.
  constexpr std::size_t piecesAhead = std::size_t{1} << 20;
  if (bytes >= piecesAhead) prepareWorkPool();
  void* p = nullptr;
  if (fill == Fill::zeros) {
    p = std::calloc(1, bytes);
  } else if (bytes >= hugePage) {
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    p = std::aligned_alloc(hugePage, rounded);
    if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
  } else {
    p = std::malloc(bytes);
  }
  if (!p) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(p);
}

}  // namespace tovi
