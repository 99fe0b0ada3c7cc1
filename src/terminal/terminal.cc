#include "terminal/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tovi {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

std::optional<WindowSize> queryWindowSize(int fd) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return WindowSize{ws.ws_col, ws.ws_row};
}

ControllingTerminal::ControllingTerminal(int flags)
    : fd_(::open("/dev/tty", flags | O_CLOEXEC | O_NOCTTY)) {}

ControllingTerminal::~ControllingTerminal() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tovi
