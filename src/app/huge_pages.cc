#include "app/huge_pages.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovi {

// A decoder's buffers are touched once, front to back, so nearly all their
// cost beyond the work itself is the kernel's: one fault per 4 KiB page,
// and each fault is dear in a virtual machine. On the 2-core VM
// (December 2026, kernel with huge pages on advice only) a 3840 x 2160
// progressive JPEG drawn 720 pixels wide took 12,500 faults and 475 ms; with
// this, 550 faults and 300-335 ms, for 6 MB more peak memory (54 to 60 MB).
// The region is reserved address space: only the pages touched cost memory.
//
// One picture: blocks up to 1 GiB from the heap, and all of its free top
// kept. Many pictures (the viewer): a block of 64 MiB or more (a picture of
// 16 megapixels) is mapped on its own and goes back to the system when it
// is freed, and the heap keeps a free top of 64 MiB at most, the overhead
// the memory budget allows beside it, so that what one picture took is not
// held while the next is drawn: a 16 x 16,000,000 PNG and then a
// 16384 x 16384 one are both shown (the second was refused). The first
// frame of a 5640 x 3172 photo then takes 3,100 faults, against 470 with
// the policy for one picture and 18,300 with the C library's own.
void preferHugePages(HeapUse use) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t hugePageBytes = std::size_t{2} << 20;
  const bool one = use == HeapUse::onePicture;
  const int largestHeapBlock = one ? 1 << 30 : 64 << 20;
  const int keptTop = one ? 1 << 30 : 64 << 20;
  // Below the largest block, so that the region itself comes from the heap.
  const std::size_t regionBytes = one ? std::size_t{256} << 20 : std::size_t{62} << 20;
  // Blocks from the heap, not from mappings of their own, and the heap's
  // free top kept: the advised region below then stays in the heap and
  // serves them.
  if (mallopt(M_MMAP_THRESHOLD, largestHeapBlock) != 1) return;
  if (mallopt(M_TRIM_THRESHOLD, keptTop) != 1) return;
  void* block = std::malloc(regionBytes);
  if (block == nullptr) return;
  // The whole region, its first megabytes too: leaving them to small pages
  // saved a 4 x 4 picture 0.5 ms but cost a 1920 x 1280 photo 500 faults
  // and 10 ms, as the file's bytes and the resampler's rows land there.
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t begin = (at + hugePageBytes - 1) & ~(hugePageBytes - 1);
  const std::uintptr_t end = (at + regionBytes) & ~(hugePageBytes - 1);
  // Refused (EINVAL) where the kernel has no transparent huge pages.
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  std::free(block);
#endif
}

}  // namespace tovi
