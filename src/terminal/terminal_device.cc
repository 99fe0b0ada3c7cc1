#include "terminal/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "terminal/answers.h"
#include "terminal/raw_mode.h"
#include "terminal/restore_on_signal.h"

namespace tovi {

namespace {

using Clock = std::chrono::steady_clock;

bool writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

int msUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

constexpr char ctrlC = '\x03';

}  // namespace

std::string readAnswers(int fd, bool (*complete)(std::string_view), std::chrono::milliseconds bound,
                        bool* interrupted) {
  std::string got;
  const Clock::time_point start = Clock::now();
  for (;;) {
    // Nothing yet: the bound. Something: a slow terminal finishing gets
    // as long again.
    const Clock::time_point until = start + (got.empty() ? bound : 2 * bound);
    const int wait = msUntil(until);
    if (wait == 0) break;
    struct pollfd ready = {fd, POLLIN, 0};
    const int n = ::poll(&ready, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buffer[512];
    const ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) break;
    const std::string_view piece(buffer, static_cast<std::size_t>(r));
    got += piece;
    if (piece.find(ctrlC) != std::string_view::npos) {
      if (interrupted) *interrupted = true;
      break;
    }
    if (complete(got)) break;
  }
  // What arrived with the last answer (a terminal answering twice, keys)
  // is taken too, so that none of it is left for the shell.
  for (;;) {
    struct pollfd ready = {fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) break;
    char buffer[512];
    const ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r <= 0) break;
    got.append(buffer, static_cast<std::size_t>(r));
  }
  return got;
}

std::optional<WindowSize> SystemTerminal::window() {
  if (isTerminal(STDOUT_FILENO)) return queryWindowSize(STDOUT_FILENO);
  ControllingTerminal tty(O_RDONLY);
  return queryWindowSize(tty.valid() ? tty.fd() : STDOUT_FILENO);
}

bool SystemTerminal::askable() {
  if (!isTerminal(STDOUT_FILENO) || !isControllingTerminal(STDOUT_FILENO)) return false;
  const pid_t foreground = ::tcgetpgrp(STDOUT_FILENO);
  return foreground > 0 && foreground == ::getpgrp();
}

std::string SystemTerminal::roundTrip(std::string_view batch) {
  ControllingTerminal tty(O_RDWR);
  if (!tty.valid()) return {};
  termios entry{};
  if (::tcgetattr(tty.fd(), &entry) != 0) return {};
  std::string got;
  bool interrupted = false;
  {
    // A signal while we wait puts the terminal back before it ends us; the
    // guard is there before raw mode and until after it is left.
    std::optional<RestoreOnSignal> onSignal;
    try {
      onSignal.emplace(tty.fd(), entry, std::string_view());
    } catch (const std::exception&) {
      return {};  // another guard holds the terminal: not ours to ask now
    }
    // Raw mode without echo: the answers are read here, never shown, and
    // a line discipline waiting for a newline does not hold them back. Its
    // end (TCSAFLUSH) drops whatever still comes in after the last read.
    RawMode raw(tty.fd());
    if (!raw.active()) return {};
    if (writeWhole(tty.fd(), batch)) {
      got = readAnswers(tty.fd(), answersComplete, answerBound, &interrupted);
    }
  }
  // Ctrl+C typed while raw mode kept it from being a signal: it is one now,
  // with the terminal back as it was.
  if (interrupted && (entry.c_lflag & ISIG)) ::raise(SIGINT);
  return got;
}

std::optional<MultiplexerPane> SystemTerminal::pane(const Environment& env) {
  // Only the pane's own terminal goes through the multiplexer. Output
  // redirected to a file or a pipe gets the bytes it would get outside one,
  // and tmux is not asked.
  if (!isControllingTerminal(STDOUT_FILENO)) return std::nullopt;
  return queryMultiplexerPane(env);
}

}  // namespace tovi
