#include "terminal/resize_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace tovi {

namespace {

// The pipe's write end, for the handler; -1 while no guard lives.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction previous {};

// Only write(2): async-signal-safe. A full pipe already says "changed".
void onResize(int) {
  const int savedErrno = errno;
  const int fd = writeEnd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 'w';
    (void)!::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

ResizeSignal::ResizeSignal() {
  if (writeEnd.load() >= 0) throw std::logic_error("resize signal: one at a time");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  writeEnd.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = onResize;
  ::sigemptyset(&action.sa_mask);
  // Writes and reads elsewhere go on; poll(2) returns EINTR whatever the flag.
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGWINCH, &action, &previous) != 0) {
    writeEnd.store(-1);
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  readFd_ = fds[0];
}

ResizeSignal::~ResizeSignal() {
  if (readFd_ < 0) return;
  ::sigaction(SIGWINCH, &previous, nullptr);
  const int fd = writeEnd.exchange(-1);
  ::close(fd);
  ::close(readFd_);
}

void ResizeSignal::drain() const {
  if (readFd_ < 0) return;
  char bytes[64];
  while (::read(readFd_, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace tovi
