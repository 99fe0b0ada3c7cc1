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
  return WindowSize{ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
}

namespace {

// Standard output when it is a terminal, else the controlling terminal,
// else standard output again (whose query then fails).
std::optional<WindowSize> measureWindow() {
  if (isTerminal(STDOUT_FILENO)) return queryWindowSize(STDOUT_FILENO);
  ControllingTerminal tty(O_RDONLY);
  return queryWindowSize(tty.valid() ? tty.fd() : STDOUT_FILENO);
}

}  // namespace

std::pair<int, int> getTerminalSize() {
  const std::optional<WindowSize> size = measureWindow();
  if (!size) return {fallbackColumns, fallbackRows};
  return {size->columns, size->rows};
}

std::optional<CellPixels> cellPixelsOf(const WindowSize& size) {
  if (size.columns <= 0 || size.rows <= 0) return std::nullopt;
  const CellPixels cell{size.pixelWidth / size.columns, size.pixelHeight / size.rows};
  if (cell.width < 1 || cell.height < 1) return std::nullopt;
  return cell;
}

std::optional<CellPixels> reportedCellPixels() {
  const std::optional<WindowSize> size = measureWindow();
  return size ? cellPixelsOf(*size) : std::nullopt;
}

ControllingTerminal::ControllingTerminal(int flags)
    : fd_(::open("/dev/tty", flags | O_CLOEXEC | O_NOCTTY)) {}

ControllingTerminal::~ControllingTerminal() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tovi
