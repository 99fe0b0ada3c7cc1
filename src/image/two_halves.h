// Work over `count` items in two halves on the machine's two cores: the
// second half on a thread of its own while this one does the first. The
// halves must not share what they write.
#pragma once

#include <exception>
#include <thread>

namespace tovi {

// Calls work(0, count) here when `split` is false (or there is nothing to
// split); otherwise work(middle, count) on a second thread and work(0,
// middle) here. An exception from either half is rethrown here once both
// have ended.
template <typename Work>
void inTwoHalves(int count, bool split, Work work) {
  if (!split || count < 2) {
    work(0, count);
    return;
  }
  const int middle = count / 2;
  std::exception_ptr failure;
  {
    std::jthread second([&] {
      try {
        work(middle, count);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    work(0, middle);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tovi
