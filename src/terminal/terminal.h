// Terminal services: is a descriptor a terminal, how large is its window,
// and the controlling terminal "/dev/tty" as an owned handle.
#pragma once

#include <optional>
#include <utility>

namespace tovi {

// What a program assumes when no terminal answers.
inline constexpr int fallbackColumns = 80;
inline constexpr int fallbackRows = 24;

struct WindowSize {
  int columns = 0;
  int rows = 0;
  // The text area in pixels; 0 when the terminal does not say (pipes,
  // many pseudo-terminals, GNU screen).
  int pixelWidth = 0;
  int pixelHeight = 0;
};

// Pixels per character cell.
struct CellPixels {
  int width = 0;
  int height = 0;
};

bool isTerminal(int fd);

// fd is the controlling terminal of this process (the terminal a
// multiplexer gave the pane or window we run in), not a file, a pipe or
// another terminal.
bool isControllingTerminal(int fd);

// Columns and rows of the terminal on standard output, or of the controlling
// terminal when standard output is redirected; 80 x 24 when neither answers.
std::pair<int, int> getTerminalSize();

// The pixels per cell of the same terminal getTerminalSize measures, from
// its report in pixels divided by its columns and rows (the fraction
// dropped: a terminal counts its border in); nothing when it reports no
// pixels or a cell under one pixel.
std::optional<CellPixels> reportedCellPixels();

// The cell size a window report gives, as reportedCellPixels works it out.
std::optional<CellPixels> cellPixelsOf(const WindowSize& size);

// The window size reported by the terminal on fd, unchecked (a pseudo-terminal
// nobody sized reports 0 x 0); nothing when the query fails.
std::optional<WindowSize> queryWindowSize(int fd);

// The controlling terminal, opened on construction and closed on every way
// out. valid() is false when the process has none.
class ControllingTerminal {
 public:
  explicit ControllingTerminal(int flags);
  ~ControllingTerminal();
  ControllingTerminal(const ControllingTerminal&) = delete;
  ControllingTerminal& operator=(const ControllingTerminal&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace tovi
