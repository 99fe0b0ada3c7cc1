#include "terminal/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tovi {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

// tcgetsid answers only for the terminal that controls our session.
bool isControllingTerminal(int fd) { return ::tcgetsid(fd) != -1; }

std::optional<WindowSize> queryWindowSize(int fd) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return WindowSize{ws.ws_col, ws.ws_row};
}

std::pair<int, int> getTerminalSize() {
  std::optional<WindowSize> size;
  if (isTerminal(STDOUT_FILENO)) {
    size = queryWindowSize(STDOUT_FILENO);
  } else {
    ControllingTerminal tty(O_RDONLY);
    size = queryWindowSize(tty.valid() ? tty.fd() : STDOUT_FILENO);
  }
  if (!size) return {fallbackColumns, fallbackRows};
  return {size->columns, size->rows};
}

ControllingTerminal::ControllingTerminal(int flags)
    : fd_(::open("/dev/tty", flags | O_CLOEXEC | O_NOCTTY)) {}

ControllingTerminal::~ControllingTerminal() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tovi
