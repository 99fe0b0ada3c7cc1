// Work over `count` items in two halves on two cores: the second half on a
// thread of the shared pool (see work_pool.h) while this one does the
// first. The halves must not share what they write.
#pragma once

#include "image/work_pool.h"

namespace tovi {

// Calls work(0, count) here when `split` is false (or there is nothing to
// split); otherwise work(0, middle) and work(middle, count) side by side.
// An exception from either half is rethrown here once both have ended.
template <typename Work>
void inTwoHalves(int count, bool split, Work work) {
  if (!split || count < 2) {
    work(0, count);
    return;
  }
  inPieces(count, 2, [&](int, int begin, int end) { work(begin, end); });
}

}  // namespace tovi
