#include "terminal/restore_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string_view>

#include "terminal/escapes.h"

namespace tovi {

namespace {

constexpr int viewerSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr int outputSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::size_t mostSignals = std::size(viewerSignals);

// String Terminator. A picture is written as one long Sixel DCS or Kitty
// APC string (from a background thread while a JPEG streams); a signal can
// cut one short, and the terminal would then take the erase that follows as
// more of the picture's data. Outside a string it does nothing.
constexpr std::string_view stringTerminator = escapes::stringTerminator;

// Filled in while none of our handlers is installed, and only read by them:
// nothing here is allocated or changed once a signal can come.
struct HandlerState {
  int ttyFd = -1;  // -1: no attributes to put back
  termios saved{};
  // Standard output as it was when armed, and /dev/null to put in its
  // place: see onSignal.
  int outputFd = -1;
  int nullFd = -1;
  char text[stringTerminator.size() + maxClosingText] = {};
  std::size_t length = 0;
  int signals[mostSignals] = {};
  std::size_t signalCount = 0;
  struct sigaction previous[mostSignals] = {};
  bool installed[mostSignals] = {};
};
HandlerState state;

// Published after `state` is filled; a handler running on another thread
// reads `state` only after seeing it.
std::atomic<bool> armed{false};

// Which of our handlers may act. The first signal does the work and ends
// the process; any other that comes meanwhile, on another thread (where
// this handler's mask does not block it), leaves it to the first. Once the
// guard is put away, a signal whose handler was already on its way acts as
// the default would. The guard is put away only when no handler is at
// work: one on another thread, its closing text held up by a terminal slow
// to read it, must still end the process with its signal, rather than the
// main thread going on to end it as if nothing had come. A phase two
// threads can both change at once needs an atomic read-modify-write, which
// a volatile sig_atomic_t is not; a lock-free atomic is safe in a handler.
enum Phase : int { watching, handling, putAway };
std::atomic<int> phase{putAway};

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// The signal again with its default action: the parent sees the process
// killed by it, as it would have been without us. It stays blocked until
// the handler returns.
void endBy(int sig) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigemptyset(&byDefault.sa_mask);
  ::sigaction(sig, &byDefault, nullptr);
  ::raise(sig);
}

// Only async-signal-safe calls: tcsetattr, dup2, write, sigaction, raise.
void onSignal(int sig) {
  int expected = watching;
  if (!phase.compare_exchange_strong(expected, handling)) {
    if (expected == putAway) endBy(sig);
    return;
  }
  const int savedErrno = errno;
  if (armed.load(std::memory_order_acquire)) {
    // TCSAFLUSH as on a normal quit: keys typed meanwhile are dropped rather
    // than left for the shell.
    if (state.ttyFd >= 0) ::tcsetattr(state.ttyFd, TCSAFLUSH, &state.saved);
    // Another thread may be writing the picture. From now on its writes go
    // to /dev/null, so none lands after the closing text; one already under
    // way on a terminal ends before ours begins (the terminal takes one
    // write at a time).
    int out = STDOUT_FILENO;
    if (state.outputFd >= 0 && state.nullFd >= 0) {
      out = state.outputFd;
      ::dup2(state.nullFd, STDOUT_FILENO);
    }
    std::size_t done = 0;
    while (done < state.length) {
      const ssize_t n = ::write(out, state.text + done, state.length - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // the terminal is gone; ending the process matters more
      }
    }
  }
  endBy(sig);
  errno = savedErrno;
}

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// text goes out whole after `prefix`.
void arm(int ttyFd, const termios* saved, std::string_view prefix, std::string_view text,
         std::span<const int> signals) {
  if (text.size() > maxClosingText) {
    throw std::length_error("signal guard: closing text too long");
  }
  if (armed.load()) throw std::logic_error("signal guard: one at a time");

  state.ttyFd = ttyFd;
  if (saved) state.saved = *saved;
  state.outputFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  state.nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::copy(prefix.begin(), prefix.end(), state.text);
  std::copy(text.begin(), text.end(), state.text + prefix.size());
  state.length = prefix.size() + text.size();
  state.signalCount = signals.size();
  std::copy(signals.begin(), signals.end(), state.signals);
  phase.store(watching);
  armed.store(true, std::memory_order_release);

  struct sigaction action {};
  action.sa_handler = onSignal;
  // While one runs on a thread, the others wait there: no nesting.
  ::sigemptyset(&action.sa_mask);
  for (int sig : signals) ::sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < state.signalCount; ++i) {
    state.installed[i] = false;
    struct sigaction current {};
    if (::sigaction(state.signals[i], nullptr, &current) != 0) continue;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    state.installed[i] = ::sigaction(state.signals[i], &action, &state.previous[i]) == 0;
  }
}

void disarm() {
  for (std::size_t i = 0; i < state.signalCount; ++i) {
    if (state.installed[i]) ::sigaction(state.signals[i], &state.previous[i], nullptr);
  }
  int expected = watching;
  if (!phase.compare_exchange_strong(expected, putAway)) {
    // A handler on another thread is closing the output; it ends the
    // process once its text is out.
    for (;;) ::pause();
  }
  armed.store(false);
  closeIfOpen(state.outputFd);
  closeIfOpen(state.nullFd);
}

}  // namespace

RestoreOnSignal::RestoreOnSignal(int fd, const termios& saved, std::string_view closingText) {
  arm(fd, &saved, stringTerminator, closingText, viewerSignals);
}

RestoreOnSignal::~RestoreOnSignal() { disarm(); }

CloseOutputOnSignal::CloseOutputOnSignal(std::string_view closingText) {
  arm(-1, nullptr, {}, closingText, outputSignals);
}

CloseOutputOnSignal::~CloseOutputOnSignal() { disarm(); }

}  // namespace tovi
