#include "sources/formats/filled_allocations.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovi {

namespace {

// Blocks are filled with the complement of this value: 0x80, the middle
// of every 8-bit sample, so a YCbCr plane left unwritten reads as grey.
constexpr int freedFillByte = 0x7F;

}  // namespace

FilledAllocations::FilledAllocations() {
#if defined(__GLIBC__) && defined(M_PERTURB)
  set_ = mallopt(M_PERTURB, freedFillByte) == 1;
#endif
}

FilledAllocations::~FilledAllocations() {
#if defined(__GLIBC__) && defined(M_PERTURB)
  if (set_) mallopt(M_PERTURB, 0);
#endif
}

}  // namespace tovi
