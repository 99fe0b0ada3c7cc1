#include "terminal/restore_on_signal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "terminal/escapes.h"

namespace tovi {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr std::size_t kSignalCount = std::size(kSignals);

// String Terminator. A picture is written as one long Sixel DCS or Kitty
// APC string (from a background thread while a JPEG streams); a signal can
// cut one short, and the terminal would then take the erase that follows as
// more of the picture's data. Outside a string it does nothing.
constexpr std::string_view stringTerminator = escapes::stringTerminator;

// Filled in while none of our handlers is installed, and only read by them:
// nothing here is allocated or changed once a signal can come.
struct HandlerState {
  int fd = -1;
  termios saved{};
  char text[stringTerminator.size() + RestoreOnSignal::maxClosingText] = {};
  std::size_t length = 0;
  struct sigaction previous[kSignalCount] = {};
  bool installed[kSignalCount] = {};
};
HandlerState state;

// Published after `state` is filled; a handler running on another thread
// reads `state` only after seeing it.
std::atomic<bool> armed{false};

// The first signal does the work and ends the process. Any other that comes
// meanwhile, on another thread (where this handler's mask does not block
// it), leaves it to the first. A flag two threads can both test at once
// needs an atomic read-modify-write, which a volatile sig_atomic_t is not;
// atomic_flag is lock-free and so safe in a handler.
std::atomic_flag claimed = ATOMIC_FLAG_INIT;

static_assert(std::atomic<bool>::is_always_lock_free);

// Only async-signal-safe calls: tcsetattr, write, sigaction, raise.
void onSignal(int sig) {
  if (claimed.test_and_set()) return;
  const int savedErrno = errno;
  if (armed.load(std::memory_order_acquire)) {
    // TCSAFLUSH as on a normal quit: keys typed meanwhile are dropped rather
    // than left for the shell.
    ::tcsetattr(state.fd, TCSAFLUSH, &state.saved);
    std::size_t done = 0;
    while (done < state.length) {
      const ssize_t n = ::write(STDOUT_FILENO, state.text + done, state.length - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // the terminal is gone; ending the process matters more
      }
    }
  }
  // The signal again with its default action: the parent sees the process
  // killed by it, as it would have been without us. It stays blocked until
  // this handler returns.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigemptyset(&byDefault.sa_mask);
  ::sigaction(sig, &byDefault, nullptr);
  ::raise(sig);
  errno = savedErrno;
}

}  // namespace

RestoreOnSignal::RestoreOnSignal(int fd, const termios& saved, std::string_view closingText) {
  if (closingText.size() > maxClosingText) {
    throw std::length_error("RestoreOnSignal: closing text too long");
  }
  if (armed.load()) throw std::logic_error("RestoreOnSignal: one at a time");

  state.fd = fd;
  state.saved = saved;
  std::memcpy(state.text, stringTerminator.data(), stringTerminator.size());
  std::memcpy(state.text + stringTerminator.size(), closingText.data(), closingText.size());
  state.length = stringTerminator.size() + closingText.size();
  claimed.clear();
  armed.store(true, std::memory_order_release);

  struct sigaction action {};
  action.sa_handler = onSignal;
  // While one runs on a thread, the others wait there: no nesting.
  ::sigemptyset(&action.sa_mask);
  for (int sig : kSignals) ::sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    state.installed[i] = false;
    struct sigaction current {};
    if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    state.installed[i] = ::sigaction(kSignals[i], &action, &state.previous[i]) == 0;
  }
}

RestoreOnSignal::~RestoreOnSignal() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (state.installed[i]) ::sigaction(kSignals[i], &state.previous[i], nullptr);
  }
  armed.store(false);
}

}  // namespace tovi
