/*
 * The decoding thread publishes its finished row count in an atomic that the worker sleeps on; a
 * count of -1 makes the worker's next wait throw, which is how an abandoned decode ends it.
 */
#include "pixel/decode_follower.h"

#include <exception>

namespace tovi {

void DecodeFollower::begin(ImageView pixels, int fullWidth, int fullHeight) noexcept {
  try {
    if (!start(pixels, fullWidth, fullHeight)) return;
    worker_ = std::thread([this, pixels] { follow(pixels); });
  } catch (const std::exception&) {
    // No thread: the picture is drawn the usual way.
  }
}

void DecodeFollower::rowsReady(int rows) noexcept {
  rows_.store(rows, std::memory_order_release);
  rows_.notify_all();
}

void DecodeFollower::abandon() noexcept { stop(); }

void DecodeFollower::stop() noexcept {
  if (!worker_.joinable()) return;
  // Stored before the join: a worker asleep in waitForRows would otherwise not wake, and the join
  // would hang.
  rows_.store(-1, std::memory_order_release);
  rows_.notify_all();
  worker_.join();
}

void DecodeFollower::join() {
  if (worker_.joinable()) worker_.join();
}

void DecodeFollower::waitForRows(int rows) const {
  for (;;) {
    const int ready = rows_.load(std::memory_order_acquire);
    if (ready < 0) throw Abandoned{};
    if (ready >= rows) return;
    rows_.wait(ready, std::memory_order_acquire);
  }
}

}  // namespace tovi
